// A program on the launcher for launch_test: fills its window with one colour, red when
// started with --red, otherwise blue, and names its window from the ready hook.
#include <memory>

#include "ui/launch.h"
#include "ui/scene.h"

namespace {

class FillRoot final : public wexo_ui::Widget {
 public:
  explicit FillRoot(wexo_ui::Color color) : color_(color) {}

  void draw(wexo_ui::DrawContext& context) override {
    context.scene.fill_rect(context.viewport, color_);
  }

 private:
  wexo_ui::Color color_;
};

}  // namespace

int main(int argc, char** argv) {
  wexo_ui::launch::StartupRecord record;
  record.application_id = "so.wexo.launch-probe";
  record.recognised_flags = {"--red"};
  record.launch_factory = [](const wexo_ui::LaunchArgs& args) {
    return std::make_unique<FillRoot>(args.has("--red") ? wexo_ui::Color::rgb(220, 0, 0)
                                                        : wexo_ui::Color::rgb(0, 0, 220));
  };
  record.ready = [](wexo_ui::App& app) { app.set_window_title("Launch probe"); };
  record.default_size = [] { return wexo_ui::Size{400, 240}; };
  wexo_ui::launch::run_or_exit(std::move(record), argc, argv);
}
