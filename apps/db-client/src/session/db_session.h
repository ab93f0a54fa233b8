// DbSession: the database-facing half of the workspace state -- the connection profiles, the
// active profile and its live connection's catalog, the selected table and its page, the
// running query, the status, and the worker endpoint -- with the operations that connect,
// follow the profile list, select tables, and fold the worker's connection and page replies.
//
// Connection state machine (per workspace):
//   not connected --connect()--> connecting (status working "Connecting to …")
//   connecting --ConnectionOpened accepted--> connected (`connected`, profile `connected`)
//   connecting --ConnectionFailed accepted--> not connected (status error)
//   any --connect() or a profile sync that loses the active profile--> not connected
//   connected --a statement or table page lost the connection--> not connected
// A reply is accepted only when it names the active profile (and, for a table page, the
// selected table and page offset); any other reply is dropped without effect.
//
// The catalog arrives in steps, each numbered by the worker's catalog id: ConnectionOpened
// and CatalogLoaded Structure bring a structure without row counts (a reloaded structure
// keeps the counts shown until its own arrive), CatalogLoaded RowCounts brings the counts. A
// catalog step is folded only while connected to the profile it names, and never over a
// newer catalog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/catalog.h"
#include "model/connection_profile.h"
#include "model/query_result.h"
#include "model/transaction_state.h"
#include "session/status.h"
#include "worker/worker_handle.h"
#include "worker/worker_protocol.h"

namespace db_client {

inline constexpr std::uint64_t kTablePageSize = 100;  // rows of the data tab
// Pages the Data tab keeps in memory at most: scrolling on loads the next page and lets the
// farthest one go.
inline constexpr std::uint64_t kTableWindowPages = 5;
inline constexpr std::size_t kMaxRecentQueries = 20;

// Identity of one run: the profile it runs on and its query id.
struct QueryRef {
  ProfileId connection_id;
  std::uint64_t query_id = 0;
  friend bool operator==(const QueryRef&, const QueryRef&) = default;
};

// One entry of the recent-queries list.
struct RecentQuery {
  std::string sql;
  std::string summary;  // the status text its result produced
  ProfileId connection_id;
  std::uint64_t result_generation = 0;
  friend bool operator==(const RecentQuery&, const RecentQuery&) = default;
};

struct TableRef {
  std::string schema;
  std::string table;
  friend bool operator==(const TableRef&, const TableRef&) = default;
};

// What this machine keeps of a profile's SSH tunnel, in memory only, never in the shared
// document: the key file path, the key's passphrase or the password, and the fingerprint of
// the host key the user chose to trust.
struct SshLocal {
  std::string key_file;
  std::string secret;
  std::string trusted_fingerprint;
};

// The question "Trust this host?" about an SSH server's key not in known_hosts yet, asked
// for the profile whose connect it stopped.
struct HostKeyQuestion {
  ProfileId profile_id;
  UnknownHostKey key;
};

enum class WorkspaceTab : std::uint8_t { Query = 0, Data = 1, Structure = 2, Chart = 3 };

// Where a requested page goes: it replaces the window, or joins it after its last row or
// before its first.
enum class PagePlacement : std::uint8_t { Replace, After, Before };

// The page request in flight (at most one): only its reply is folded.
struct PageRequest {
  std::uint64_t id = 0;
  std::uint64_t offset = 0;  // rows
  PagePlacement placement = PagePlacement::Replace;
  bool filtered = false;  // sent with a filter: its failure is the filter's error
};

// A header click on the Data tab: another column orders ascending, the ordering column's
// second click descending, its third back to the table's own order (none).
std::optional<TableOrder> next_table_order(const std::optional<TableOrder>& current,
                                           std::string_view column);

// Used on the UI thread only. `active_profile` is meaningful only below profiles.size(); an
// index out of range means that no profile is active.
struct DbSession {
  // Starts the worker thread; no profiles, idle, not connected.
  DbSession();

