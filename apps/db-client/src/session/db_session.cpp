/*
 * Keeps the client's connection state: the profiles with the active one's index, remembered
 * passwords, the catalog, the selected table with its order, filter and page window, and the
 * worker that runs every database request. Actions send requests to the worker, tagging page and
 * count requests with ids from one shared counter and bumping the count of replies owed. The apply
 * functions take the worker's replies and drop any that name a profile other than the active one,
 * or a request id that is no longer current, before changing state. install_catalog is the one
 * path that swaps the catalog and decides whether the selection survives.
 */
#include "session/db_session.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

#include "model/row_identity.h"

namespace db_client {

DbSession::DbSession() : worker(WorkerHandle::spawn()) {}

const ConnectionProfile* DbSession::active() const {
  // An index past the end, including any index into an empty list, means there is no active
  // profile.
  return active_profile < profiles.size() ? &profiles[active_profile] : nullptr;
}

ConnectionProfile* DbSession::active() {
  return active_profile < profiles.size() ? &profiles[active_profile] : nullptr;
}

bool DbSession::is_active(const ProfileId& profile_id) const {
  const ConnectionProfile* profile = active();
  return profile != nullptr && profile->id == profile_id;
}

std::optional<ConnectionProfile> DbSession::profile_to_connect() const {
  const ConnectionProfile* profile = active();
  if (profile == nullptr) {
    return std::nullopt;
  }
  // The session's own profile is left as it is; only the copy that is sent gets the remembered
  // password.
  ConnectionProfile copy = *profile;
  if (const auto remembered = remembered_passwords.find(copy.id);
      remembered != remembered_passwords.end()) {
    copy.password = remembered->second;
  }
  fill_ssh_local(copy);
  return copy;
}

void DbSession::drop_connection() {
  // A statement still running on the connection being replaced would hold the new connect
  // up until it ended; what it would have done is no longer wanted.
  worker.cancel_current();
  // The steps up to install_catalog run even with no active profile, so the tree and selection are
  // emptied in every case.
  host_key_question.reset();
  mark_disconnected();
  install_catalog(Catalog{});
  if (active() == nullptr) {
    return;
  }
  // The worker's connection is about to be replaced: no profile is live now.
  for (ConnectionProfile& entry : profiles) {
    entry.connected = false;
  }
  running_query.reset();
  cancel_request.reset();
  query_result.reset();
  table_page.reset();
  page_request.reset();
  count_request_id = 0;
  sent_sql.clear();
  // Records the last query id as it stood at this drop.
  connect_query_floor = last_query_id;
}

void DbSession::connect() {
  // Taken before drop_connection, which clears every profile's connected flag. With no active
  // profile the old connection is still dropped, and nothing is sent.
  std::optional<ConnectionProfile> profile = profile_to_connect();
  drop_connection();
  if (!profile) {
    return;
  }
  status = StatusWorking{"Connecting to " + profile->name + "…"};
  ++user_replies_owed;
  worker.send(OpenConnection{std::move(*profile)});
}

void DbSession::note_reply(const WorkerReply& reply) {
  // Only these reply kinds pay off a request counted as owed; any other reply kind leaves the
  // count alone.
  const bool answers_user = std::holds_alternative<ConnectionOpened>(reply) ||
                            std::holds_alternative<ConnectionFailed>(reply) ||
                            std::holds_alternative<SqlFinished>(reply) ||
                            std::holds_alternative<TablePageLoaded>(reply) ||
                            std::holds_alternative<TableRowsCounted>(reply) ||
                            std::holds_alternative<RowsExported>(reply) ||
                            std::holds_alternative<TableEditsApplied>(reply);
  // The guard keeps an unmatched reply from wrapping the unsigned count below zero.
  if (answers_user && user_replies_owed > 0) {
    --user_replies_owed;
  }
}

void DbSession::execute_sql(std::string sql, const ProfileId& profile_id, std::uint64_t query_id) {
  // A reused query id replaces the SQL stored under it.
  sent_sql.insert_or_assign(query_id, sql);
  ++user_replies_owed;
  worker.send(ExecuteSql{std::move(sql), profile_id, query_id});
}

std::optional<TableOrder> next_table_order(const std::optional<TableOrder>& current,
                                           std::string_view column) {
  // Clicking cycles through three states. Example: no order, then "id" ascending, then "id"
  // descending, then no order; clicking a different column always starts again at ascending.
  if (!current || current->column != column) {
    return TableOrder{std::string(column), false};
  }
  if (!current->descending) {
    return TableOrder{std::string(column), true};
  }
  return std::nullopt;
}

void DbSession::order_table_by(std::string_view column) {
  table_order = next_table_order(table_order, column);
  page_offset = 0;
  load_table_page();
}

void DbSession::filter_table(std::string_view condition) {
  const std::string_view blanks = " \t\r\n";
  const std::size_t first = condition.find_first_not_of(blanks);
  // Blanks are trimmed from both ends. Example: "  age > 3\n" gives first 2 and last 8, so
  // substr(2, 7) gives "age > 3"; all blanks gives an empty filter.
  table_filter = first == std::string_view::npos
                     ? std::string()
                     : std::string(condition.substr(first, condition.find_last_not_of(blanks) + 1 - first));
  filter_error.reset();
  filtered_row_count.reset();
  // Zeroing the id makes any count still in flight for the old filter fail the id check in
  // apply_table_rows_counted.
  count_request_id = 0;
  page_offset = 0;
  load_table_page();
  const ConnectionProfile* profile = active();
  std::optional<TableQuery> query = table_query();
  if (table_filter.empty() || !query || profile == nullptr) {
    return;
  }
  // Drawn from the same counter as page requests, so a count id never equals a page id.
  count_request_id = ++last_table_request_id;
  ++user_replies_owed;
  worker.send(CountTableRows{std::move(*query), profile->id, count_request_id});
}

void DbSession::select_table(std::string schema, std::string table) {
  selected_table = TableRef{std::move(schema), std::move(table)};
  reset_table_view();
  load_table_page();
}

void DbSession::select_table_by_name(std::string_view table) {
  const std::optional<RelationRef> found = find_relation_by_name(catalog, table);
  // A name with no match leaves the selection and the table view untouched.
  if (found) {
    select_table(found->schema->name, found->relation->name);
  }
}

void DbSession::reset_table_view() {
  table_order.reset();
  table_filter.clear();
  filter_error.reset();
  filtered_row_count.reset();
  count_request_id = 0;
  page_offset = 0;
}

std::optional<TableQuery> DbSession::table_query() const {
  if (!selected_table) {
    return std::nullopt;
  }
  // A relation missing from the catalog still gives a query, just one with no key columns.
  TableQuery query{selected_table->schema, selected_table->table, table_order, table_filter, {}};
  if (const CatalogRelation* relation =
          find_relation(catalog, selected_table->schema, selected_table->table)) {
    for (const CatalogColumn& column : relation->columns) {
      if (column.primary_key) {
        query.key_columns.push_back(column.name);
      }
    }
    // A SQLite table found by its rowid: its pages carry it (for editing) and follow it.
    if (const ConnectionProfile* profile = active()) {
      const auto identity = row_identity(*relation, profile->engine);
      // For a rowid table the rowid identity replaces the primary-key columns gathered above.
      if (identity && identity->sqlite_rowid) {
        query.row_id = true;
        query.key_columns = identity->columns;
      }
    }
  }
  return query;
}

void DbSession::load_table_page() { request_table_page(page_offset, PagePlacement::Replace); }

void DbSession::go_to_table_row(std::uint64_t row) {
  // Snaps to the start of the page holding `row`. Example: page size 100 and row 250 give offset
  // 200. A page size of 0 is treated as 1 so the remainder never divides by zero.
  page_offset = row - row % std::max<std::uint64_t>(page_size, 1);
  load_table_page();
}

bool DbSession::extend_table_window(PagePlacement side) {
  // Only one page request may be in flight at a time, and there must already be a window to
  // extend.
  if (page_request || !table_page) {
    return false;
  }
  if (side == PagePlacement::After) {
    if (table_end_reached) {
      return false;
    }
    request_table_page(page_offset + table_page->rows.size(), side);
  } else {
    if (page_offset == 0) {
      return false;
    }
    // Example: offset 50 with page size 100 asks for offset 0, one page ending at the window's
    // start.
    request_table_page(page_offset - std::min(page_offset, page_size), side);
  }
  // page_request was empty on entry, so having a value now means a request actually went out.
  return page_request.has_value();
}

void DbSession::request_table_page(std::uint64_t offset, PagePlacement placement) {
  const ConnectionProfile* profile = active();
  std::optional<TableQuery> query = table_query();
  if (!query || profile == nullptr) {
    return;
  }
  // Replacing page_request makes any earlier request's reply fail the id check in
  // apply_table_page_loaded. The filtered flag records whether a filter was active when this was
  // sent.
  page_request = PageRequest{++last_table_request_id, offset, placement, !table_filter.empty()};
  ++user_replies_owed;
  worker.send(FetchTablePage{std::move(*query), profile->id, page_size, offset, page_request->id});
}

void DbSession::install_catalog(Catalog new_catalog) {
  catalog = std::move(new_catalog);
  // With hold set, a selection that still exists in the new catalog keeps its order, filter and
  // offset.
  if (hold_selected_table && selected_table &&
      find_relation(catalog, selected_table->schema, selected_table->table) != nullptr) {
    return;
  }
  reset_table_view();
  const std::optional<RelationRef> first = first_table(catalog);
  if (first) {
    // Otherwise the view is reset and the first table of the new catalog, if any, is selected.
    selected_table = TableRef{first->schema->name, first->relation->name};
  } else {
    selected_table.reset();
  }
}

void DbSession::sync_profiles(std::vector<ConnectionProfile> new_profiles) {
  for (ConnectionProfile& profile : new_profiles) {
    if (const auto remembered = remembered_passwords.find(profile.id);
        remembered != remembered_passwords.end()) {
      profile.password = remembered->second;
    }
  }
  std::optional<ProfileId> active_id;
  // The active profile is found again by id, since its index in the new list may differ.
  if (const ConnectionProfile* profile = active()) {
    active_id = profile->id;
  }
  profiles = std::move(new_profiles);
  if (active_id) {
    for (std::size_t index = 0; index < profiles.size(); ++index) {
      if (profiles[index].id == *active_id) {
        // The document never says whether a profile is connected; only the active one can be.
        active_profile = index;
        // Copies the session's connected flag onto the matching profile.
        profiles[index].connected = connected;
        return;
      }
    }
  }
  // The active profile is gone: its connection stays open in the worker until the next
  // connect, but nothing of it is shown any more.
  active_profile = 0;
  mark_disconnected();
  query_result.reset();
  table_page.reset();
  install_catalog(Catalog{});
}

void DbSession::remember_password(const ProfileId& profile_id, std::string password) {
  // An empty password forgets the entry rather than storing an empty one.
  if (password.empty()) {
    remembered_passwords.erase(profile_id);
  } else {
    remembered_passwords.insert_or_assign(profile_id, std::move(password));
  }
}

void DbSession::apply_connection_opened(ConnectionOpened reply) {
  // Replies for a profile that is no longer active are dropped, so a switch during a connect shows
  // nothing of the old one.
  if (!is_active(reply.profile_id)) {
    return;
  }
  ConnectionProfile& profile = *active();
  connected = true;
  encrypted = reply.encrypted;
  profile.connected = true;
  install_catalog(std::move(reply.catalog));
  // Set after install_catalog, so later catalog loads are compared against this id.
  catalog_id = reply.catalog_id;
  if (profile.is_sample) {
    status = StatusIdle{};
  } else {
    status = StatusInformation{"Connected to " + reply.profile_name};
  }
}

void DbSession::apply_connection_failed(ConnectionFailed reply) {
  if (!is_active(reply.profile_id)) {
    return;
  }
  mark_disconnected();
  active()->connected = false;
  install_catalog(Catalog{});
  // The host-key question is only raised when the failure carries the unknown key.
  if (reply.unknown_host_key) {
    host_key_question = HostKeyQuestion{reply.profile_id, std::move(*reply.unknown_host_key)};
  }
  status = StatusError{std::move(reply.error)};
}

void DbSession::apply_table_page_loaded(TablePageLoaded reply) {
  // A page is used only when it answers the current request for the table still selected on the
  // active profile; anything else is stale.
  if (!is_active(reply.connection_id) || !page_request || reply.request_id != page_request->id ||
      !selected_table || selected_table->schema != reply.schema ||
      selected_table->table != reply.table) {
    return;
  }
  const PageRequest request = *page_request;
  // Cleared before placing, so the window can be extended again as soon as this reply is handled.
  page_request.reset();
  // A lost connection still lets the page that did arrive be placed.
  if (reply.connection_lost) {
    mark_disconnected();
    active()->connected = false;
  }
  if (reply.outcome) {
    place_table_page(request, std::move(*reply.outcome));
    return;
  }
  // Only a filtered Replace load treats the error as a refused filter; any other failure goes to
  // the status bar and the window stays as it was.
  if (!request.filtered || request.placement != PagePlacement::Replace) {
    status = StatusError{std::move(reply.outcome.error())};
    return;
  }
  // The filter is refused: no row matches what the field says, and the error stands beside it.
  filter_error = std::move(reply.outcome.error());
  QueryResult empty;
  // The previous page's columns are kept so the grid keeps its header while showing no rows.
  if (table_page) {
    empty.columns = table_page->columns;
    empty.returned_rows = true;
  }
  place_table_page(request, std::move(empty));
}

void DbSession::place_table_page(const PageRequest& request, QueryResult page) {
  const bool short_page = page.rows.size() < page_size;
  // Pages only join when the column lists match. Otherwise, or for Replace, the page replaces the
  // window and resets the offset and the end flag.
  const bool joins = request.placement != PagePlacement::Replace && table_page &&
                     table_page->columns == page.columns;
  // table_rows_generation rises on every placement, but table_page_generation only when the window
  // is replaced.
  ++table_rows_generation;
  if (!joins) {
    table_end_reached = short_page;
    page_offset = request.offset;
    table_page = std::move(page);
    ++table_page_generation;
    return;
  }
  std::vector<ResultRow>& rows = table_page->rows;
  const std::size_t most = static_cast<std::size_t>(kTableWindowPages * page_size);
  if (request.placement == PagePlacement::After) {
    table_end_reached = short_page;
    rows.insert(rows.end(), std::make_move_iterator(page.rows.begin()),
                std::make_move_iterator(page.rows.end()));
    if (rows.size() > most) {
      // Whole pages go, so the window starts on a page boundary.
      const std::size_t size = static_cast<std::size_t>(page_size);
      // Rounds the excess up to whole pages. Example: page size 100 and a window cap of 300 with
      // 350 rows drop (50 + 99) / 100 * 100 = 100 rows, and the offset moves on by 100.
      const std::size_t dropped = (rows.size() - most + size - 1) / size * size;
      rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(dropped));
      page_offset += dropped;
    }
    return;
  }
  rows.insert(rows.begin(), std::make_move_iterator(page.rows.begin()),
              std::make_move_iterator(page.rows.end()));
  page_offset = request.offset;
  if (rows.size() > most) {
    // Rows cut from the tail lie past the window, so the end of the table is no longer in view.
    rows.resize(most);
    table_end_reached = false;
  }
}

