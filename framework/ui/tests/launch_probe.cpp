// A program on the launcher for launch_test: fills its window with one colour, red when
// started with --red, otherwise blue, and names its window from the ready hook. With
// --count-run it adds one to the shared document's root "runs" counter.
#include <cstdint>
#include <memory>
#include <variant>

#include "framework/ui/launch.h"
#include "framework/ui/scene.h"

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

// Adds one to the root "runs" counter of `document` (absent counts as 0).
void count_run(crdt::Document& document) {
  std::uint64_t runs = 0;
  const auto current = document.get(crdt::Document::root(), "runs");
  if (current.has_value()) {
    if (const auto* scalar = std::get_if<crdt::Scalar>(&*current)) {
      if (const auto* count = std::get_if<std::uint64_t>(scalar)) {
        runs = *count;
      }
    }
  }
  static_cast<void>(document.put(crdt::Document::root(), "runs", runs + 1));
}

bool count_this_run = false;

}  // namespace

int main(int argc, char** argv) {
  wexo_ui::launch::StartupRecord record;
  record.application_id = "so.wexo.launch-probe";
  record.recognised_flags = {"--red", "--count-run"};
  record.persistence_opener = wexo_ui::persist::open;
  record.launch_factory = [](const wexo_ui::LaunchArgs& args) {
    count_this_run = args.has("--count-run");
    return std::make_unique<FillRoot>(args.has("--red") ? wexo_ui::Color::rgb(220, 0, 0)
                                                        : wexo_ui::Color::rgb(0, 0, 220));
  };
  record.ready = [](wexo_ui::App& app) {
    app.set_window_title("Launch probe");
    if (count_this_run) {
      count_run(*app.shared_document());
    }
  };
  record.default_size = [] { return wexo_ui::Size{400, 240}; };
  wexo_ui::launch::run_or_exit(std::move(record), argc, argv);
}
