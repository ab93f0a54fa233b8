/*
 * Opens a SQLite database, either a file or an in-memory one loaded with the sample data, and runs
 * one statement at a time. Results are either collected into a QueryResult or fed row by row to a
 * RowSink. For cancelling, every run has a number: cancel_handle() captures it, fire() records it
 * as cancelled, and the progress handler stop_cancelled_run stops the statement while the numbers
 * match. RunScope advances the number when each run ends, so a late fire cannot stop the next
 * statement.
 */
#include "engine_sqlite/sqlite_connection.h"

#include <sqlite3.h>

#include <utility>
#include <vector>

#include "engine_sqlite/detail/sqlite_interrupt.h"
#include "engine_sqlite/detail/sqlite_statement.h"
#include "engine_sqlite/sample_database.h"
#include "model/utf8.h"

namespace db_client {
namespace {

using detail::SqliteStatement;

// Runs a whole multi-statement batch with sqlite3_exec. On failure the message SQLite allocated is
// copied and then released with sqlite3_free; sqlite3_errmsg is the fallback when no message was
// set.
std::expected<void, std::string> execute_batch(sqlite3* db, std::string_view batch) {
  char* message = nullptr;
  // The batches are string literals of this program, so they are NUL-terminated.
  if (sqlite3_exec(db, batch.data(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return std::unexpected(std::move(text));
  }
  return {};
}

// Prepares `sql` as exactly one statement: what follows the first statement may hold only
// white space, comments and empty statements. SQLite's own tokenizer decides what a comment
// is: the rest is prepared in turn and must yield no statement. A text of comments only gives
// a statement whose get() is null.
std::expected<SqliteStatement, std::string> prepare_single(sqlite3* db, std::string_view sql) {
  std::string_view tail;
  auto statement = SqliteStatement::prepare(db, sql, &tail);
  if (!statement) {
    return statement;
  }
  // Each pass prepares the next piece of leftover text. For "SELECT 1; -- done" the tail prepares
  // to a null statement with nothing left, so it passes; for "SELECT 1; SELECT 2" the second
  // prepare yields a statement and the text is refused. A pass that consumes nothing is also
  // refused, which keeps the loop from spinning.
  while (!tail.empty()) {
    std::string_view rest;
    auto next = SqliteStatement::prepare(db, tail, &rest);
    if (!next || next->get() != nullptr || rest.size() == tail.size()) {
      return std::unexpected(std::string("Multiple statements provided"));
    }
    tail = rest;
  }
  return statement;
}

// Copies each column of the current row into an owned cell, choosing the cell type from the
// storage class of that value, not the declared column type.
ResultRow convert_row(sqlite3_stmt* statement, int column_count) {
  ResultRow row;
  row.reserve(static_cast<std::size_t>(column_count));
  for (int column = 0; column < column_count; ++column) {
    switch (sqlite3_column_type(statement, column)) {
      case SQLITE_INTEGER:
        row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
        break;
      case SQLITE_FLOAT:
        row.emplace_back(sqlite3_column_double(statement, column));
        break;
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
        row.emplace_back(replace_invalid_utf8(std::string_view(text, length)));
        break;
      }
      case SQLITE_BLOB: {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, column));
        const auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
        // A zero-length blob may come back from sqlite3_column_blob as a null pointer, so an empty
        // string is built instead of reading from it.
        row.emplace_back(kept_bytes(length == 0 ? std::string() : std::string(blob, length)));
        break;
      }
      default:
        row.emplace_back(NullCell{});
        break;
    }
  }
  return row;
}

// Moves the connection on to its next run number when a run ends, however it ends, so a
// handle taken for this run can no longer stop a later statement.
class RunScope {
 public:
  explicit RunScope(detail::SqliteInterruptState& state) : state_(state) {}
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
  // Taking the mutex keeps this increment from falling between fire()'s run check and its
  // sqlite3_interrupt call.
  ~RunScope() {
    const std::lock_guard lock(state_.mutex);
    state_.current_run.fetch_add(1);
  }

 private:
  detail::SqliteInterruptState& state_;
};

}  // namespace

namespace detail {

// A nonzero return makes SQLite abandon the statement with SQLITE_INTERRUPT. Example: a handle
// taken during run 3 fires and stores 3, so every check returns 1 while current_run is 3. Once
// RunScope moves current_run to 4, the stored 3 no longer matches and later statements run
// normally.
int stop_cancelled_run(void* state) {
  const auto& interrupt = *static_cast<const SqliteInterruptState*>(state);
  return interrupt.cancelled_run.load() == interrupt.current_run.load() ? 1 : 0;
}

}  // namespace detail