void DbSession::apply_table_rows_counted(TableRowsCounted reply) {
  if (!is_active(reply.connection_id) || reply.request_id != count_request_id) {
    return;
  }
  // Zeroed so a repeated reply with this id is ignored.
  count_request_id = 0;
  if (reply.connection_lost) {
    mark_disconnected();
    active()->connected = false;
  }
  // A failed count leaves the caption without a total; the page's own reply tells the error.
  if (reply.count) {
    filtered_row_count = *reply.count;
  }
}

void DbSession::apply_statement_state(const SqlFinished& reply) {
  // While disconnected, statement replies do not change the transaction state.
  if (!connected || !is_active(reply.connection_id)) {
    return;
  }
  transaction = reply.transaction;
  if (reply.connection_lost) {
    mark_disconnected();
    active()->connected = false;
  }
}

void DbSession::mark_disconnected() {
  connected = false;
  // Disconnecting also clears the transaction state and the encryption flag, which only apply to a
  // live connection.
  transaction = TransactionState::Idle;
  encrypted = false;
}

void DbSession::apply_catalog_loaded(CatalogLoaded reply) {
  // A catalog with an id older than the installed one is stale and dropped.
  if (!connected || !is_active(reply.connection_id) || !reply.catalog ||
      reply.catalog_id < catalog_id) {
    return;
  }
  if (reply.catalog_id == catalog_id) {
    // Counts for the structure shown: the relations are the same, so is the selection.
    if (reply.stage == CatalogStage::RowCounts) {
      // Assigned directly instead of through install_catalog, so the selection and table view are
      // untouched.
      catalog = std::move(*reply.catalog);
    }
    return;
  }
  if (reply.stage == CatalogStage::Structure) {
    // A structure-stage catalog first gets the current catalog handed to keep_row_counts.
    keep_row_counts(*reply.catalog, catalog);
  }
  install_catalog(std::move(*reply.catalog));
  // Updated after installing, so later replies are judged against the newest catalog.
  catalog_id = reply.catalog_id;
}

}  // namespace db_client