  std::optional<QueryRef> running_query;
  std::optional<QueryRef> cancel_request;  // the running query, or one that just finished
  std::optional<QueryResult> query_result;
  std::optional<QueryResult> table_page;
  WorkerHandle worker;
  Status status;
  std::vector<ConnectionProfile> profiles;  // display order
  Catalog catalog;                          // empty while nothing is connected
  std::vector<RecentQuery> recent_queries;  // at most kMaxRecentQueries, oldest first
  // The SQL of each statement sent on the current connection whose reply is still to come,
  // by query id; its reply takes it for the history entry.
  std::unordered_map<std::uint64_t, std::string> sent_sql;
  std::optional<TableRef> selected_table;
  // Set while the Data tab's edits are pending or being saved, and until the catalog reload
  // after they were saved: a catalog install that still lists the selected table keeps it
  // selected with its page, order and filter.
  bool hold_selected_table = false;
  // The Data tab's window: table_page holds consecutive pages (at most kTableWindowPages) of
  // the selected table's rows matching table_filter in table_order, the first at row
  // page_offset; table_page_generation changes when the window is replaced,
  // table_rows_generation whenever its rows change (a page joined at either end too).
  // The server-side order of the selected table's pages; none: the table's own order.
  std::optional<TableOrder> table_order;
  std::string table_filter;                 // the condition the rows match; empty: every row
  std::optional<std::string> filter_error;  // why the server (or the check) refused it
  std::optional<std::uint64_t> filtered_row_count;  // rows matching table_filter, once counted
  bool table_end_reached = false;  // no row follows the window
  std::optional<PageRequest> page_request;
  std::uint64_t count_request_id = 0;  // the count whose answer is wanted; 0 none
  std::uint64_t last_table_request_id = 0;
  std::uint64_t table_rows_generation = 0;
  std::unordered_map<ProfileId, std::string> remembered_passwords;  // memory only
  std::unordered_map<ProfileId, SshLocal> ssh_local;                // memory only
  // Set by a connect that stopped at an unknown SSH host key; cleared by the next connect.
  std::optional<HostKeyQuestion> host_key_question;
  std::size_t active_profile = 0;
  std::uint64_t page_offset = 0;  // rows; a multiple of page_size
  std::uint64_t page_size = kTablePageSize;
  std::uint64_t result_generation = 0;
  std::uint64_t table_page_generation = 0;
  std::uint64_t last_query_id = 0;  // the first query gets 1
  // last_query_id when the latest connect was sent: a statement's reply with an id up to it
  // belongs to an older connection and is dropped.
  std::uint64_t connect_query_floor = 0;
  // Replies still owed to the user's own requests (connects, statements, table pages); the
  // catalog's later steps are never counted, so they never make the workspace busy.
  std::uint64_t user_replies_owed = 0;
  std::uint64_t catalog_id = 0;     // the worker's id of the catalog shown; 0 none
  bool connected = false;
  // The live connection's transaction state after the user's last statement; Idle while
  // nothing is connected.
  TransactionState transaction = TransactionState::Idle;
  bool encrypted = false;  // the live connection runs over TLS (the padlock)
  WorkspaceTab selected_tab = WorkspaceTab::Query;

  // The active profile, or nullptr when the index is out of range.
  const ConnectionProfile* active() const;
  ConnectionProfile* active();

  // The active profile with its remembered password (and its tunnel's SshLocal) filled in:
  // what connect() sends.
  std::optional<ConnectionProfile> profile_to_connect() const;

  // Cancels the statement or table page the worker is executing (its connection is about to
  // be replaced), drops the live state (running query, cancel request, result, page, catalog,
  // selection, transaction state, every profile's `connected`), sets the status to working
  // "Connecting to <name>…" and sends OpenConnection. With no active profile it only marks the
  // workspace not connected with an empty catalog.
  void connect();
  // What connect() does before it sends: the live state is dropped and the worker's current
  // request cancelled, so nothing of the old connection shows while the active profile waits
  // (for its password). Nothing is sent; the status is left as it is.
  void drop_connection();