SqliteInterruptHandle::SqliteInterruptHandle(std::shared_ptr<detail::SqliteInterruptState> state,
                                             std::uint64_t run)
    : state_(std::move(state)), run_(run) {}

void SqliteInterruptHandle::fire() const {
  if (!state_) {
    return;
  }
  // Stored before locking, so the progress handler can already stop this run. sqlite3_interrupt
  // itself is called only while the database is open and this run is still current.
  state_->cancelled_run.store(run_);
  const std::lock_guard lock(state_->mutex);
  if (state_->db != nullptr && state_->current_run.load() == run_) {
    sqlite3_interrupt(state_->db);
  }
}

std::expected<SqliteConnection, std::string> SqliteConnection::open(
    const ConnectionProfile& profile) {
  if (!profile.is_sample && profile.file_path.empty()) {
    return std::unexpected(std::string("SQLite connection has no file path"));
  }
  // The sample profile gets an in-memory database, so each connect starts empty and the sample
  // batches below rebuild it.
  const std::string& path = profile.is_sample ? std::string(":memory:") : profile.file_path;
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    // sqlite3_open leaves a null handle only when it could not allocate one. Any other handle must
    // be closed even on failure, and sqlite3_close accepts null.
    std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return std::unexpected(std::move(message));
  }
  auto state = std::make_shared<detail::SqliteInterruptState>();
  state->db = db;
  // The connection owns the handle from here, so a failed sample batch returns the error and the
  // connection's destructor closes the database.
  SqliteConnection connection(db, std::move(state));
  if (profile.is_sample) {
    for (const std::string_view batch : {sample_schema_sql(), sample_data_sql()}) {
      auto loaded = execute_batch(db, batch);
      if (!loaded) {
        return std::unexpected(std::move(loaded.error()));
      }
    }
  }
  return connection;
}

// Registers the progress handler with a raw pointer to the shared state. interrupt_ keeps that
// state alive, and a moved connection keeps the same state object, so the pointer stays valid.
SqliteConnection::SqliteConnection(sqlite3* db, std::shared_ptr<detail::SqliteInterruptState> state)
    : db_(db), interrupt_(std::move(state)) {
  sqlite3_progress_handler(db_, detail::kProgressInterval, detail::stop_cancelled_run,
                           interrupt_.get());
}

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), interrupt_(std::move(other.interrupt_)) {}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    interrupt_ = std::move(other.interrupt_);
  }
  return *this;
}

SqliteConnection::~SqliteConnection() {
  close();
}

