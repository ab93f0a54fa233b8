// Entry point of Database Client: hands the start-up record to the framework's launcher.
// The root widget is a placeholder workspace until the real one replaces it.
#include <memory>

#include "framework/ui/launch.h"
#include "framework/ui/scene.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"
#include "framework/ui/widget.h"

namespace {

constexpr double kDefaultWidth = 1280.0;
constexpr double kDefaultHeight = 800.0;

// A calm window ground with a centred card naming the program.
class PlaceholderRoot final : public wexo_ui::Widget {
 public:
  std::string_view type_name() const override { return "PlaceholderRoot"; }

  wexo_ui::Size measure(const wexo_ui::MeasureRequest& request) const override {
    return {request.known_width.value_or(kDefaultWidth),
            request.known_height.value_or(kDefaultHeight)};
  }

  void draw(wexo_ui::DrawContext& context) override {
    const wexo_ui::ThemeColors& colors = context.theme.colors;
    const wexo_ui::Rect& area = context.viewport;
    context.scene.fill_rect(area, colors.background);

    const double card_width = std::min(area.width() - 48.0, 520.0);
    const double card_height = 148.0;
    const wexo_ui::Rect card{
        area.x0 + (area.width() - card_width) * 0.5, area.y0 + (area.height() - card_height) * 0.5,
        area.x0 + (area.width() + card_width) * 0.5, area.y0 + (area.height() + card_height) * 0.5};
    context.scene.fill_rounded_rect(card, 12.0, colors.surface);
    context.scene.stroke_rect(card, 12.0, 1.0, colors.outline);

    const double inner_width = card.width() - 64.0;
    context.scene.fill_rounded_rect(
        {card.x0 + 32.0, card.y0 + 34.0, card.x0 + 38.0, card.y0 + 62.0}, 3.0, colors.accent);
    context.text.draw_text(context.scene, {card.x0 + 50.0, card.y0 + 32.0}, "Database Client", 22.0,
                           colors.text, inner_width - 18.0);
    context.text.draw_text(context.scene, {card.x0 + 32.0, card.y0 + 80.0},
                           "Collaborative database connections and SQL workspace", 13.0,
                           colors.text_muted, inner_width);
    context.text.draw_text(context.scene, {card.x0 + 32.0, card.y0 + 104.0},
                           "The workspace is being prepared.", 12.0, colors.text_muted,
                           inner_width);
  }

  std::optional<wexo_ui::AccessNode> accessibility() const override {
    return wexo_ui::AccessNode("", wexo_ui::AccessRole::Application)
        .with_label("Database Client")
        .with_description("Collaborative database connections and SQL workspace");
  }
};

}  // namespace

int main(int argc, char** argv) {
  wexo_ui::launch::StartupRecord record;
  record.application_id = "so.wexo.db-client";
  record.recognised_flags = {"--empty", "--status", "--connect", "--confirm"};
  record.plain_factory = [] { return std::make_unique<PlaceholderRoot>(); };
  record.launch_factory = [](const wexo_ui::LaunchArgs&) {
    return std::make_unique<PlaceholderRoot>();
  };
  record.ready = [](wexo_ui::App& app) { app.set_window_title("Database Client"); };
  record.default_size = [] { return wexo_ui::Size{kDefaultWidth, kDefaultHeight}; };
  record.persistence_opener = wexo_ui::persist::open;
  record.switches = {.follow_desktop_theme = true,
                     .start_maximized = false,
                     .accessibility = true,
                     .quit_on_close = true};
  wexo_ui::launch::run_or_exit(std::move(record), argc, argv);
}
