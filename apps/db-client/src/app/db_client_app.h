// DbClientApp: the root widget of the workspace and the single owner of its state.
//
// Everything the user or an outside caller makes the workspace do ends in the operations
// below, and each checks that its target is still what the caller saw. The framework
// drives the widget once per frame: frame_sync folds what changed elsewhere (worker
// replies, the shared document, pending requests) before layout and paint.
//
// Query run (at most one at a time):
//   idle --run_sql--> running (status "Running…", ExecuteSql sent; Run becomes Stop)
//   running --SqlFinished--> idle (summary or error in the status)
//   running --cancel_running_query--> cancelling ("Cancelling query…") --reply--> idle
//     (the engine's text in the status)
// Pending confirmation, independent of the run: none --request_run of a destructive
// statement--> pending --confirm (runs it) or dismiss--> none. While pending the card is
// modal: only its buttons, Escape and Control+Enter act, whichever tab is shown.
// Pending typed operation: none --begin--> pending --its own replies end it--> none.
//
// Keyboard focus has one owner, focus.cpp: a WorkspaceFocus value that every input path
// changes through set_focus, and settle_focus, run after every event, action and frame,
// makes the editor, the divider and the resize menu agree with what is visible.
//
// The implementation is split by concern: app_state.cpp (construction, framework hooks,
// sidebar), frame_sync.cpp, operations.cpp (typed operations and connection changes),
// semantic_actions.cpp, typed_operations.cpp (begin/poll hooks and published specs),
// query_run.cpp, editor_completion.cpp, input.cpp.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actions/action_resources.h"
#include "actions/db_action.h"
#include "actions/db_operation.h"
#include "app/all_rows_export.h"
#include "app/connection_dialog.h"
#include "app/grid_pointer.h"
#include "app/hub_sharing.h"
#include "app/last_connection.h"
#include "app/leave_question.h"
#include "app/chart_view.h"
#include "app/password_prompt.h"
#include "app/plan_view.h"
#include "app/value_panel.h"
#include "app/layout_cache.h"
#include "app/query_divider.h"
#include "app/query_editor_child.h"
#include "app/snippets_menu.h"
#include "app/ssh_key_files.h"
#include "app/table_editing.h"
#include "app/workspace_focus.h"
#include "model/sql_sections.h"
#include "framework/actions/dispatch.h"
#include "framework/actions/registry.h"
#include "framework/actions/typed_operation.h"
#include "framework/crdt/document.h"
#include "framework/ui/code_editor.h"
#include "framework/ui/context_menu.h"
#include "framework/ui/empty_state.h"
#include "framework/ui/flap_state.h"
#include "framework/ui/pick_request.h"
#include "framework/ui/status_bubble.h"
#include "framework/ui/text_input.h"
#include "grid/grid_state.h"
#include "grid/selection_copy.h"
#include "palette/workspace_palette.h"
#include "schema_tree/row_count_text.h"
#include "schema_tree/schema_tree_state.h"
#include "schema_tree/shortened_texts.h"
#include "schema_tree/structure_view.h"
#include "framework/ui/widget.h"
#include "session/db_session.h"
#include "session/password_keyring.h"

namespace db_client {

// The 158-byte query the sample workspace runs at start and seeds the editor with.
inline constexpr std::string_view kSampleQuery =
    "SELECT al.title AS album, ar.name AS artist, al.rating, al.release_date\n"
    "FROM albums al\n"
    "JOIN artists ar ON ar.artist_id = al.artist_id\n"
    "ORDER BY al.rating DESC;";

// A window narrower than this (logical pixels) is narrow: the sidebar slides over the
// content instead of sitting beside it.
inline constexpr double kWideWindowWidth = 820.0;

// The tabs in WorkspaceTab order: their labels and the semantic actions that select them.
inline constexpr std::array<std::string_view, 4> kTabLabels = {"Query", "Data", "Structure",
                                                              "Chart"};
inline constexpr std::array<std::string_view, 4> kTabActionIds = {"db.tab:query", "db.tab:data",
                                                                  "db.tab:structure", "db.tab:chart"};

// The sidebar's open choice: closed, open, or automatic (each window class's default).
enum class SidebarOverride : std::uint8_t { Closed = 0, Open = 1, Automatic = 2 };
enum class SidebarMode : std::uint8_t { Wide = 0, Narrow = 1, Undecided = 2 };

// The sidebar's open choice and the window class it was last laid out for; how far it is
// shown lives in the FlapState beside it.
struct SidebarState {
  SidebarOverride open = SidebarOverride::Automatic;
  SidebarMode last_mode = SidebarMode::Undecided;
  bool wide_default = true;  // shown in a wide window while automatic
};

// The editor's height choice: automatic (from its content) unless a manual height is set.
struct QueryHeight {
  bool manual = false;
  double manual_height = 0.0;  // >= 0; never clamped, only what is shown is
};

// The one typed operation in progress: its invocation and kind (1 for Connect and
// BrowseTable, 0 for the others).
// A failure text is noted when one of the replies the operation waits for fails, so a
// status error from before it began is never reported as its own.
struct PendingTypedOperation {
  wexo_actions::InvocationId invocation;
  std::uint8_t kind = 0;
  std::optional<std::string> failure;
};

// The confirmation card's buttons as semantic actions (and accessibility ids).
inline constexpr std::string_view kConfirmationRun = "db.confirmation.run";
inline constexpr std::string_view kConfirmationCancel = "db.confirmation.cancel";
// The "Trust this host?" card's buttons (host_key_card.cpp).
inline constexpr std::string_view kHostKeyTrust = "db.ssh-host.trust";
inline constexpr std::string_view kHostKeyCancel = "db.ssh-host.cancel";

// The export progress card's Cancel button (export_progress_card.cpp).
inline constexpr std::string_view kExportCancel = "db.export.cancel";

// The grid menu's "Filter rows where column = value" (the Data tab's active cell).
inline constexpr std::string_view kFilterByCellAction = "db.grid.filter-by-cell";

inline constexpr std::string_view kOperationRefusedBusy =
    "another database operation is already running";
inline constexpr std::string_view kOperationRefusedConfirmation =
    "a destructive statement is waiting for confirmation";

class DbClientApp final : public wexo_ui::Widget {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes over `session` (and its worker). `fixture_mode` marks the built-in sample
  // workspace, whose profile list is its own instead of the shared document's. Until
  // attach_framework is called the workspace works on a document and registry of its own.
  DbClientApp(DbSession&& session, bool fixture_mode);
  ~DbClientApp() override;