void SqliteConnection::close() {
  if (db_ == nullptr) {
    return;
  }
  {
    // Clearing db under the mutex first means a fire() on another thread can never call
    // sqlite3_interrupt on a closed handle.
    const std::lock_guard lock(interrupt_->mutex);
    interrupt_->db = nullptr;
  }
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

TransactionState SqliteConnection::transaction_state() const {
  return db_ != nullptr && sqlite3_get_autocommit(db_) == 0 ? TransactionState::InTransaction
                                                             : TransactionState::Idle;
}

// The handle targets the run number current now. That is the run in progress or, if none, the next
// run() or stream_rows(), since RunScope advances the number only when a run ends.
SqliteInterruptHandle SqliteConnection::cancel_handle() const {
  return SqliteInterruptHandle(interrupt_, interrupt_->current_run.load());
}

std::expected<QueryResult, std::string> SqliteConnection::run(std::string_view sql) {
  // Every return below ends the run, including the blank ones: a handle taken for it must
  // not stop the next statement.
  const RunScope run_scope(*interrupt_);
  const std::string_view trimmed = trim_statement(sql);
  if (trimmed.empty()) {
    return empty_result();
  }
  const ElapsedTimer timer;
  auto prepared = prepare_single(db_, trimmed);
  if (!prepared) {
    return std::unexpected(std::move(prepared.error()));
  }
  SqliteStatement& statement = *prepared;
  sqlite3_stmt* handle = statement.get();
  if (handle == nullptr) {
    return empty_result();  // comments only
  }
  if (detail::stop_cancelled_run(interrupt_.get()) != 0) {
    // Cancelled before the first step: a short statement might never reach the progress
    // handler, so it is stopped here.
    return std::unexpected(std::string(sqlite3_errstr(SQLITE_INTERRUPT)));
  }
  const int column_count = sqlite3_column_count(handle);

  QueryResult result;
  if (column_count > 0) {
    result.columns.reserve(static_cast<std::size_t>(column_count));
    for (int column = 0; column < column_count; ++column) {
      const char* name = sqlite3_column_name(handle, column);
      result.columns.emplace_back(name != nullptr ? name : "");
    }
    struct CurrentRow {};
    auto collected = collect_rows(
        result,
        [&]() -> std::expected<std::optional<CurrentRow>, std::string> {
          auto stepped = statement.step();
          if (!stepped) {
            return std::unexpected(std::move(stepped.error()));
          }
          return *stepped ? std::optional<CurrentRow>(CurrentRow{}) : std::nullopt;
        },
        [&](CurrentRow&) -> std::expected<ResultRow, std::string> {
          return convert_row(handle, column_count);
        });
    if (!collected) {
      return std::unexpected(std::move(collected.error()));
    }
    result.returned_rows = true;
    result.elapsed_ms = timer.elapsed_ms();
    return result;
  }

  // A statement run for its effect. sqlite3_changes() keeps the count of the last INSERT,
  // UPDATE or DELETE even when this statement is none of those, so it is reported only when
  // this statement moved the connection's total.
  const std::int64_t total_before = sqlite3_total_changes64(db_);
  auto stepped = statement.step();
  if (!stepped) {
    return std::unexpected(std::move(stepped.error()));
  }
  if (*stepped) {
    return std::unexpected(std::string("Execute returned results - did you mean to call query?"));
  }
  // Example: an UPDATE touching 3 rows raises the total by 3 and reports 3. A CREATE TABLE run
  // afterwards leaves the total unchanged and reports 0, even though sqlite3_changes64 would still
  // say 3.
  const bool changed = sqlite3_total_changes64(db_) != total_before;
  result.affected_rows = changed ? static_cast<std::uint64_t>(sqlite3_changes64(db_)) : 0;
  result.elapsed_ms = timer.elapsed_ms();
  return result;
}

std::expected<void, std::string> SqliteConnection::stream_rows(std::string_view sql,
                                                               RowSink& sink) {
  const RunScope run_scope(*interrupt_);
  auto prepared = prepare_single(db_, trim_statement(sql));
  if (!prepared) {
    return std::unexpected(std::move(prepared.error()));
  }
  sqlite3_stmt* handle = prepared->get();
  // A comments-only text prepares to a null statement, and a statement without result columns has
  // a column count of 0. Both end with kNoRowsToStream before anything is stepped.
  const int column_count = handle == nullptr ? 0 : sqlite3_column_count(handle);
  if (column_count == 0) {
    return std::unexpected(std::string(kNoRowsToStream));
  }
  if (detail::stop_cancelled_run(interrupt_.get()) != 0) {
    return std::unexpected(std::string(sqlite3_errstr(SQLITE_INTERRUPT)));
  }
  std::vector<std::string> columns;
  for (int column = 0; column < column_count; ++column) {
    const char* name = sqlite3_column_name(handle, column);
    columns.emplace_back(name != nullptr ? name : "");
  }
  // One field per column, allocated once and overwritten for each row before it goes to the sink.
  std::vector<StreamedField> fields(static_cast<std::size_t>(column_count));
  // A sink that declines at begin() or at any row() ends streaming without an error.
  if (!sink.begin(columns)) {
    return {};
  }
  for (;;) {
    auto stepped = prepared->step();
    if (!stepped) {
      return std::unexpected(std::move(stepped.error()));
    }
    if (!*stepped) {
      return {};
    }
    for (int column = 0; column < column_count; ++column) {
      const int type = sqlite3_column_type(handle, column);
      // The text is read before its length, as SQLite asks.
      const auto* text = type == SQLITE_BLOB
                             ? static_cast<const char*>(sqlite3_column_blob(handle, column))
                             : reinterpret_cast<const char*>(sqlite3_column_text(handle, column));
      const auto length = static_cast<std::size_t>(sqlite3_column_bytes(handle, column));
      // Integers and floats become Number and carry the text SQLite renders for them. Text and
      // blobs both become Text, a blob carrying its raw bytes. NULL carries no data.
      const FieldKind kind = type == SQLITE_NULL                              ? FieldKind::Null
                             : type == SQLITE_INTEGER || type == SQLITE_FLOAT ? FieldKind::Number
                                                                              : FieldKind::Text;
      fields[static_cast<std::size_t>(column)] =
          kind == FieldKind::Null ? StreamedField{} : StreamedField{kind, {text, length}};
    }
    if (!sink.row(fields)) {
      return {};
    }
  }
}

}  // namespace db_client
