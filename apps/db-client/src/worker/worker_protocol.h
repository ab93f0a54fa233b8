// The messages between the workspace and the "db-worker" thread. Every request but Shutdown
// is answered by exactly one reply; a reply may announce one follow-up reply (see
// follow_up_replies), which the worker always sends, so the workspace knows at every moment
// how many replies are still to come. Replies carry the ids they were made for, and the
// workspace decides by those ids whether a reply still applies.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/catalog.h"
#include "model/connection_profile.h"
#include "model/edit_statements.h"
#include "model/query_result.h"
#include "model/row_stream.h"
#include "model/transaction_state.h"

namespace db_client {

// Opens the profile (password included), replacing the live connection.
struct OpenConnection {
  ConnectionProfile profile;
};

// Runs one statement on the live connection; cancellable through the CancelSlot.
struct ExecuteSql {
  std::string sql;
  ProfileId connection_id;
  std::uint64_t query_id = 0;
};

// The order a table's rows are read in: by one column, its name quoted for the engine.
struct TableOrder {
  std::string column;
  bool descending = false;
  friend bool operator==(const TableOrder&, const TableOrder&) = default;
};

// The rows of a table the Data tab reads: those matching `filter` (a condition of the user's,
// already checked by check_row_filter; empty: every row), in `order`, ties broken by
// `key_columns` (the primary key, so consecutive pages neither repeat nor skip a row).
struct TableQuery {
  std::string schema;
  std::string table;
  std::optional<TableOrder> order = std::nullopt;  // none: the table's own order
  std::string filter = {};
  std::vector<std::string> key_columns = {};
  // SQLite, a table found by its rowid: each page row carries the rowid as one more cell past
  // the page's columns, which do not name it (table_page_sql).
  bool row_id = false;
  friend bool operator==(const TableQuery&, const TableQuery&) = default;
};

// Reads one page of a table: table_page_sql. `request_id` comes back in the reply, so the
// workspace knows which of its requests a page answers.
struct FetchTablePage {
  TableQuery table;
  ProfileId connection_id;
  std::uint64_t page_size = 0;    // rows
  std::uint64_t page_offset = 0;  // rows
  std::uint64_t request_id = 0;
};

// Counts the rows of a table that match its filter: table_count_sql.
struct CountTableRows {
  TableQuery table;
  ProfileId connection_id;
  std::uint64_t request_id = 0;
};

// Runs a row-returning statement again and streams every row into a new CSV file at a path
// (CsvFileStream: "<path>.partial" until complete), or into a sink of the workspace's (a chart
// reduced as the rows arrive), which the worker leaves alone once it has replied. It runs on
// the live connection as a statement of the user's own, and is refused inside a transaction
// block where a failure or a cancel would abort the block (PostgreSQL). Setting progress->stop
// ends it at the next row; the CancelSlot (under query_id) stops a statement that has not sent
// rows yet.
struct ExportRows {
  std::string sql;  // empty: every row of `table` (table_select_sql)
  TableQuery table;
  std::variant<std::filesystem::path, std::shared_ptr<RowSink>> destination;  // sink never null
  std::shared_ptr<StreamProgress> progress;  // never null
  ProfileId connection_id;
  std::uint64_t query_id = 0;
};

// Applies a table's pending changes (edit_statements, built for the live connection's engine)
// in one transaction of their own, values bound as parameters. Refused while the user's own
// transaction block is open on the connection: the changes never join or end it.
struct ApplyTableEdits {
  std::vector<EditStatement> statements;
  ProfileId connection_id;
  std::uint64_t request_id = 0;
};

// Ends the worker loop without a reply.
struct Shutdown {};

using WorkerRequest = std::variant<OpenConnection, ExecuteSql, FetchTablePage, CountTableRows,
                                   ExportRows, ApplyTableEdits, Shutdown>;

// The catalog is loaded in two steps: its structure (schemas, relations, columns, keys,
// indexes) without row counts, then the row counts. Every structure load of the worker gets
// the next catalog id (the first is 1); the counts carry the id of the structure they complete.
enum class CatalogStage : std::uint8_t { Structure, RowCounts };

struct ConnectionOpened {
  std::string profile_name;
  Catalog catalog;  // the structure, without row counts; empty when it failed to load
  ProfileId profile_id;
  std::uint64_t catalog_id = 0;    // 0 when the structure failed to load
  bool row_counts_follow = false;  // a CatalogLoaded with the row counts follows
  bool encrypted = false;          // the connection runs over TLS
};

struct ConnectionFailed {
  std::string profile_name;
  std::string error;
  ProfileId profile_id;
  // The profile's SSH server sent a key known_hosts does not list: the user is asked whether
  // to trust it (and a connect with its fingerprint trusted then adds it).
  std::optional<UnknownHostKey> unknown_host_key = std::nullopt;
};

struct SqlFinished {
  std::expected<QueryResult, std::string> outcome;
  ProfileId connection_id;
  std::uint64_t query_id = 0;
  // The statement succeeded without returning rows and may have changed the schema, and the
  // connection is outside a transaction block (so a change made inside one shows when the
  // block ends): a CatalogLoaded with the reloaded structure follows.
  bool catalog_follows = false;
  // The connection's transaction state once the statement has ended.
  TransactionState transaction = TransactionState::Idle;
  // The statement lost the connection (its failure says "Connection lost: …"); the worker
  // has none any more.
  bool connection_lost = false;
};

// One step of a catalog load, sent after the reply that announced it. Structure: the
// relations without row counts (the workspace keeps showing the counts it has until the
// RowCounts step arrives). RowCounts: the newest structure loaded on this connection, with
// its counts: exact where COUNT(*) finished within the engine's bound, else the server's
// estimate marked as one, else none.
struct CatalogLoaded {
  std::expected<Catalog, std::string> catalog;  // a failed reload changes nothing
  ProfileId connection_id;
  std::uint64_t catalog_id = 0;
  CatalogStage stage = CatalogStage::Structure;
  bool row_counts_follow = false;  // Structure only: a RowCounts step follows
};

struct TablePageLoaded {
  std::expected<QueryResult, std::string> outcome;
  std::string schema;
  std::string table;
  ProfileId connection_id;
  std::uint64_t page_offset = 0;
  bool connection_lost = false;  // as for SqlFinished
  std::uint64_t request_id = 0;  // the request's
};

struct TableRowsCounted {
  std::expected<std::uint64_t, std::string> count;
  ProfileId connection_id;
  std::uint64_t request_id = 0;  // the request's
  bool connection_lost = false;  // as for SqlFinished
};

// How an ExportRows ended. Only Written leaves a file at the path asked for.
enum class ExportEnd : std::uint8_t { Written, Failed, Cancelled, RefusedInTransaction };

struct RowsExported {
  ExportEnd end = ExportEnd::Failed;
  std::uint64_t rows = 0;  // rows written or streamed into the sink (Written)
  std::string error;       // Failed: the engine's or the file's failure
  ProfileId connection_id;
  std::uint64_t query_id = 0;
  bool connection_lost = false;  // as for SqlFinished
};

// How an ApplyTableEdits ended: the number of statements applied, or why none was.
struct TableEditsApplied {
  std::expected<std::uint64_t, EditFailure> outcome;
  ProfileId connection_id;
  std::uint64_t request_id = 0;  // the request's
  bool connection_lost = false;  // as for SqlFinished
  // The changes were saved: a CatalogLoaded with the structure follows, and its row counts
  // later, so the counts show the rows added and deleted.
  bool catalog_follows = false;
};

using WorkerReply = std::variant<ConnectionOpened, ConnectionFailed, SqlFinished, TablePageLoaded,
                                 CatalogLoaded, RowsExported, TableRowsCounted, TableEditsApplied>;

// How many replies `reply` announces (0 or 1): the worker's handle counts them as outstanding.
std::uint64_t follow_up_replies(const WorkerReply& reply);

// The table's statement: SELECT * FROM <q>schema<q>.<q>table<q>, then with a filter
// WHERE (<filter>, a line feed, ) -- so a trailing line comment ends inside the parentheses --
// then ORDER BY the order's column (and DESC) and the key columns not already named, with
// `quote` doubled inside the names.
std::string table_select_sql(char quote, const TableQuery& table);

// The page statement: table_select_sql (selecting "*, rowid" for a `row_id` query) followed
// by LIMIT size OFFSET offset.
std::string table_page_sql(char quote, const TableQuery& table, std::uint64_t page_size,
                           std::uint64_t page_offset);

// SELECT COUNT(*) FROM the table, with the filter as in table_select_sql (no order).
std::string table_count_sql(char quote, const TableQuery& table);

}  // namespace db_client
