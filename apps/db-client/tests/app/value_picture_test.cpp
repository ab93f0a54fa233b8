// Pictures in the value panel, through the real workspace: small pictures made by Qt's own
// writers, stored in a SQLite BLOB column, shown decoded with their format and size; the hex
// dump one button away; broken and oversized pictures shown as hex with the reason.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "app_harness.h"

namespace db_client {
namespace {

using testing::key;
using wexo_ui::NamedKey;

// A picture with a red left half and a blue right half, in `format` ("PNG", "JPEG", ...).
std::string picture_bytes(const char* format, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QPainter(&image).fillRect(0, 0, width / 2, height, Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format << ": is its image plug-in installed?";
  return bytes.toStdString();
}

// A GIF of `width` × `height` with a red left half and a blue right half, written by hand as
// Qt reads GIF but cannot write it: a two-colour table and LZW codes of a constant three bits
// (a clear code before every two pixels keeps the code table from growing).
std::string gif_bytes(int width, int height) {
  std::string bytes = "GIF89a";
  const auto word = [&bytes](int value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
  };
  word(width);
  word(height);
  bytes += std::string("\x80\x00\x00", 3);           // a global table of two colours
  bytes += std::string("\xFF\x00\x00\x00\x00\xFF", 6);  // red, blue
  bytes.push_back(',');
  word(0);
  word(0);
  word(width);
  word(height);
  bytes.push_back('\x00');
  bytes.push_back('\x02');  // the minimum code size: codes start three bits wide
  constexpr int kClear = 4;
  constexpr int kEnd = 5;
  std::string packed;
  unsigned bits = 0;
  int count = 0;
  const auto code = [&](int value) {
    bits |= static_cast<unsigned>(value) << count;
    count += 3;
    while (count >= 8) {
      packed.push_back(static_cast<char>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  };
  for (int pixel = 0; pixel < width * height; ++pixel) {
    if (pixel % 2 == 0) {
      code(kClear);
    }
    code(pixel % width < width / 2 ? 0 : 1);
  }
  code(kEnd);
  if (count > 0) {
    packed.push_back(static_cast<char>(bits & 0xFF));
  }
  for (std::size_t at = 0; at < packed.size(); at += 255) {
    const std::string block = packed.substr(at, 255);
    bytes.push_back(static_cast<char>(block.size()));
    bytes += block;
  }
  bytes += std::string("\x00;", 2);
  return bytes;
}

// Larger than the panel decodes (4,100 × 4,100 pixels), yet a small file: one bit a pixel.
std::string oversized_png() {
  QImage image(4100, 4100, QImage::Format_Mono);
  image.fill(0);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return bytes.toStdString();
}

std::string hex_literal(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string literal = "x'";
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    literal += {kHex[value >> 4], kHex[value & 15]};
  }
  return literal + "'";
}

std::optional<wexo_ui::AccessNode> find_node(DbClientApp& app, std::string_view id) {
  const std::optional<wexo_ui::AccessNode> tree = app.accessibility();
  const wexo_ui::AccessNode* node = tree ? tree->find(id) : nullptr;
  return node != nullptr ? std::optional(*node) : std::nullopt;
}

TEST(ValuePictureTest, PicturesInABlobColumnShowDecodedWithTheHexDumpOneClickAway) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string note;  // the panel's line about the picture
    bool decoded;
  };
  const std::string png = picture_bytes("PNG", 120, 80);
  const std::vector<Case> cases{
      {"png", png, "PNG · 120 × 80 pixels", true},
      {"jpeg", picture_bytes("JPEG", 64, 48), "JPEG · 64 × 48 pixels", true},
      {"gif", gif_bytes(30, 20), "GIF · 30 × 20 pixels", true},
      {"webp", picture_bytes("WEBP", 50, 40), "WebP · 50 × 40 pixels", true},
      {"cut short", png.substr(0, png.size() / 2),
       "This PNG picture cannot be decoded", false},
      {"oversized", oversized_png(),
       "This PNG picture is too large to show (4,100 × 4,100 pixels); its bytes follow.", false},
  };
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  app.run_sql("CREATE TABLE pictures (name TEXT, bytes BLOB)");
  workspace->pump();
  for (const Case& c : cases) {
    app.run_sql("INSERT INTO pictures VALUES ('" + std::string(c.name) + "', " +
                hex_literal(c.bytes) + ")");
    workspace->pump();
  }
  app.run_sql("SELECT name, bytes FROM pictures ORDER BY rowid");
  workspace->pump();
  ASSERT_EQ(workspace->session().query_result->rows.size(), cases.size());

  app.set_focus({FocusStop::Grid, 0});
  wexo_ui::KeyPress first_cell = key(NamedKey::Home);
  first_cell.modifiers.control = true;
  app.handle_event(first_cell);
  app.handle_event(key(NamedKey::Right));
  app.handle_event(key(NamedKey::Enter, /*shift=*/true));
  for (const Case& c : cases) {
    workspace->pump();
    const std::optional<wexo_ui::AccessNode> panel = find_node(app, "db.value-panel");
    ASSERT_TRUE(panel.has_value()) << c.name;
    EXPECT_NE(panel->description->find(c.note), std::string::npos)
        << c.name << ": " << *panel->description;
    const std::optional<wexo_ui::AccessNode> picture = find_node(app, "db.value-panel.picture");
    ASSERT_EQ(picture.has_value(), c.decoded) << c.name;
    EXPECT_EQ(find_node(app, "db.value-panel.view").has_value(), c.decoded) << c.name;
    if (c.decoded) {
      EXPECT_EQ(panel->value, "Picture: " + c.note);
      // Painted: red on the left, blue on the right, within the panel.
      const wexo_ui::Rect place = *picture->bounds;
      EXPECT_TRUE(panel->bounds->contains({place.x0, place.y0}) &&
                  panel->bounds->contains({place.x1 - 1, place.y1 - 1}))
          << c.name;
      const QImage shown = workspace->host().grab().toImage();
      const auto colour_at = [&](double share) {
        return shown.pixelColor(static_cast<int>(place.x0 + place.width() * share),
                                static_cast<int>(place.y0 + place.height() / 2));
      };
      EXPECT_GT(colour_at(0.25).red(), 200) << c.name;
      EXPECT_LT(colour_at(0.25).blue(), 60) << c.name;
      EXPECT_GT(colour_at(0.75).blue(), 200) << c.name;
      EXPECT_LT(colour_at(0.75).red(), 60) << c.name;

      // The hex dump is one click away, and the picture one more.
      const wexo_ui::Point view = find_node(app, "db.value-panel.view")->bounds->center();
      app.handle_event(wexo_ui::PointerPress{view, wexo_ui::PointerButton::Primary, {}});
      app.handle_event(wexo_ui::PointerRelease{view, wexo_ui::PointerButton::Primary, {}});
      workspace->pump();
      EXPECT_TRUE(find_node(app, "db.value-panel")->value->starts_with("00000000  ")) << c.name;
      EXPECT_FALSE(find_node(app, "db.value-panel.picture").has_value()) << c.name;
      ASSERT_TRUE(app.perform_semantic_action("db.value-panel.view", {}));
      workspace->pump();
      EXPECT_TRUE(find_node(app, "db.value-panel.picture").has_value()) << c.name;
    } else {
      EXPECT_TRUE(panel->value->starts_with("00000000  ")) << c.name;
    }
    app.handle_event(key(NamedKey::Down));  // the panel follows the active cell
  }
}

// For the eye, in both themes: a picture in the panel beside the grid.
TEST(ValuePictureTest, PicturesOfThePanelInBothThemes) {
  for (const wexo_ui::Theme& theme : {wexo_ui::Theme::light(), wexo_ui::Theme::dark()}) {
    testing::Harness workspace(build_sample_workspace({}), theme);
    DbClientApp& app = workspace.app();
    app.run_sql("SELECT 'stripes' AS name, " + hex_literal(picture_bytes("PNG", 240, 160)) +
                " AS picture");
    workspace.pump();
    app.set_focus({FocusStop::Grid, 0});
    ASSERT_TRUE(app.perform_semantic_action("db.grid.value", {}));
    app.handle_event(key(NamedKey::Right));
    workspace.pump();
    ASSERT_TRUE(find_node(app, "db.value-panel.picture").has_value());
    const std::string file = std::string(PALETTE_PICTURES_DIR) +
                             (theme.is_dark ? "/value-picture-dark.png" : "/value-picture-light.png");
    EXPECT_TRUE(workspace.host().grab().toImage().save(QString::fromStdString(file), "PNG")) << file;
  }
}

}  // namespace
}  // namespace db_client