  // Points the workspace at the framework's shared document (none keeps the workspace's own)
  // and dispatches its document actions through `registry`, which must outlive it.
  void attach_framework(crdt::Document* document, wexo_actions::ActionRegistry& registry);

  // ---- Widget -------------------------------------------------------------------------
  std::string_view type_name() const override { return "DbClientApp"; }
  void frame_sync() override;
  bool needs_another_frame() const override;
  bool needs_relayout() override;
  std::optional<Clock::time_point> wake_at() const override;
  // Shows a workspace folder that cannot be read or written as the error status, and says
  // so once it can again.
  void workspace_problem(const std::optional<std::string>& problem) override;
  // Shows the latest problem found in the workspace's files as the error status and keeps
  // every one, listed in the command search as "Workspace problems".
  void workspace_damage(const std::vector<std::string>& found) override;
  void attach_native(wexo_ui::NativeParent* parent) override {
    editor_.attach_native(parent);
    dialog_.attach_native(parent);
    password_prompt_.attach_native(parent);
    filter_input_.attach_native(parent);
    table_editing_.input.attach_native(parent);
    wake_window_ = window_waker(parent);
  }
  // workspace_hub.cpp: the workspace shared through a team's PostgreSQL.
  void workspace_saved() override;
  // Keeps the workspace in step with the hub at `address` from now on, connecting with the
  // password of the workspace's profile for that server when this session knows it (else
  // libpq's own sources: PGPASSWORD, ~/.pgpass); `share` records the workspace there.
  void share_through_hub(const HubAddress& address, bool share);
  // Joins `address` on the first frame, once the shared document (and its profiles) is there.
  void join_hub_on_first_frame(HubAddress address) { hub_to_join_ = std::move(address); }
  // The workspace folder, where the hub it is shared through is remembered.
  void use_workspace_folder(std::filesystem::path folder) { workspace_folder_ = std::move(folder); }
  // Shares the workspace through the server of a PostgreSQL profile (a new workspace id
  // there); the status then gives the join text.
  std::expected<void, std::string> share_workspace(const ProfileId& profile);
  // Joins the workspace a join text names; a text that does not parse is refused saying why.
  std::expected<void, std::string> join_workspace(std::string_view text);
  const HubSharing& hub() const { return hub_; }
  wexo_ui::Size measure(const wexo_ui::MeasureRequest& request) const override;
  std::optional<wexo_ui::NodeId> build_layout(wexo_ui::LayoutTree& tree) override;
  void apply_layout(const wexo_ui::LayoutTree& tree, wexo_ui::Point origin) override;
  void draw(wexo_ui::DrawContext& context) override;
  std::optional<wexo_ui::CursorShape> cursor_shape(wexo_ui::Point point) const override;
  // The full text of a name, cell or caption the last paint shortened under `point`.
  std::optional<std::string> tooltip_at(wexo_ui::Point point) const override;
  wexo_ui::EventResult handle_event(const wexo_ui::InputEvent& event) override;
  bool perform_semantic_action(std::string_view id, const wexo_ui::SemanticValue& value) override;
  // Accessibility actions without an id of their own: the splitter's (the query divider).
  bool perform_action(wexo_ui::AccessAction action) override;
  std::optional<wexo_ui::AccessNode> accessibility() const override;
  wexo_actions::OperationBegin begin_typed_operation(const wexo_actions::InvocationId& invocation,
                                                     const wexo_actions::EncodedAction& payload,
                                                     wexo_actions::Completion completion) override;
  wexo_actions::OperationPoll poll_typed_operation(const wexo_actions::InvocationId& invocation,
                                                   bool cancel) override;
  // "query" and "save_query" of the resource "database.workspace".
  std::vector<wexo_actions::OperationSpec> typed_operation_specs() const override;
  // command_search.cpp: the "Database" provider and the published resources.
  std::vector<std::shared_ptr<const wexo_ui::SearchProvider>> search_providers() const override;
  // The workspace's own resource "database" (workspace_resource.h), else a published one.
  std::optional<wexo_actions::Resource> lookup_resource(std::string_view id) const override;
  std::optional<wexo_actions::door::ActionAddress> take_palette_request() override;
  // leave_question.cpp: pending table changes are asked about before the window closes.
  bool close_requested() override;
  bool take_close_request() override;

  // ---- Operations ---------------------------------------------------------------------
  // Performs `operation` after checking that its target is still current; the failure
  // text is one of the fixed refusals.
  std::expected<void, std::string> perform_operation(const DbClientOperation& operation);
  // Shows the workspace problem `index` (oldest first) whole in the status.
  std::expected<void, std::string> show_workspace_problem(std::uint64_t index);
  // Adds the dialog's profile. In the sample workspace it joins the local list and
  // connects; otherwise it is added to the shared document and selected once it shows up
  // there. Either way the connect runs in the background.
  void save_connection(ConnectionProfile profile);
  // Removes the profile at `index` (out of range, or the plain start's sample: nothing).
  void remove_connection(std::size_t index);
  void open_connection_dialog();

