// Construction, the framework hooks, measure, "needs another frame" and the sidebar's open
// state.
#include <cmath>
#include <utility>

#include "actions/db_dispatch.h"
#include "app/db_client_app.h"
#include "doc/editor_text.h"

namespace db_client {

namespace {

constexpr double kDefaultWidth = 1280.0;
constexpr double kDefaultHeight = 800.0;
constexpr double kEditorFontSize = 13.5;
// The reveal counts as settled once it is this close to its target.
constexpr double kRevealEpsilon = 0.001;

double measured_axis(const std::optional<double>& known, const wexo_ui::AvailableSpace& available,
                     double fallback) {
  if (known) {
    return *known;
  }
  if (available.kind == wexo_ui::AvailableSpace::Kind::Definite) {
    return available.amount;
  }
  return fallback;
}

}  // namespace

DbClientApp::DbClientApp(DbSession&& session, bool fixture_mode)
    : session_(std::move(session)),
      editor_(wexo_ui::CodeEditor::local()
                  .with_language("sql")
                  .with_id("sql-editor")
                  .with_font_size(kEditorFontSize)),
      fixture_mode_(fixture_mode),
      animation_clock_(Clock::now()) {
  register_db_action_decoder(own_registry_);
  action_host_ = std::make_unique<wexo_actions::ActionHost>(own_registry_);
}

DbClientApp::~DbClientApp() = default;

void DbClientApp::attach_framework(crdt::Document* document,
                                   wexo_actions::ActionRegistry& registry) {
  register_db_action_decoder(registry);
  action_host_ = std::make_unique<wexo_actions::ActionHost>(registry);
  document_ = document != nullptr ? document : &own_document_;
}

wexo_ui::Size DbClientApp::measure(const wexo_ui::MeasureRequest& request) const {
  return {measured_axis(request.known_width, request.available_width, kDefaultWidth),
          measured_axis(request.known_height, request.available_height, kDefaultHeight)};
}

bool DbClientApp::needs_another_frame() const {
  const bool sidebar_target_open =
      is_narrow() ? sidebar_.open == SidebarOverride::Open
                  : (sidebar_.open == SidebarOverride::Automatic
                         ? sidebar_.wide_default
                         : sidebar_.open == SidebarOverride::Open);
  const double target = sidebar_target_open ? 1.0 : 0.0;
  return std::abs(sidebar_.reveal - target) >= kRevealEpsilon || session_.worker.outstanding() > 0;
}

bool DbClientApp::editor_owns_focus() const {
  return !session_.profiles.empty() && session_.selected_tab == WorkspaceTab::Query;
}

void DbClientApp::set_sidebar_for_width(double width) {
  layout_width_ = width;
  const bool open = width >= kWideWindowWidth;
  sidebar_.open = open ? SidebarOverride::Open : SidebarOverride::Closed;
  sidebar_.reveal = open ? 1.0 : 0.0;
}

void DbClientApp::toggle_sidebar() {
  bool currently_open = false;
  switch (sidebar_.open) {
    case SidebarOverride::Open:
      currently_open = true;
      break;
    case SidebarOverride::Closed:
      currently_open = false;
      break;
    case SidebarOverride::Automatic:
      currently_open = !is_narrow() && sidebar_.wide_default;
      break;
  }
  sidebar_.open = currently_open ? SidebarOverride::Closed : SidebarOverride::Open;
}

void DbClientApp::close_sidebar_when_narrow() {
  if (is_narrow()) {
    sidebar_.open = SidebarOverride::Closed;
  }
}

void DbClientApp::open_connection_dialog() { dialog_.open_with_defaults(); }

void DbClientApp::replace_editor_text(std::string_view text) {
  write_editor_text(*document_, text);
  editor_.bind_text(*document_, ensure_editor_text(*document_));
  editor_.pull();
}

}  // namespace db_client
