// The SQLite engine: one open database connection (a file, or the sample database in
// memory), running one statement at a time into a QueryResult, reading the catalog, and
// handing out an interrupt handle for cancelling the statement in progress.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalog.h"
#include "model/connection_profile.h"
#include "model/edit_statements.h"
#include "model/query_result.h"
#include "model/row_stream.h"
#include "model/transaction_state.h"

struct sqlite3;

namespace db_client {

namespace detail {
struct SqliteInterruptState;
}

// Cancels one run of a SqliteConnection from any thread. Copyable; firing after that run has
// finished, or after the connection has closed, does nothing.
class SqliteInterruptHandle {
 public:
  // Interrupts the run on the calling thread; never blocks on the statement.
  void fire() const;

 private:
  friend class SqliteConnection;
  SqliteInterruptHandle(std::shared_ptr<detail::SqliteInterruptState> state, std::uint64_t run);

  std::shared_ptr<detail::SqliteInterruptState> state_;
  std::uint64_t run_ = 0;
};

// Move-only; closes the database when destroyed. Every member but the interrupt handle's
// fire() is called from the worker thread only.
class SqliteConnection {
 public:
  // The sample profile gets a fresh ":memory:" database filled with the sample schema and
  // data; any other profile opens (or creates) its file_path read-write.
  static std::expected<SqliteConnection, std::string> open(const ConnectionProfile& profile);

  // A database file is never lost the way a network connection is.
  static bool connection_lost() { return false; }

  SqliteConnection(SqliteConnection&& other) noexcept;
  SqliteConnection& operator=(SqliteConnection&& other) noexcept;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection();

  // Runs exactly one statement (trailing comments and white space allowed); a blank text
  // gives empty_result() without touching the database.
  std::expected<QueryResult, std::string> run(std::string_view sql);

  // Runs one row-returning statement again for its every row, stepping it without the result
  // budget: each value as SQLite's own text of it (a blob's bytes as they are) goes to
  // `sink`. When `sink` answers false the statement is finalized there and the call succeeds;
  // cancel_handle() interrupts it like a run. A statement without rows fails with
  // kNoRowsToStream.
  std::expected<void, std::string> stream_rows(std::string_view sql, RowSink& sink);

  // Applies `statements` in one transaction of their own, their values bound as parameters,
  // and answers how many ran. Refused (kOwnTransactionNote) while the user's transaction
  // block is open. The first statement that fails, or an UPDATE or DELETE that matches no
  // row (kRowChangedNote), rolls everything back and is the failure.
  std::expected<std::uint64_t, EditFailure> apply_edits(
      const std::vector<EditStatement>& statements);

  // One schema "main": views then tables, each group by name; automatic indexes left out.
  // A view that no longer compiles (its table was dropped) is listed without columns. No row
  // counts: load_row_counts adds them.
  std::expected<Catalog, std::string> load_catalog_structure();

  // Fills in every table's exact row count; a count that fails or runs longer than
  // kRowCountTimeoutMs, or that `stop` interrupts, stays absent (SQLite keeps no estimate to
  // fall back on), and so do the counts after `stop` answered true.
  void load_row_counts(Catalog& catalog, const StopCounting& stop);

  // The structure and its row counts in one call.
  std::expected<Catalog, std::string> load_catalog();

  static constexpr int kRowCountTimeoutMs = 500;

  // A handle that cancels the next run() (or the one in progress) and no later one. Take it
  // just before run() for the statement that may be cancelled.
  SqliteInterruptHandle cancel_handle() const;

  // InTransaction between BEGIN and its COMMIT or ROLLBACK (autocommit off).
  TransactionState transaction_state() const;

  // Reading the catalog inside the user's transaction block neither ends nor aborts it, nor
  // changes what it sees: the worker may reload the catalog there at once.
  static constexpr bool catalog_safe_inside_transaction = true;
  // An interrupted or failed read leaves the transaction open as it was.
  static constexpr bool failure_aborts_transaction = false;
  static constexpr char identifier_quote = '"';

 private:
  SqliteConnection(sqlite3* db, std::shared_ptr<detail::SqliteInterruptState> state);
  void close();

  sqlite3* db_ = nullptr;
  std::shared_ptr<detail::SqliteInterruptState> interrupt_;
};

}  // namespace db_client