  // ---- Query height ---------------------------------------------------------------------
  // Manual height = max(0, base + delta), base the manual height when set, else the shown one.
  void adjust_query_height(double delta);
  // Back to the height of the editor's content.
  void reset_query_height();
  void open_resize_menu();
  const QueryDivider& divider() const { return divider_; }
  QueryDivider& divider() { return divider_; }
  bool resize_menu_open() const { return resize_menu_.is_open(); }

  // ---- CSV export -------------------------------------------------------------------------
  // Exports the current query result: ExportCsv for the active profile and generation; a
  // refusal becomes the error status.
  void export_current_result();
  bool export_in_progress() const { return csv_export_.has_value(); }
  // export_all.cpp: exports every row of the shown tab's result: the query result's statement
  // or the Data tab's table is run again and streamed to the file, unless the statement
  // changes data (then only the loaded rows are written, and the status says so).
  void export_all_rows();
  const std::optional<RunningRowsExport>& rows_export() const { return rows_export_; }

  // ---- Data tab (data_tab.cpp, data_filter.cpp) -------------------------------------------
  // A header click: the server orders the table's pages by the page's column `column`
  // (ascending, descending, then the table's own order); the grid keeps the server's order.
  void order_data_tab_by(std::size_t column);
  // Shows row `text` (a whole number from 1) of the Data tab's table, selected and in view,
  // loading its page when the window does not hold it; refused with a reason otherwise.
  std::expected<void, std::string> go_to_data_row(std::string_view text);
  // Control+G: the command search asks for the row number.
  void request_go_to_row();
  // Applies `condition` as the Data tab's filter (empty: none), shown in its field.
  void apply_data_filter(std::string_view condition);
  // Keeps the Data tab's rows whose column of the active cell holds its value (IS NULL for
  // NULL), joined with AND to a filter in place; refused without an active cell.
  std::expected<void, std::string> filter_by_active_cell();
  // The Data tab's caption: the table, the rows in view with the total when one is known
  // (the matching rows' count with a filter), and the server's order.
  std::string data_caption() const;
  const wexo_ui::TextInput& filter_input() const { return filter_input_; }
  wexo_ui::TextInput& filter_input() { return filter_input_; }

  // ---- Editing the Data tab's rows (table_edits.cpp, table_edits_view.cpp) ------------------
  // The active cell's editor fitted to its column (a boolean toggles at once); refused with
  // the reason on a read-only table, column or row.
  std::expected<void, std::string> begin_cell_edit();
  // Enter: the editor's text becomes the cell's pending value unless its column refuses it
  // (the refusal shows below the editor, which stays open). False when refused or not editing.
  bool commit_cell_edit();
  // Control+Shift+N: the selected cells become NULL.
  std::expected<void, std::string> set_active_cells_null();
  // Control+I appends a new row of defaults; duplicate (Control+Shift+D) copies the active
  // row's values but for its key. The new row is selected.
  std::expected<void, std::string> add_data_row(bool duplicate);
  // Delete or Control+-: the selected rows are marked for deletion (new rows are dropped).
  std::expected<void, std::string> delete_selected_rows();
  // Control+Z: the newest pending step is undone; false when there is none.
  bool undo_pending_change();
  // Drops every pending change; refused while there is none or while they are being applied.
  std::expected<void, std::string> discard_pending_changes();
  // Control+S: the pending changes run on the worker in one transaction (a list that deletes
  // rows asks the destructive confirmation first).
  std::expected<void, std::string> apply_pending_changes();
  // The statements Apply runs, each with its parameters (Review).
  std::string pending_review() const;
  // "N pending changes on schema.table".
  std::string pending_changes_title() const;
  // True when pending changes keep the Data tab on their table instead of `schema`.`table`
  // for now: the leave question asks whether to apply or discard them, and its answer opens
  // that table.
  bool keeps_pending_table(std::string_view schema, std::string_view table);
  // True when pending changes (or their Apply in flight) keep the workspace where it is: the
  // leave question is asked (or, while applying, the workspace goes once they are saved).
  bool ask_before_leaving(LeaveDestination destination);
  // The leave question, while it is asked.
  const std::optional<LeaveQuestion>& leave_question() const { return leave_question_; }
  const TableEditing& table_editing() const { return table_editing_; }
  TableEditing& table_editing() { return table_editing_; }

  // ---- Result grid (grid_input.cpp, grid_copy.cpp) -------------------------------------
  // The grid of the shown tab (the data tab's on the data tab, else the query tab's) and
  // the result it shows (none while it shows nothing).
  GridState& shown_grid();
  const GridState& shown_grid() const;
  const QueryResult* shown_grid_result() const;
  // Puts the shown grid's selection on the system clipboard in `format`; refused with a
  // reason when nothing is selected (or, for SQL INSERT, when no single table is known).
  std::expected<void, std::string> copy_grid_selection(CopyFormat format);
  // A header click on `column`: on the Data tab the server's order (order_data_tab_by), else
  // the shown grid's sort cycle over its loaded rows; for a truncated query result the status
  // says that only the loaded rows were sorted.
  void sort_by_header(std::size_t column);
  bool grid_menu_open() const { return grid_menu_.is_open(); }
  // The value panel beside the grid (value_panel.cpp): open for the active cell or closed.
  bool value_panel_open() const { return value_panel_open_; }
  // Open and painted beside the grid of the tab shown now: only then does it take input.
  bool value_panel_shown() const;
  void set_value_panel_open(bool open);

