/*
 * Tests how the host places a native Qt child drawn by its root, and how it treats what is painted
 * over that child. OverlayRoot makes a red child when the host attaches it, asks for that child to
 * be shown at kChild in every draw it wants it, and can paint an overlay afterwards.
 * NativeParentTest repaints until the picture stops changing and then reads the child's visibility
 * and mask along with grabbed window pixels. An overlay partly over the child turns into a mask on
 * the child. One that covers the child hides it, and the host then paints the child itself.
 */
#include "framework/ui/qt_native_parent.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <memory>
#include <optional>

#include "framework/ui/scene.h"
#include "test_application.h"

namespace wexo_ui {
namespace {

// A root with one plain native child (a solid red panel) drawn at kChild, and an optional
// overlay painted after it.
class OverlayRoot final : public Widget {
 public:
  // The rect is given by its two corners, so the child spans x 40–240 and y 40–140, a 200×100
  // QRect.
  static constexpr Rect kChild{40, 40, 240, 140};
  // A QPointer becomes null if Qt destroys the child, so the next attach does not delete it twice.
  QPointer<QWidget> child;
  NativeParent* parent = nullptr;
  bool draw_child = true;
  std::optional<Rect> overlay;
  Color overlay_color = Color::rgb(0, 0, 255);
  int draws = 0;

  void attach_native(NativeParent* native_parent) override {
    // Removes any earlier child before a new attach. A null parent only detaches.
    delete child.data();
    parent = native_parent;
    if (parent == nullptr) {
      return;
    }
    child = new QWidget();
    child->setAutoFillBackground(true);
    QPalette palette = child->palette();
    palette.setColor(QPalette::Window, Qt::red);
    child->setPalette(palette);
    // Hands the child to the host's native parent. It stays hidden until a draw calls show.
    parent->adopt(*child);
  }
  void draw(DrawContext& context) override {
    ++draws;
    context.scene.fill_rect(context.viewport, kWhite);
    if (draw_child) {
      // Showing it is asked for again in every draw. A draw that skips it leaves the child hidden.
      parent->show(*child, kChild);
    }
    if (overlay.has_value()) {
      context.scene.fill_rect(*overlay, overlay_color);
    }
  }
};

class NativeParentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::test_application();
    auto owned = std::make_unique<OverlayRoot>();
    root = owned.get();
    host = std::make_unique<HostWidget>(std::move(owned), Theme::light(),
                                        HostOptions{.follow_desktop_theme = false});
    host->resize(300, 200);
    host->show();
    ASSERT_TRUE(repaint());
  }

  // Paints until the picture is steady (a changed mask or visibility asks for one more).
  [[nodiscard]] bool repaint() {
    // update() makes sure at least one paint is scheduled, even when nothing else has changed.
    host->update();
    // Three rounds of settle, because a changed mask or visibility can ask for another paint after
    // the first one.
    for (int round = 0; round < 3; ++round) {
      if (!testing::settle(*host)) {
        return false;
      }
      QCoreApplication::processEvents();
    }
    return true;
  }

  // grab() renders the host together with its native children, so the pixels show what the user
  // would see.
  QColor pixel(int x, int y) { return host->grab().toImage().pixelColor(x, y); }

  OverlayRoot* root = nullptr;
  std::unique_ptr<HostWidget> host;
};

TEST_F(NativeParentTest, ChildShowsWhileDrawnAtItsRect) {
  ASSERT_FALSE(root->child.isNull());
  EXPECT_TRUE(root->child->isVisible());
  // (40, 40, 240, 140) as corners gives a QRect at (40, 40) that is 200×100.
  EXPECT_EQ(root->child->geometry(), QRect(40, 40, 200, 100));
  EXPECT_TRUE(root->child->mask().isEmpty());
  EXPECT_EQ(pixel(100, 100), QColor(Qt::red));

  root->draw_child = false;
  ASSERT_TRUE(repaint());
  EXPECT_FALSE(root->child->isVisible());
  EXPECT_EQ(pixel(100, 100), QColor(Qt::white));
}

TEST_F(NativeParentTest, WhatIsPaintedAfterTheChildCoversIt) {
  struct Case {
    const char* name;
    Rect overlay;
    bool visible;
    QRegion mask;  // in the child's coordinates; empty: no mask
    QPoint blue;   // a window point showing the overlay
    QPoint red;    // a window point showing the child
  };
  // The overlay covers x below 140, which is child-local x from 0 to 100, so the mask keeps (100,
  // 0, 100, 100). At 140.2 the partly covered pixel 140 is masked too, so the mask starts at 101.
  // An overlay from 250 misses the child, which ends at 240.
  const Case cases[] = {
      {"left half", {0, 0, 140, 200}, true, QRegion(100, 0, 100, 100), {60, 60}, {200, 60}},
      {"a fraction of a pixel", {0, 0, 140.2, 200}, true, QRegion(101, 0, 99, 100), {60, 60},
       {200, 60}},
      {"beside it", {250, 0, 300, 200}, true, QRegion(), {260, 60}, {100, 60}},
      {"all of it", {0, 0, 300, 200}, false, QRegion(), {100, 100}, {-1, -1}},
  };
  for (const Case& test_case : cases) {
    root->overlay = test_case.overlay;
    ASSERT_TRUE(repaint()) << test_case.name;
    EXPECT_EQ(root->child->isVisible(), test_case.visible) << test_case.name;
    if (test_case.visible) {
      EXPECT_EQ(root->child->mask(), test_case.mask) << test_case.name;
    }
    EXPECT_EQ(pixel(test_case.blue.x(), test_case.blue.y()), QColor(Qt::blue)) << test_case.name;
    if (test_case.red.x() >= 0) {
      EXPECT_EQ(pixel(test_case.red.x(), test_case.red.y()), QColor(Qt::red)) << test_case.name;
    }
  }
  root->overlay.reset();
  ASSERT_TRUE(repaint());
  EXPECT_TRUE(root->child->isVisible());
  EXPECT_TRUE(root->child->mask().isEmpty()) << "uncovered again";
  EXPECT_EQ(pixel(60, 60), QColor(Qt::red));
}

TEST_F(NativeParentTest, ATranslucentOverlayDimsASnapshotOfTheChild) {
  root->overlay = Rect{0, 0, 300, 200};
  root->overlay_color = Color::rgba(0, 0, 0, 128);
  ASSERT_TRUE(repaint());
  // A full-window overlay covers the child, so the child is hidden and the host paints it.
  EXPECT_FALSE(root->child->isVisible()) << "covered: the host shows it";
  const QColor dimmed_child = pixel(100, 100);
  const QColor dimmed_ground = pixel(10, 10);
  EXPECT_GT(dimmed_child.red(), 100) << "the child's red shows through the scrim";
  EXPECT_LT(dimmed_child.red(), 255);
  EXPECT_LT(dimmed_child.green(), 10);
  // The white ground also shows through the scrim, dimmed: its green stays above 100.
  EXPECT_GT(dimmed_ground.green(), 100) << "the white ground, dimmed";

  // A steady picture changes nothing native, so a repaint causes no further paint.
  const int draws = root->draws;
  ASSERT_TRUE(repaint());
  // One draw from repaint's own update() and no extra paint, because nothing native changed.
  EXPECT_EQ(root->draws, draws + 1);
}

}  // namespace
}  // namespace wexo_ui
