// Construction, the framework hooks, measure, "needs another frame" and the sidebar's open
// state.
#include <algorithm>
#include <utility>

#include "actions/db_dispatch.h"
#include "app/db_client_app.h"
#include "doc/editor_text.h"

namespace db_client {

namespace {

// Used when the framework gives neither a known size nor a definite amount of space for an axis.
constexpr double kDefaultWidth = 1280.0;
constexpr double kDefaultHeight = 800.0;

// A known size wins, then a definite amount of available space, else the fallback; e.g. with no
// known width and a definite 1024 available the width is 1024, and with no definite space it is
// 1280.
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

// The app's own registry gets the action decoder and backs a first ActionHost, so actions can run
// before attach_framework, which later replaces the host with one on the framework's registry.
DbClientApp::DbClientApp(DbSession&& session, bool fixture_mode)
    : session_(std::move(session)),
      empty_state_("No connection yet",
                   "Connect to a PostgreSQL, MySQL or SQLite database to browse its schema and "
                   "run queries.",
                   "New connection", "db.new-connection"),
      fixture_mode_(fixture_mode),
      animation_clock_(Clock::now()) {
  register_db_action_decoder(own_registry_);
  action_host_ = std::make_unique<wexo_actions::ActionHost>(own_registry_);
  // The workspace is never moved once built, so the items may point back at it.
  resize_menu_.push("Increase query height", [this] { pending_menu_command_ = 0; });
  // The menu items only record a command number (0, 1 or 2) in pending_menu_command_; the command
  // itself is carried out elsewhere.
  resize_menu_.push("Decrease query height", [this] { pending_menu_command_ = 1; });
  resize_menu_.push("Reset automatic query height", [this] { pending_menu_command_ = 2; });
  // Like the menu items, the completion provider captures this, so it relies on the same rule that
  // the workspace is never moved.
  editor_.code_editor().set_completion_provider([this](std::string_view sql, std::size_t caret) {
    return completion_proposal(sql, caret);
  });
  // The keyring starts as NoKeyring; its message is the text offered whenever a password would
  // have been remembered.
  keyring_ = std::make_unique<NoKeyring>(
      "Passwords are not remembered in this workspace: its profiles live in memory only.");
}

DbClientApp::~DbClientApp() = default;

// The decoder is registered on the framework's registry and the ActionHost rebuilt on it; a null
// document falls back to the app's own document, so document_ is never null after this call.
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

// Frames keep coming while the sidebar flap is still moving towards its target, while any worker
// request is outstanding, or while the status bubble asks for one.
bool DbClientApp::needs_another_frame() const {
  return flap_.is_moving_towards(sidebar_target()) || session_.worker.outstanding() > 0 ||
         status_bubble_.needs_frame(Clock::now());
}

// Only consulted when no frame is needed: an open save picker (CSV or chart export), a browsing
// connection dialog or a waiting keyring is looked at every 100 ms; otherwise the status bubble's
// own deadline decides, which may be none.
std::optional<DbClientApp::Clock::time_point> DbClientApp::wake_at() const {
  if (csv_export_ || chart_export_ || dialog_.browsing() || keyring_->waiting()) {
    // A picker answers from its own window, the keyring from its own process; look for the
    // answer a few times a second.
    return Clock::now() + std::chrono::milliseconds(100);
  }
  return status_bubble_.wake_at(Clock::now());
}

// A problem replaces the status with a prefixed error; no problem restores the status only when
// the current one is that prefixed error, so any other error stays shown.
void DbClientApp::workspace_problem(const std::optional<std::string>& problem) {
  constexpr std::string_view kProblemPrefix = "Workspace folder unavailable, changes kept in memory: ";
  if (problem.has_value()) {
    session_.status = StatusError{std::string(kProblemPrefix) + *problem};
    return;
  }
  const auto* error = std::get_if<StatusError>(&session_.status);
  if (error != nullptr && error->text.starts_with(kProblemPrefix)) {
    session_.status = StatusInformation{"Workspace folder available again, all changes saved"};
  }
}

// Problems accumulate across calls; the status names the newest one, plus the running total once
// there is more than one, e.g. two earlier problems and one new one give "(3 problems found)".
void DbClientApp::workspace_damage(const std::vector<std::string>& found) {
  if (found.empty()) {
    return;
  }
  workspace_problems_.insert(workspace_problems_.end(), found.begin(), found.end());
  std::string text = "Workspace problem: " + found.back();
  if (workspace_problems_.size() > 1) {
    text += " (" + std::to_string(workspace_problems_.size()) + " problems found)";
  }
  session_.status = StatusError{std::move(text)};
}

// The index is zero-based but the text counts from one: index 0 of 3 problems reads "Workspace
// problem 1 of 3: …".
std::expected<void, std::string> DbClientApp::show_workspace_problem(std::uint64_t index) {
  if (index >= workspace_problems_.size()) {
    return std::unexpected(std::string("that workspace problem is no longer listed"));
  }
  session_.status = StatusError{"Workspace problem " + std::to_string(index + 1) + " of " +
                                std::to_string(workspace_problems_.size()) + ": " +
                                workspace_problems_[index]};
  return {};
}

// Sets an explicit Open or Closed override from the width threshold and jumps the flap to its end,
// so the change is not animated.
void DbClientApp::set_sidebar_for_width(double width) {
  layout_width_ = width;
  const bool open = width >= kWideWindowWidth;
  sidebar_.open = open ? SidebarOverride::Open : SidebarOverride::Closed;
  flap_.jump_to(open ? 1.0 : 0.0);
}

// Works out whether the sidebar is open now (Automatic counts as open only when the window is not
// narrow and wide_default is set) and sets the opposite explicit override, so after a toggle it is
// never Automatic.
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

void DbClientApp::set_status_demonstration() {
  status_demonstration_ = true;
  status_bubble_.poke(Clock::now());
}

// The schema is expanded first so its tables appear as rows; the scan then matches by schema and
// table name. When the table lies outside the visible window, first_row is reset to 0 and scrolled
// by the table's index, so the scroll counts from the top. A visible count of at least 1 keeps an
// unmeasured tree from treating every row as hidden. When no row matches, only the expansion
// remains.
void DbClientApp::reveal_in_tree(std::string_view schema, std::string_view table) {
  if (!tree_.is_schema_expanded(schema)) {
    tree_.toggle_schema(schema);
  }
  const std::size_t rows = tree_.row_count(session_.catalog);
  for (std::size_t index = 0; index < rows; ++index) {
    const std::optional<TreeRow> row = tree_.row_at(session_.catalog, index);
    const bool is_the_table =
        row && row->kind == TreeRowKind::Table &&
        session_.catalog.schemas[row->schema].name == schema &&
        session_.catalog.schemas[row->schema].tables[row->table].name == table;
    if (is_the_table) {
      const std::size_t visible = std::max<std::size_t>(tree_.visible_rows(), 1);
      if (index < tree_.first_row || index >= tree_.first_row + visible) {
        tree_.first_row = 0;
        tree_.scroll(static_cast<std::int64_t>(index), rows);
      }
      return;
    }
  }
}

// Precedence: the connection dialog, then the password prompt; a pending confirmation suppresses
// every tooltip; then the sidebar tree, then shortened text, then the Structure tab.
std::optional<std::string> DbClientApp::tooltip_at(wexo_ui::Point point) const {
  if (dialog_.is_open()) {
    return dialog_.tooltip_at(point);
  }
  if (password_prompt_.is_open()) {
    return password_prompt_.tooltip_at(point);
  }
  if (pending_confirmation_) {
    return std::nullopt;
  }
  if (sidebar_visible() && layout_.sidebar.contains(point)) {
    return tree_.tooltip_at(point);
  }
  if (std::optional<std::string> own = shortened_.at(point)) {
    return own;
  }
  if (session_.selected_tab == WorkspaceTab::Structure && !session_.profiles.empty()) {
    return structure_view_.tooltip_at(point);
  }
  return std::nullopt;
}

void DbClientApp::replace_editor_text(std::string_view text) {
  // Bound first, so the edit reaches the shared text; one step of the editor's undo.
  editor_.bind(*document_);
  editor_.code_editor().set_text(text);
}

}  // namespace db_client