  // ---- Saved queries ----------------------------------------------------------------------
  // Control+S: opens the command search at "Save current query", at its name; with an
  // empty editor only says there is nothing to save.
  void request_save_query();

  // ---- Query run ----------------------------------------------------------------------
  // Runs the editor's text, or parks it for confirmation when it is destructive; a text of
  // several statements only says how to run one of them.
  void request_run();
  // The same for the editor's selection when there is one, else for the statement around
  // the caret (statements end at semicolons outside strings, quoted names and comments);
  // what runs is highlighted briefly in the editor.
  void request_run_at_caret();
  // Runs `sql` on the active profile; refusals land in the status.
  void run_sql(std::string sql);
  // Runs the parked statement without classifying it again; nothing when none is parked.
  void confirm_pending();
  void dismiss_pending();
  // Parks `sql` for confirmation, replacing any parked statement.
  void set_pending_confirmation(std::string sql);
  // Cancels the running query if the worker is still executing it; true when a cancel was
  // issued.
  bool cancel_running_query();
  // The Stop button, Control+. and "Cancel running query": cancels, or says why not.
  void request_cancel();
  // The toolbar's button: Stop while a statement runs, else Run.
  void press_run_button();

  // ---- Query plans (explain.cpp) -----------------------------------------------------
  // The engine's plan of the editor's selection, or of the statement at the caret, shown in
  // the plan view. Plan never runs the statement; Analyze does, and asks first when the
  // statement is destructive (confirm_pending then asks for the plan).
  void request_explain(ExplainMode mode);
  const PlanView& plan_view() const { return plan_view_; }

  // ---- Chart tab (chart_tab.cpp) ---------------------------------------------------------
  // The result the Chart tab draws: the Data tab's page when that tab was shown last, else
  // the query result.
  const QueryResult* chart_result() const;
  const ChartView& chart_view() const { return chart_view_; }
  // Writes the chart as shown to `path` as a PNG (scale 2) or an SVG picture.
  std::expected<void, std::string> export_chart(const std::filesystem::path& path, bool svg);

  // ---- Start-up ------------------------------------------------------------------------
  // Waits for every reply the worker owes and applies them. Only for start-up, where the
  // sample database is in memory and answers at once: anywhere else it would freeze the
  // window on a slow server.
  void drain_worker_blocking() { apply_worker_replies(session_.worker.blocking_drain()); }
  // Opens the sidebar in a window of at least kWideWindowWidth, closes it below.
  void set_sidebar_for_width(double width);
  // Keeps the status pill shown as hovered.
  void set_status_demonstration();
  // The demonstration starts with `sql` in the editor instead of the sample query.
  void start_with_query(std::string sql) { started_query_ = std::move(sql); }
  // The plain start (own_workspace.cpp): the installation's sample is listed first, beside
  // the shared document's profiles, and the first frame opens the connection `memory`
  // recalls (or the sample, in a workspace with no profile of its own).
  void list_installation_sample(std::optional<LastConnectionMemory> memory);

  // ---- Passwords (passwords.cpp) --------------------------------------------------------
  // Passwords are remembered in `keyring` from now on. Until this is called the workspace
  // remembers none (the demonstration's profiles live only in memory).
  void use_keyring(std::unique_ptr<PasswordKeyring> keyring);
  const PasswordKeyring& keyring() const { return *keyring_; }
  const PasswordPrompt& password_prompt() const { return password_prompt_; }
  // Makes profile `index` active and connects it. A server profile whose password the
  // workspace does not hold has it read from the system keyring first; when the keyring
  // has none (or cannot answer) the password prompt asks for it, and connecting waits.
  void connect_profile(std::size_t index);

  // ---- State, for layout, paint and tests ---------------------------------------------
  const DbSession& session() const { return session_; }
  DbSession& session() { return session_; }
  const ConnectionDialog& dialog() const { return dialog_; }
  ConnectionDialog& dialog() { return dialog_; }
  const wexo_ui::CodeEditor& editor() const { return editor_.code_editor(); }
  wexo_ui::CodeEditor& editor() { return editor_.code_editor(); }
  crdt::Document& document() { return *document_; }
  const std::optional<std::string>& pending_confirmation() const { return pending_confirmation_; }
  const std::optional<ProfileId>& pending_connection_selection() const {
    return pending_connection_selection_;
  }
  const std::optional<PendingTypedOperation>& pending_typed_operation() const {
    return pending_typed_operation_;
  }
  const SchemaTreeState& tree() const { return tree_; }
  const StructureView& structure_view() const { return structure_view_; }
  const GridState& query_grid() const { return query_grid_; }
  const GridState& data_grid() const { return data_grid_; }
  const SidebarState& sidebar() const { return sidebar_; }
  // How far the sidebar is shown: 0 hidden .. 1 shown.
  double sidebar_reveal() const { return flap_.reveal(); }
  const LayoutCache& layout() const { return layout_; }
  // What the command search and the registry read: resources, actions and search entries.
  const std::shared_ptr<ActionResourceState>& action_resources() const { return action_resources_; }
  const QueryHeight& query_height() const { return query_height_; }
  // The status line's text as painted on the query tab (empty while a confirmation shows).
  std::string status_line_text() const;
  // The status pill's text.
  std::string status_pill_text() const;
  bool fixture_mode() const { return fixture_mode_; }
  bool status_demonstration() const { return status_demonstration_; }
  bool snippets_menu_open() const { return snippets_menu_.is_open(); }
  const SnippetsMenu& snippets_menu() const { return snippets_menu_; }
  // True while the query editor owns keyboard focus and the editor services: a profile
  // exists, the query tab is shown and nothing modal covers it.
  bool editor_owns_focus() const;
  // True while the connection dialog, the password prompt, the confirmation card, the host
  // key question or the leave question covers the workspace.
  bool modal() const {
    return dialog_.is_open() || password_prompt_.is_open() || pending_confirmation_.has_value() ||
           session_.host_key_question.has_value() || leave_question_.has_value();
  }