  // True while a connect, a statement or a table page of the user's is still to answer.
  bool busy() const { return user_replies_owed > 0 && worker.outstanding() > 0; }
  // Counts `reply` against user_replies_owed when it answers one of the user's requests.
  void note_reply(const WorkerReply& reply);
  // Sends ExecuteSql for (sql, profile, query id), keeping the SQL under its query id.
  void execute_sql(std::string sql, const ProfileId& profile_id, std::uint64_t query_id);

  // Orders the selected table's pages by `column` (next_table_order) and loads its first
  // page in that order.
  void order_table_by(std::string_view column);
  // Applies `condition` (blanks around it dropped; empty: no filter) to the selected table:
  // loads its first matching page and, with a condition, counts the matching rows.
  void filter_table(std::string_view condition);
  // Selects the table, resets the page offset to 0, the order and the filter, and loads its
  // first page.
  void select_table(std::string schema, std::string table);
  // Selects the first table of that name, schemas and tables in catalog order; else nothing.
  void select_table_by_name(std::string_view table);
  // Replaces the window with the page at page_offset of the selected table when a table is
  // selected and a profile is active; otherwise nothing. A page still in flight is no
  // longer wanted.
  void load_table_page();
  // Loads the page that holds row `row` (0-based) as the window.
  void go_to_table_row(std::uint64_t row);
  // Asks for the page after the window's last row (none after the end) or before its first
  // (none before row 0); nothing while a page request is in flight. True when one was sent.
  bool extend_table_window(PagePlacement side);
  // The selected table's rows as the Data tab reads them: its filter, its order and the
  // primary key from the catalog to break ties; none without a selected table.
  std::optional<TableQuery> table_query() const;

  // Replaces the catalog; the selection becomes the first table (not view) of the first
  // schema, or none, unless the selection is held and the catalog still lists it.
  void install_catalog(Catalog new_catalog);

  // Replaces the profiles (which carry no passwords) with `new_profiles`, filling in the
  // remembered passwords. The active profile stays active by id and keeps its `connected`
  // from the workspace; when it is gone, index 0 becomes active, not connected, without
  // result, page or catalog. Nothing is sent.
  void sync_profiles(std::vector<ConnectionProfile> new_profiles);

  // Keeps `password` for the profile in memory; an empty password forgets it.
  void remember_password(const ProfileId& profile_id, std::string password);

  // Keeps the tunnel's key file path and secret for the profile in memory (ssh_local).
  void remember_ssh(const ProfileId& profile_id, std::string key_file, std::string secret);
  // "Trust this host?" answered yes: the key shown (that fingerprint only) is trusted for the
  // active profile and it connects again, which adds the key to known_hosts. False, with
  // nothing done, when no question is open for the active profile.
  bool trust_host_key();
  // Answered no: the question goes; the error status stays.
  void decline_host_key() { host_key_question.reset(); }

  // Folding of the worker's replies (see the state machine above).
  void apply_connection_opened(ConnectionOpened reply);
  void apply_connection_failed(ConnectionFailed reply);
  void apply_table_page_loaded(TablePageLoaded reply);
  void apply_table_rows_counted(TableRowsCounted reply);
  void apply_catalog_loaded(CatalogLoaded reply);
  // The connection state a statement's reply reports, when it names the active profile: its
  // transaction state, or a lost connection, which marks the workspace and the profile not
  // connected (the reply's failure text tells how to reconnect). The rest of SqlFinished is
  // folded by the query run.
  void apply_statement_state(const SqlFinished& reply);

 private:
  bool is_active(const ProfileId& profile_id) const;
  // Copies the profile's SshLocal into its tunnel settings, when it has a tunnel.
  void fill_ssh_local(ConnectionProfile& profile) const;
  // Nothing is live any more: not connected, no transaction, no padlock.
  void mark_disconnected();
  // The selected table is shown in its own order, unfiltered, from its first row.
  void reset_table_view();
  // Sends FetchTablePage for `offset` to go to `placement`, remembered as page_request.
  void request_table_page(std::uint64_t offset, PagePlacement placement);
  // Joins or installs the rows of the page `request` asked for.
  void place_table_page(const PageRequest& request, QueryResult page);
};

}  // namespace db_client
