// Semantic actions: string ids sent by buttons, tree rows, menu entries, shortcuts, the
// accessibility tree and the framework's automation. While the connection dialog is open
// only its "db.modal." ids are answered, while a confirmation is pending only the card's.
#include <utility>
#include <variant>

#include "app/db_client_app.h"
#include "model/catalog.h"

namespace db_client {

namespace {

// Action id prefixes. The text after each one names its object: a profile id to remove, the text
// handed to Connect, a schema name, or a schema and a table name joined by a NUL character.
constexpr std::string_view kModalPrefix = "db.modal.";
constexpr std::string_view kRemovePrefix = "db.connection.remove:";
constexpr std::string_view kConnectionPrefix = "db.connection:";
constexpr std::string_view kSchemaPrefix = "db.schema:";
constexpr std::string_view kTablePrefix = "db.table:";

// True when the action carries no value. Most ids further down are plain presses and refuse any
// value.
bool has_no_value(const wexo_ui::SemanticValue& value) {
  return std::holds_alternative<std::monostate>(value);
}

}  // namespace

// Routes the action, then calls settle_focus whether or not it was handled, so focus follows
// whatever the action opened, closed or selected.
bool DbClientApp::perform_semantic_action(std::string_view id,
                                          const wexo_ui::SemanticValue& value) {
  const bool handled = route_semantic_action(id, value);
  settle_focus();
  return handled;
}

// The order of the checks sets precedence. An open dialog, the password prompt, a pending
// confirmation, a host key question and a leave question each capture every action while present,
// so no id further down can act behind them.
bool DbClientApp::route_semantic_action(std::string_view id, const wexo_ui::SemanticValue& value) {
  if (dialog_.is_open()) {
    // While the dialog is open, an id without the modal prefix is refused before it reaches the
    // dialog.
    return id.starts_with(kModalPrefix) && perform_dialog_action(id, value);
  }
  if (password_prompt_.is_open()) {
    // The prompt returns an outcome only for ids it answers; no outcome means the action is
    // refused.
    const std::optional<DialogOutcome> outcome = password_prompt_.perform_action(id, value);
    if (outcome) {
      finish_password_prompt(*outcome);
    }
    return outcome.has_value();
  }
  if (pending_confirmation_) {
    if (id == kConfirmationRun) {
      confirm_pending();
      return true;
    }
    if (id == kConfirmationCancel) {
      dismiss_pending();
      return true;
    }
    // Any other id is refused while the card waits, so nothing runs beneath it.
    return false;
  }
  if (session_.host_key_question) {
    return perform_host_key_action(id);
  }
  if (leave_question_) {
    return perform_leave_action(id);
  }
  if (id == kExportCancel) {
    return cancel_rows_export();
  }
  if (perform_table_edit_action(id)) {
    return true;
  }
  if (const std::optional<std::size_t> item = resize_menu_item(id)) {
    resize_menu_.click_item(*item);
    return true;
  }
  // Any other action: the menu has done its part.
  resize_menu_.close();

  // A FocusRequest on the editor id is handled here, before the text branch below, so asking for
  // focus never replaces the editor's text.
  if (std::holds_alternative<wexo_ui::FocusRequest>(value) &&
      (id == "db.editor.sql" || id == "db.query-divider")) {
    // Asked for by name: the control is shown first, so the keys land where the user looks.
    select_tab(WorkspaceTab::Query);
    set_focus({id == "db.editor.sql" ? FocusStop::Editor : FocusStop::Divider, 0});
    return true;
  }
  // With a string value, the editor id replaces the whole editor text; the sample startup uses
  // this to fill the editor. Any other value is refused.
  if (id == "db.editor.sql") {
    if (const auto* text = std::get_if<std::string>(&value)) {
      replace_editor_text(*text);
      return true;
    }
    return false;
  }
  if (std::holds_alternative<wexo_ui::FocusRequest>(value) &&
      (id == "db.query-results" || id == "db.data-results")) {
    const WorkspaceTab tab = id == "db.query-results" ? WorkspaceTab::Query : WorkspaceTab::Data;
    // The tab is selected only when it differs, because select_tab reloads the data page whenever
    // it enters Data.
    if (session_.selected_tab != tab) {
      select_tab(tab);
    }
    set_focus({FocusStop::Grid, 0});
    return true;
  }
  // Every id below is a plain press: an action carrying any value is refused.
  if (!has_no_value(value)) {
    return false;
  }
  if (perform_grid_action(id)) {
    return true;
  }

  if (id.starts_with(kRemovePrefix)) {
    // An id that does not parse leaves profile_id empty, so the loop never runs and the action is
    // refused. A matching profile is removed by its index in the list.
    const std::optional<ProfileId> profile_id = ProfileId::parse(id.substr(kRemovePrefix.size()));
    for (std::size_t index = 0; profile_id && index < session_.profiles.size(); ++index) {
      if (session_.profiles[index].id == *profile_id) {
        remove_connection(index);
        return true;
      }
    }
    return false;
  }
  if (id.starts_with(kConnectionPrefix)) {
    return perform_operation(db_operation::Connect{std::string(id.substr(kConnectionPrefix.size()))})
        .has_value();
  }
  if (id.starts_with(kSchemaPrefix)) {
    const std::string_view schema = id.substr(kSchemaPrefix.size());
    // An unknown schema is refused rather than toggled.
    if (find_schema(session_.catalog, schema) == nullptr) {
      return false;
    }
    tree_.toggle_schema(schema);
    return true;
  }
  if (id.starts_with(kTablePrefix)) {
    const std::string_view rest = id.substr(kTablePrefix.size());
    // Schema and table are split at the NUL. For example, "db.table:main" + '\0' + "tracks" gives
    // schema "main" and table "tracks". Without a NUL the action is refused.
    const std::size_t separator = rest.find('\0');
    if (separator == std::string_view::npos) {
      return false;
    }
    const std::string_view schema = rest.substr(0, separator);
    const std::string_view table = rest.substr(separator + 1);
    if (find_relation(session_.catalog, schema, table) == nullptr) {
      return false;
    }
    // When keeps_pending_table says so, the action counts as handled and the selection stays as it
    // is.
    if (keeps_pending_table(schema, table)) {
      return true;
    }
    session_.select_table(std::string(schema), std::string(table));
    reveal_in_tree(schema, table);
    close_sidebar_when_narrow();
    return true;
  }
  if (id == "db.new-connection") {
    open_connection_dialog();
    return true;
  }
  if (id == "db.sidebar.toggle") {
    toggle_sidebar();
    return true;
  }
  if (id == "db.query.run") {
    request_run();
    return true;
  }
  if (id == "db.export.all_rows") {
    export_all_rows();
    return true;
  }
  if (id == "db.query.stop") {
    request_cancel();
    return true;
  }
  if (id == "db.query.run_at_caret") {
    request_run_at_caret();
    return true;
  }
  if (perform_snippets_action(id)) {
    return true;
  }
  if (perform_plan_action(id) || perform_chart_action(id)) {
    return true;
  }
  // The position of an id in kTabActionIds is cast straight to WorkspaceTab, so both must list the
  // tabs in the same order.
  for (std::size_t tab = 0; tab < kTabActionIds.size(); ++tab) {
    if (id == kTabActionIds[tab]) {
      select_tab(static_cast<WorkspaceTab>(tab));
      return true;
    }
  }
  return false;
}

void DbClientApp::select_tab(WorkspaceTab tab) {
  // Computed before the assignment; afterwards selected_tab would already read Data.
  const bool entering_data =
      tab == WorkspaceTab::Data && session_.selected_tab != WorkspaceTab::Data;
  session_.selected_tab = tab;
  if (entering_data) {
    // Statements run meanwhile may have changed the rows: the window is read again where it
    // stands, with its filter and order.
    session_.load_table_page();
  }
}

bool DbClientApp::perform_dialog_action(std::string_view id, const wexo_ui::SemanticValue& value) {
  const std::optional<DialogOutcome> outcome = dialog_.perform_action(id, value);
  if (!outcome) {
    return false;
  }
  finish_dialog(*outcome);
  return true;
}

void DbClientApp::finish_dialog(DialogOutcome outcome) {
  switch (outcome) {
    case DialogOutcome::Nothing:
      break;
    case DialogOutcome::Cancel:
      dialog_.close();
      break;
    case DialogOutcome::Save: {
      // The password and SSH choices are read while the dialog is still open. The profile is
      // handed to save_connection only after the dialog closes.
      ConnectionProfile profile = dialog_.to_profile();
      if (dialog_.remembers_password()) {
        keyring_->store(profile.id, profile.password, SecretKind::Password);
        in_keyring_.insert(profile.id);
      }
      keep_ssh_choices(profile, dialog_.remembers_ssh_secret());
      dialog_.close();
      save_connection(std::move(profile));
      break;
    }
  }
}

}  // namespace db_client