  // ---- Keyboard focus (focus.cpp) -----------------------------------------------------
  const WorkspaceFocus& focus() const { return focus_; }
  // The schema tree's cursor row (the row Up/Down move and Enter browses).
  std::size_t tree_cursor() const { return tree_cursor_; }
  // The focus stops shown now, in reading order (what Tab visits).
  std::vector<WorkspaceFocus> focus_stops() const;
  // Moves the keyboard to `focus` (a stop that is not shown leaves nothing focused).
  void set_focus(WorkspaceFocus focus);

 private:
  // editor_completion.cpp
  wexo_ui::CompletionProposal completion_proposal(std::string_view sql, std::size_t caret) const;
  // frame_sync.cpp
  void apply_worker_replies(std::vector<WorkerReply> replies);
  void follow_document();
  void refresh_resources();
  // workspace_hub.cpp
  void fold_hub();
  static std::function<void()> window_waker(wexo_ui::NativeParent* parent);
  // query_run.cpp
  // Runs `sql`, or parks it for confirmation when it is destructive.
  void request_run_text(std::string sql);
  std::expected<void, std::string> run_on_session(std::string sql);
  void apply_sql_finished(SqlFinished reply);
  // The editor's selection, or the statement around the caret when nothing is selected.
  TextRange caret_statement() const;
  // explain.cpp
  void start_explain(ExplainMode mode, std::string statement);
  // Folds the reply to the explain in flight into the plan view; false for any other reply.
  bool apply_explained(const SqlFinished& reply);
  // "db.query.explain", "db.query.explain-analyze" and the plan view's buttons.
  bool perform_plan_action(std::string_view id);
  // chart_tab.cpp
  void paint_chart_body(wexo_ui::DrawContext& context, const WorkspacePalette& palette);
  // The band's actions ("db.chart.…"); exports ask for a file first.
  bool perform_chart_action(std::string_view id);
  void poll_chart_export();
  // Charts every row of the shown result, streamed through the worker as Export all rows is.
  void chart_all_rows();
  void apply_rows_charted(const RunningRowsExport& finished, RowsExported reply);
  // operations.cpp
  bool is_active(std::string_view connection_id) const;
  std::expected<void, std::string> browse_table(std::string schema, std::string table);
  void dispatch_document_action(const DbAction& action);
  // semantic_actions.cpp
  bool route_semantic_action(std::string_view id, const wexo_ui::SemanticValue& value);
  bool perform_dialog_action(std::string_view id, const wexo_ui::SemanticValue& value);
  // Closes the dialog on Cancel; on Save also saves the profile it describes.
  void finish_dialog(DialogOutcome outcome);
  void select_tab(WorkspaceTab tab);
  // layout.cpp
  double sidebar_target() const;
  void flap_step();
  void run_geometry();
  // Recomputes the chrome metrics; true when they changed.
  bool update_chrome_metrics(const wexo_ui::TextRenderer& text, const wexo_ui::Theme& theme);
  double editor_line_height() const;
  bool sidebar_toggle_visible() const;
  bool sidebar_visible() const;
  // focus.cpp
  void settle_focus();
  void move_focus(bool backwards);
  bool focus_shown(const WorkspaceFocus& focus) const;
  // Keys for the focused control (not the editor): true when one acted.
  bool focused_control_key(const wexo_ui::KeyPress& press);
  bool tree_key(const wexo_ui::KeyPress& press);
  // data_tab.cpp, data_filter.cpp
  // The rows of the whole table (or of its filtered rows), when known.
  std::optional<RowTotal> data_row_total() const;
  // Keeps the grid's view on its rows when the window gains or drops a page, and asks for
  // the next or previous page as the view nears the window's edge.
  void follow_table_window();
  // Selects and reveals the row a go-to asked for, once the window holds it.
  void show_data_row_target();
  bool filter_key(const wexo_ui::KeyPress& press);
  bool press_in_filter(const wexo_ui::PointerPress& press);
  // The band above the Data tab's grid: the caption, the filter's error and its field.
  void paint_data_band(wexo_ui::DrawContext& context, const wexo_ui::Rect& band);
  // table_edits.cpp, table_edits_view.cpp
  // Follows the selected table (changes stay with theirs while pending) and its catalog.
  void follow_edited_table();
  // Lays the pending changes over the window for the grid (data_rows()).
  void refresh_shown_rows();
  // The Data tab's rows as shown: the window with pending values and the new rows after it.
  const QueryResult* data_rows() const;
  CellMark data_cell_mark(std::size_t row, std::size_t column) const;
  std::expected<void, std::string> editable_data_cell(std::size_t row, std::size_t column) const;
  std::expected<void, std::string> set_data_cell(std::size_t row, std::size_t column,
                                                 CellValue value);
  // The active cell as (shown row, column).
  std::optional<GridCell> active_data_cell() const;
  void check_cell_edit();
  void close_cell_edit();
  std::expected<std::vector<EditStatement>, std::string> pending_statements() const;
  void apply_table_edits_applied(TableEditsApplied reply);
  wexo_ui::Rect place_pending_bar(wexo_ui::Rect grid_area);
  void paint_table_edits(wexo_ui::DrawContext& context);
  std::optional<wexo_ui::Rect> data_cell_rect(std::size_t row, std::size_t column) const;
  std::optional<wexo_ui::EventResult> table_edit_event(const wexo_ui::InputEvent& event);
  bool table_edit_shortcut(const wexo_ui::KeyPress& press);
  bool data_edit_key(const wexo_ui::KeyPress& press);
  bool perform_table_edit_action(std::string_view id);
  void append_table_edit_nodes(std::vector<wexo_ui::AccessNode>& panel) const;
  // leave_question.cpp
  void answer_leave_question(LeaveAnswer answer);
  // Goes where the user was going when the leave question was asked.
  void leave_for(LeaveDestination destination);
  std::string leave_question_text() const;
  // The buttons' labels in LeaveAnswer order.
  std::array<std::string_view, 3> leave_labels() const;
  void paint_leave_question(wexo_ui::DrawContext& context);
  wexo_ui::EventResult route_leave_question(const wexo_ui::InputEvent& event);
  bool perform_leave_action(std::string_view id);
  wexo_ui::AccessNode leave_question_accessibility() const;
  // grid_input.cpp
  bool grid_key(const wexo_ui::KeyPress& press);
  bool press_in_grid(const wexo_ui::PointerPress& press);
  // A drag of the grid in progress follows the pointer; true when one is.
  bool drag_grid(wexo_ui::Point at);
  bool perform_grid_action(std::string_view id);
  std::optional<wexo_ui::CursorShape> grid_cursor(wexo_ui::Point point) const;
  // grid_access.cpp: the shown grid as a table, and the caption that describes it.
  std::optional<wexo_ui::AccessNode> grid_accessibility() const;
  std::string grid_caption() const;
  // grid_copy.cpp
  void open_grid_menu(wexo_ui::Point at);
  // "Filter rows where <column> = <value>" (or "IS NULL") for the Data tab's active cell.
  std::optional<std::string> filter_menu_label() const;
  std::optional<wexo_ui::AccessNode> grid_menu_accessibility() const;
  // The quoted, qualified table a SQL INSERT copy targets: the data tab's table, or the one
  // table the query result's statement reads; none otherwise.
  std::optional<std::string> insert_target() const;
  // value_panel.cpp
  wexo_ui::Rect place_value_panel(wexo_ui::Rect grid_rect);
  void paint_value_panel(wexo_ui::DrawContext& context, const WorkspacePalette& palette);
  bool value_panel_event(const wexo_ui::InputEvent& event);
  std::optional<wexo_ui::AccessNode> value_panel_accessibility() const;
  // Puts the value panel's text on the clipboard.
  void copy_shown_value();
  // A decoded picture's panel: between the picture and its hex dump.
  void toggle_value_view();
  void set_tree_cursor(std::size_t row);
  // The confirmation card's input: its buttons, Escape and Control+Enter; the rest is inert.
  wexo_ui::EventResult route_confirmation(const wexo_ui::InputEvent& event);
  // host_key_card.cpp: the "Trust this host?" card. Its input (the buttons, Tab between them,
  // Enter or Space on the focused one, Escape cancels; the rest is inert), its semantic
  // actions, its painting and its accessibility node.
  wexo_ui::EventResult route_host_key_question(const wexo_ui::InputEvent& event);
  bool perform_host_key_action(std::string_view id);
  void answer_host_key(bool trust);
  void paint_host_key_question(wexo_ui::DrawContext& context);
  wexo_ui::AccessNode host_key_accessibility() const;
  // input.cpp
  wexo_ui::EventResult route_event(const wexo_ui::InputEvent& event);
  bool route_shortcut(const wexo_ui::KeyPress& press);
  wexo_ui::EventResult route(const wexo_ui::PointerMove& move);
  wexo_ui::EventResult route(const wexo_ui::KeyPress& press);
  wexo_ui::EventResult route(const wexo_ui::Wheel& wheel);
  wexo_ui::EventResult route(const wexo_ui::PointerPress& press);
  wexo_ui::EventResult route(const wexo_ui::PointerRelease& release);
  bool press_in_sidebar(wexo_ui::Point at);
  bool press_in_query_body(wexo_ui::Point at);
  bool press_in_tree(wexo_ui::Point at);
  wexo_ui::EventResult route_to_editor(const wexo_ui::InputEvent& event);
  // paint_*.cpp
  void paint_tabs(wexo_ui::DrawContext& context, const WorkspacePalette& palette);
  void paint_data_body(wexo_ui::DrawContext& context, const WorkspacePalette& palette);
  void paint_structure_body(wexo_ui::DrawContext& context, const WorkspacePalette& palette);
  void paint_query_body(wexo_ui::DrawContext& context, const WorkspacePalette& palette);
  void paint_sidebar(wexo_ui::DrawContext& context, const WorkspacePalette& palette);
  void paint_sidebar_toggle(wexo_ui::DrawContext& context, const WorkspacePalette& palette);
  void paint_status_pill(wexo_ui::DrawContext& context);
  void paint_confirmation(wexo_ui::DrawContext& context);
  void paint_focus_ring(wexo_ui::DrawContext& context);
  // snippets.cpp
  void toggle_snippets_menu();
  // Loads row `row`'s SQL into the editor as one undoable edit and closes the menu.
  void choose_snippet(std::size_t row);
  void remove_saved_query(const ProfileId& id);
  bool press_in_snippets_menu(wexo_ui::Point at);
  // Arrow keys, Page Up/Down, Home/End, Enter and Delete while the menu is open.
  bool handle_snippets_key(const wexo_ui::KeyPress& press);
  // paint.cpp: Up/Down, Page Up/Down, Home/End scroll the structure tab.
  bool handle_structure_key(const wexo_ui::KeyPress& press);
  // "db.query.snippets", "db.query.save", "db.snippet:{row}", "db.saved-query.remove:{id}".
  bool perform_snippets_action(std::string_view id);
  // csv_export.cpp
  std::expected<void, std::string> begin_csv_export();
  void poll_csv_export();
  // export_all.cpp
  std::expected<void, std::string> begin_all_rows_export();
  void start_rows_export(const std::filesystem::path& path, AllRowsSource source,
                         std::vector<std::string> columns, std::vector<ResultRow> loaded_rows);
  // Sends the ExportRows for `running` (a file's or a chart's, its progress made), with its ids.
  void send_rows_export(AllRowsSource source, RunningRowsExport running);
  // The statement of the query result to run again for every row, or why it is not.
  std::expected<AllRowsSource, std::string> rerun_source() const;
  void show_export_progress();
  // Stops the running export; false when none runs.
  bool cancel_rows_export();
  void apply_rows_exported(RowsExported reply);
  // export_progress_card.cpp
  void paint_export_progress(wexo_ui::DrawContext& context, const WorkspacePalette& palette);
  // A press on the card (its Cancel button cancels); false outside it.
  bool press_in_export_progress(wexo_ui::Point at);
  std::optional<wexo_ui::AccessNode> export_progress_accessibility() const;
  // query_height.cpp
  void apply_height_commands();
  std::optional<wexo_ui::AccessNode> resize_menu_accessibility() const;
  // accessibility.cpp
  std::vector<wexo_ui::AccessNode> connection_nodes() const;
  std::vector<wexo_ui::AccessNode> schema_nodes() const;
  wexo_ui::AccessNode confirmation_accessibility() const;
  wexo_ui::AccessNode editor_accessibility() const;
  // own_workspace.cpp
  std::vector<ConnectionProfile> listed_profiles() const;
  // Selects the remembered connection, connecting a SQLite file; connects the sample and
  // runs its query when it was the last one or the only one. True when the sample query ran.
  bool open_last_connection();
  void remember_active_connection();
  // passwords.cpp
  // Folds the keyring's answers: a password read for the profile waiting for it connects it
  // (none, or no answer in time, opens the prompt); a failed store or erasure is shown.
  void fold_keyring();
  void ask_password(const ConnectionProfile& profile);
  // Cancel closes the prompt; Connect keeps the password for the session, remembers it in
  // the keyring when ticked (unticked removes one remembered before) and connects.
  void finish_password_prompt(DialogOutcome outcome);
  // A profile's password is no longer wanted anywhere: removed from the keyring too.
  void forget_password(const ProfileId& profile);
  // A connect that failed with a password from the keyring: that password may be out of
  // date, so the next connect asks (with the box ticked) instead of trying it again.
  void distrust_keyring_password(const ConnectionFailed& reply);
  // ssh_secrets.cpp: the tunnel's key file from the installation's memory, and its secret
  // from the keyring, before the password. True when the connect waits for the keyring.
  bool look_up_ssh_secret(const ConnectionProfile& profile);
  // The keyring's answer about an SSH secret: kept for the session, then the connect goes on.
  void fold_ssh_secret(KeyringRead read);
  // After a dialog's Save: the key file kept on this machine, the secret in the keyring when
  // `remember` (a secret kept before and no longer wanted is deleted).
  void keep_ssh_choices(const ConnectionProfile& profile, bool remember);
  // A removed profile's SSH secret and key file are no longer kept anywhere.
  void forget_ssh(const ProfileId& profile);
  // app_state.cpp
  void toggle_sidebar();
  void close_sidebar_when_narrow();
  bool is_narrow() const { return layout_width_ < kWideWindowWidth; }
  void replace_editor_text(std::string_view text);
  // Expands the table's schema and scrolls the tree so the table's row is in view.
  void reveal_in_tree(std::string_view schema, std::string_view table);

