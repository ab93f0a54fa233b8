/*
 * Paints into offscreen QImages through QtScene and reads back pixels, then checks
 * QtTextRenderer's measuring and eliding and theme_for_palette's choice between light and dark.
 * Each paint test opens a QPainter inside its own block, so the painter and the scene wrapping it
 * are gone before any pixel is read. The fixture only makes sure the shared test application
 * exists before any painter or renderer is created.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <memory>
#include <vector>

#include "framework/ui/desktop_theme.h"
#include "framework/ui/qt_scene.h"
#include "framework/ui/qt_text_renderer.h"
#include "test_application.h"

namespace wexo_ui {
namespace {

class QtPaintTest : public ::testing::Test {
 protected:
  // test_application creates the process-wide application on first call only, so calling it from
  // every SetUp is cheap and guarantees it exists before painting.
  void SetUp() override { testing::test_application(); }

  // Opaque white everywhere, so any pixel the scene leaves alone reads back as exactly
  // QColor(Qt::white).
  static QImage white_image() {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
  }
};

TEST_F(QtPaintTest, FillsLandOnThePixelsOfTheirRectangle) {
  QImage image = white_image();
  {
    // The braces end the painter's life before the checks, so all painting has reached the image
    // by then.
    QPainter painter(&image);
    QtScene scene(painter);
    scene.fill_rect({10, 10, 30, 30}, Color::rgb(200, 0, 0));
    scene.fill_rounded_rect({50, 10, 90, 30}, 6.0, Color::rgb(0, 0, 200));
    scene.stroke_line({10, 60}, {90, 60}, 4.0, Color::rgb(0, 150, 0));
  }
  // (20,20) lies in the middle of the 10..30 square.
  EXPECT_EQ(image.pixelColor(20, 20), QColor(200, 0, 0));
  EXPECT_EQ(image.pixelColor(30, 20), QColor(Qt::white));  // right edge excluded
  EXPECT_EQ(image.pixelColor(70, 20), QColor(0, 0, 200));
  EXPECT_EQ(image.pixelColor(50, 10), QColor(Qt::white));  // the rounded corner is cut
  // (50,60) lies on the line drawn along y=60, whose 4-pixel width covers it.
  EXPECT_EQ(image.pixelColor(50, 60), QColor(0, 150, 0));
}

TEST_F(QtPaintTest, LayerClipsAndCompositesItsContentAsOneImage) {
  QImage image = white_image();
  {
    QPainter painter(&image);
    QtScene scene(painter);
    // Layer clipped to x 0..50 at opacity 0.5: the fills are drawn into the layer first and
    // blended onto the image once, at pop_layer.
    scene.push_layer({0, 0, 50, 100}, 0.5);
    // Two overlapping fills: in a true layer the overlap is no darker than either.
    scene.fill_rect({10, 10, 80, 40}, kBlack);
    scene.fill_rect({20, 20, 80, 60}, kBlack);
    scene.pop_layer();
  }
  const QColor single = image.pixelColor(15, 15);
  const QColor overlap = image.pixelColor(25, 25);
  // Black at half opacity over white gives about 255 × 0.5 ≈ 128 per channel; the tolerance of 2
  // absorbs rounding.
  EXPECT_NEAR(single.red(), 128, 2);
  // Had each fill been blended on its own, the overlap would be black at 0.75 coverage, about 64,
  // and would differ from the single fill.
  EXPECT_EQ(overlap, single);
  // (60,25) lies inside both fills but outside the layer's 0..50 clip.
  EXPECT_EQ(image.pixelColor(60, 25), QColor(Qt::white));  // outside the clip
}

// A checkerboard of single black and white pixels, `side` pixels square.
Image checkerboard(int side) {
  // Row-major 32-bit pixels; the comments above call 0xFF000000 black and 0xFFFFFFFF white, and
  // the cell at (0,0) is black.
  auto pixels = std::make_shared<std::vector<std::uint32_t>>();
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      pixels->push_back((x + y) % 2 == 0 ? 0xFF000000u : 0xFFFFFFFFu);
    }
  }
  return Image{side, side, std::move(pixels)};
}

// An image drawn at the device's own pixels keeps every one; reduced, it is averaged (no
// pixel of a fine checkerboard survives as pure black or white); enlarged, each source pixel
// becomes a sharp block.
TEST_F(QtPaintTest, ImagesStayCrispAtTheDevicesScale) {
  struct Case {
    const char* what;
    int source_side;
    double scale;
  };
  // The target is 32×32 logical units, so the device is 32 × scale pixels: 64 in the first two
  // cases, 32 in the last. That puts 64 source pixels on 64 device pixels, 256 on 64 (four per
  // device pixel each way), and 8 on 32 (each a 4×4 block).
  for (const Case& c : {Case{"one to one at scale 2", 64, 2.0}, Case{"reduced", 256, 2.0},
                        Case{"enlarged", 8, 1.0}}) {
    const int device_side = static_cast<int>(32 * c.scale);
    QImage device(device_side, device_side, QImage::Format_ARGB32_Premultiplied);
    device.setDevicePixelRatio(c.scale);
    // A red background: a pixel left undrawn is neither black, white nor near mid grey, so it
    // fails whichever check applies.
    device.fill(Qt::red);
    {
      QPainter painter(&device);
      QtScene scene(painter);
      scene.draw_image({0, 0, 32, 32}, checkerboard(c.source_side));
    }
    // Device pixels per source pixel: 64/64 = 1 and 32/8 = 4; std::max keeps the reduced case
    // (64/256 = 0) from dividing by zero.
    const int block = std::max(1, device_side / c.source_side);
    for (int y = 0; y < device_side; ++y) {
      for (int x = 0; x < device_side; ++x) {
        const int grey = qGray(device.pixel(x, y));
        // Only the reduced case has more source than device pixels; each device pixel then
        // averages 4×4 cells, half black and half white, near grey 128.
        if (c.source_side > device_side) {
          ASSERT_NEAR(grey, 128, 24) << c.what << " at " << x << "," << y;
        } else {
          // Device pixel (x,y) shows source cell (x/block, y/block), which is black when the sum
          // of its coordinates is even.
          const bool black = ((x / block) + (y / block)) % 2 == 0;
          ASSERT_EQ(grey, black ? 0 : 255) << c.what << " at " << x << "," << y;
        }
      }
    }
  }
  QImage untouched = white_image();
  {
    QPainter painter(&untouched);
    QtScene scene(painter);
    scene.draw_image({0, 0, 50, 50}, Image{});  // an empty image draws nothing
  }
  EXPECT_EQ(untouched.pixelColor(10, 10), QColor(Qt::white));
}

TEST_F(QtPaintTest, QtTextRendererMeasuresConsistentlyAndElidesWithinWidth) {
  const QtTextRenderer renderer;
  const Size short_text = renderer.measure("Data", 13.0);
  const Size long_text = renderer.measure("Structure", 13.0);
  EXPECT_GT(short_text.width, 0.0);
  EXPECT_GT(long_text.width, short_text.width);
  EXPECT_GT(renderer.measure("Data", 26.0).height, short_text.height);
  // An empty string still measures a full line height, the same as "Data" at the same size.
  EXPECT_DOUBLE_EQ(renderer.measure("", 13.0).height, short_text.height);

  // The em dash makes the text multi-byte UTF-8, so elision has to cut on code-point boundaries.
  const std::string text = "Connection refused — retry when the server is reachable";
  for (const double width : {40.0, 120.0, 200.0}) {
    const std::string elided = renderer.elide_to_width(text, 12.0, width);
    EXPECT_LE(renderer.measure(elided, 12.0).width, width) << elided;
    // The test expects each width to be too narrow for the whole text, so each result ends in an
    // ellipsis.
    EXPECT_TRUE(elided.ends_with("\u2026")) << elided;
  }
}

TEST_F(QtPaintTest, ThemeFollowsTheLightnessOfThePaletteWindow) {
  struct Case {
    QColor window;
    bool dark;
  };
  // 0x80 grey counts as light and 0x70 grey as dark, which pins the threshold between those two
  // lightnesses.
  const Case cases[] = {{QColor(0xEF, 0xEF, 0xEF), false},
                        {QColor(0x2B, 0x2B, 0x2B), true},
                        {QColor(0x80, 0x80, 0x80), false},
                        {QColor(0x70, 0x70, 0x70), true}};
  for (const Case& test_case : cases) {
    QPalette palette;
    palette.setColor(QPalette::Window, test_case.window);
    EXPECT_EQ(theme_for_palette(palette).is_dark, test_case.dark)
        << test_case.window.name().toStdString();
  }
}

}  // namespace
}  // namespace wexo_ui
