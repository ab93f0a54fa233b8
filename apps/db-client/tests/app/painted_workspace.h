// A workspace laid out and painted by the test itself, as the host would do it but without
// a window, into a recording scene with fixed text metrics (optionally stretched).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>

#include "app/startup.h"
#include "framework/ui/fixed_text_renderer.h"
#include "framework/ui/recording_scene.h"
#include "framework/ui/tests/test_application.h"
#include "framework/ui/theme.h"

namespace db_client::testing {

// The fixed renderer's metrics with every width multiplied by `stretch`, to show which sizes
// follow their labels and which hold a minimum.
class StretchedTextRenderer final : public wexo_ui::TextRenderer {
 public:
  explicit StretchedTextRenderer(double stretch) : stretch_(stretch) {}
  wexo_ui::Size measure(std::string_view text, double size) const override {
    const wexo_ui::Size fixed = fixed_.measure(text, size);
    return {fixed.width * stretch_, fixed.height};
  }

 private:
  wexo_ui::FixedTextRenderer fixed_;
  double stretch_;
};

// A workspace laid out and painted by the test itself, as the host would do it, without a
// window: each pass is one layout and one paint into a recording scene.
class Painted {
 public:
  explicit Painted(std::unique_ptr<DbClientApp> app, double stretch = 1.0,
                   wexo_ui::Theme theme = wexo_ui::Theme::light())
      : app_(std::move(app)), text_(stretch), theme_(theme) {}

  DbClientApp& app() { return *app_; }
  DbSession& session() { return app_->session(); }
  const LayoutCache& layout() const { return app_->layout(); }

  void lay_out(double width, double height) {
    wexo_ui::LayoutTree tree;
    const std::optional<wexo_ui::NodeId> root = app_->build_layout(tree);
    ASSERT_TRUE(root.has_value());
    tree.compute(*root, {width, height});
    app_->apply_layout(tree, {0.0, 0.0});
  }

  const wexo_ui::RecordingScene& paint() {
    scene_.clear();
    wexo_ui::DrawContext context{scene_, text_, theme_, layout().app};
    app_->draw(context);
    return scene_;
  }

  // Layout, paint (which settles the chrome metrics), layout again: what a window shows
  // from its second frame on.
  const wexo_ui::RecordingScene& frame(double width, double height) {
    lay_out(width, height);
    paint();
    lay_out(width, height);
    return paint();
  }

  const wexo_ui::TextOp* find(std::string_view text) const { return scene_.find_text(text); }
  const wexo_ui::Theme& theme() const { return theme_; }

 private:
  std::unique_ptr<DbClientApp> app_;
  StretchedTextRenderer text_;
  wexo_ui::Theme theme_;
  wexo_ui::RecordingScene scene_;
};

inline std::unique_ptr<DbClientApp> sample(FixtureEnvironment environment = {}) {
  wexo_ui::testing::test_application();
  return build_sample_workspace(environment);
}

}  // namespace db_client::testing