  DbSession session_;
  QueryEditorChild editor_;
  ConnectionDialog dialog_;
  PasswordPrompt password_prompt_;
  std::unique_ptr<PasswordKeyring> keyring_;
  // The profile whose secret the keyring is being asked for (its SSH secret first, then its
  // password), and when to stop waiting and go on without it.
  struct KeyringLookup {
    ProfileId profile;
    Clock::time_point give_up_at;
    SecretKind kind = SecretKind::Password;
  };
  std::optional<KeyringLookup> keyring_lookup_;
  // Profiles whose password this run read from the keyring or stored there.
  std::set<ProfileId> in_keyring_;
  // Profiles whose password from the keyring failed to connect: asked for, not read again.
  std::set<ProfileId> distrusted_;
  // Profiles whose SSH secret this run read from the keyring or stored there, and those whose
  // keyring lookup for it has answered (or given up) this run.
  std::set<ProfileId> ssh_in_keyring_;
  std::set<ProfileId> ssh_secret_looked_up_;
  // The installation's memory of each profile's SSH key file (plain start only).
  std::optional<SshKeyFiles> ssh_key_files_;

  wexo_ui::EmptyState empty_state_;
  SchemaTreeState tree_;
  StructureView structure_view_;
  GridState query_grid_;
  GridState data_grid_;
  QueryHeight query_height_;
  QueryDivider divider_;
  wexo_ui::ContextMenu resize_menu_{"db.query-resize-menu"};
  std::optional<std::size_t> pending_menu_command_;
  // A divider drag in progress: where the pointer started and the editor height then.
  struct DividerDrag {
    double start_y = 0.0;
    double start_height = 0.0;
  };
  std::optional<DividerDrag> drag_;
  GridPointer grid_pointer_;
  wexo_ui::ContextMenu grid_menu_{"db.grid-menu"};
  std::vector<std::string_view> grid_menu_actions_;  // each item's semantic action
  bool value_panel_open_ = false;
  ValuePanelView value_panel_;
  wexo_ui::TextInput filter_input_ = wexo_ui::TextInput::local().with_id("db.data.filter");
  TableEditing table_editing_;
  std::optional<LeaveQuestion> leave_question_;
  // Where to go once the pending changes are saved (the leave question's Apply).
  std::optional<LeaveDestination> after_apply_;
  bool close_wanted_ = false;  // the window is to close (take_close_request)
  // The row (from 0) a go-to shows once the window holds it.
  std::optional<std::uint64_t> data_row_target_;
  // The Data tab's window as the grid last followed it.
  std::uint64_t followed_rows_generation_ = 0;
  std::uint64_t followed_window_offset_ = 0;

