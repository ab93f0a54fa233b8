// What the frame benchmarks share: a window-sized offscreen raster canvas with the real
// text renderer, a wide query result and a large catalog.
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "framework/ui/qt_scene.h"
#include "framework/ui/qt_text_renderer.h"
#include "framework/ui/theme.h"
#include "model/catalog.h"
#include "model/query_result.h"
#include "palette/workspace_palette.h"

namespace bench {

// The main() of a frame benchmark: the offscreen raster platform, so no display is needed and
// the figures do not depend on one. `Application`: QGuiApplication, or QApplication where
// widgets are made.
template <typename Application = QGuiApplication>
int run_offscreen_benchmarks(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Application application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The window the figures are for, logical pixels.
inline constexpr int kFrameWidth = 1280;
inline constexpr int kFrameHeight = 800;

// A window-sized image with a painter, scene and text renderer on it.
struct Canvas {
  explicit Canvas(int pixel_ratio)
      : image(kFrameWidth * pixel_ratio, kFrameHeight * pixel_ratio,
              QImage::Format_ARGB32_Premultiplied) {
    image.setDevicePixelRatio(pixel_ratio);
    image.fill(Qt::white);
    painter = std::make_unique<QPainter>(&image);
    scene = std::make_unique<wexo_ui::QtScene>(*painter);
    text = std::make_unique<wexo_ui::QtTextRenderer>(&image);
  }

  QImage image;
  std::unique_ptr<QPainter> painter;
  std::unique_ptr<wexo_ui::QtScene> scene;
  std::unique_ptr<wexo_ui::QtTextRenderer> text;
  wexo_ui::Theme theme = wexo_ui::Theme::light();
  db_client::WorkspacePalette palette = db_client::workspace_palette(theme);
};

// 1000 rows of 20 columns cycling through the cell kinds a query returns: ids, names,
// prices, NULLs, dates, long descriptions, blobs.
inline db_client::QueryResult wide_result() {
  db_client::QueryResult result;
  result.returned_rows = true;
  for (int column = 0; column < 20; ++column) {
    result.columns.push_back("column_" + std::to_string(column));
  }
  for (std::int64_t row = 0; row < 1000; ++row) {
    db_client::ResultRow cells;
    for (int column = 0; column < 20; ++column) {
      switch (column % 7) {
        case 0:
          cells.emplace_back(row * 7919 + column);
          break;
        case 1:
          cells.emplace_back("Track name " + std::to_string(row) + " of the album");
          break;
        case 2:
          cells.emplace_back(static_cast<double>(row) * 1.37 + 0.99);
          break;
        case 3:
          if (row % 3 == 0) {
            cells.emplace_back(db_client::NullCell{});
          } else {
            cells.emplace_back(std::string("short"));
          }
          break;
        case 4:
          cells.emplace_back("2024-03-" + std::to_string(10 + row % 19) + " 12:34:56");
          break;
        case 5:
          cells.emplace_back(std::string(90, static_cast<char>('a' + row % 26)));
          break;
        default:
          cells.emplace_back(db_client::BytesCell{static_cast<std::uint64_t>(row * 31)});
          break;
      }
    }
    result.rows.push_back(std::move(cells));
  }
  return result;
}

inline db_client::Catalog wide_catalog(std::size_t tables) {
  db_client::Catalog catalog;
  catalog.schemas.push_back({"main", {}});
  catalog.schemas[0].tables.reserve(tables);
  for (std::size_t index = 0; index < tables; ++index) {
    db_client::CatalogRelation relation;
    relation.name = "table_" + std::to_string(index);
    relation.row_count = index * 13;
    for (int column = 0; column < 20; ++column) {
      db_client::CatalogColumn listed;
      listed.name = "column_" + std::to_string(column);
      listed.type_name = column % 3 == 0 ? "INTEGER" : (column % 3 == 1 ? "TEXT" : "REAL");
      listed.kind = db_client::column_kind(listed.type_name);
      listed.primary_key = column == 0;
      listed.not_null = column < 4;
      relation.columns.push_back(std::move(listed));
    }
    catalog.schemas[0].tables.push_back(std::move(relation));
  }
  return catalog;
}

}  // namespace bench