  WorkspaceFocus focus_;
  std::size_t tree_cursor_ = 0;
  // The accessibility id of the cursor row ("db.schema:…", or "db.table:…" for a table and
  // its columns), so the tree's nodes show the keyboard's place.
  std::string tree_cursor_id_;
  bool open_dialog_requested_ = false;
  std::optional<std::string> pending_confirmation_;
  // The parked statement was asked for by Explain analyze: confirming asks for its plan.
  bool pending_explain_ = false;
  // The explain in flight: its reply goes to the plan view, not the grid.
  struct ExplainRequest {
    std::uint64_t query_id = 0;
    ExplainMode mode = ExplainMode::Plan;
    Engine engine = Engine::Sqlite;
    std::string statement;
  };
  std::optional<ExplainRequest> explain_request_;
  PlanView plan_view_;
  ChartView chart_view_;
  // The Data tab was painted more recently than the query tab: the chart draws its page.
  bool chart_of_data_ = false;
  // The file picker asked for a chart export's path.
  struct ChartExport {
    wexo_ui::PickHandle pick;
    bool svg = false;
  };
  std::optional<ChartExport> chart_export_;
  bool chart_theme_dark_ = false;  // the theme the chart was last painted in
  // The demonstration's query when it is not the sample's: the first frame's editor text.
  std::string started_query_;
  bool host_key_trust_focused_ = false;  // the card's focus: Cancel unless Tab moved it
  std::optional<ProfileId> pending_connection_selection_;
  std::optional<PendingTypedOperation> pending_typed_operation_;
  // The command-search action the host is asked to open (take_palette_request).
  std::optional<wexo_actions::door::ActionAddress> palette_request_;
  HubSharing hub_;
  std::optional<HubAddress> hub_to_join_;
  std::filesystem::path workspace_folder_;
  std::function<void()> wake_window_;
  // The result copied when an export was requested, and the picker asked for its file.
  struct CsvExport {
    std::vector<std::string> columns;
    std::vector<ResultRow> rows;
    wexo_ui::PickHandle pick;
    std::optional<AllRowsSource> all_rows;  // run again for every row once a path is picked
    std::string loaded_only_reason;  // why a truncated result writes only its loaded rows
  };
  std::optional<CsvExport> csv_export_;
  std::optional<RunningRowsExport> rows_export_;

  bool first_frame_done_ = false;
  bool fixture_mode_ = false;
  // The plain start's built-in sample (never in the shared document) and the installation's
  // memory of the last active connection, with what it holds now.
  std::optional<ConnectionProfile> installation_sample_;
  std::optional<LastConnectionMemory> last_connection_;
  std::string remembered_connection_;
  bool status_demonstration_ = false;
  SidebarState sidebar_;
  wexo_ui::FlapState flap_{1.0};
  double layout_width_ = 1280.0;
  SnippetsMenu snippets_menu_;
  bool run_hovered_ = false;
  Clock::time_point animation_clock_;
  wexo_ui::StatusBubble status_bubble_;
  std::string last_pill_text_;

  // Layout and paint state.
  LayoutCache layout_;
  // What this paint shortened outside the tree and the structure view (captions, menu rows).
  ShortenedTexts shortened_;
  std::optional<wexo_ui::NodeId> empty_state_node_;
  // The editor's content height the last geometry used.
  double laid_out_editor_content_ = -1.0;
  bool layout_dirty_ = true;
  // The structure the last layout was built for: the number of profiles (the empty state,
  // and where the schema tree starts below their rows), menu open, tab.
  struct LayoutShape {
    std::size_t profiles = 0;
    bool menu_open = false;
    WorkspaceTab tab = WorkspaceTab::Query;
    friend bool operator==(const LayoutShape&, const LayoutShape&) = default;
  };
  std::optional<LayoutShape> built_shape_;
  std::uint64_t measured_result_generation_ = 0;
  std::uint64_t measured_page_generation_ = 0;
  std::uint64_t measured_rows_generation_ = 0;

  // The published resources and the search index, shared with the search provider.
  std::shared_ptr<ActionResourceState> action_resources_ = std::make_shared<ActionResourceState>();

  // The shared document and the action road; the workspace's own until the framework's are
  // attached.
  crdt::Document own_document_;
  // Every problem found in the workspace's files since the program started, oldest first.
  std::vector<std::string> workspace_problems_;
  crdt::Document* document_ = &own_document_;
  wexo_actions::ActionRegistry own_registry_;
  std::unique_ptr<wexo_actions::ActionHost> action_host_;
};

}  // namespace db_client
