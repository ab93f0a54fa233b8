// A live PostgreSQL connection over libpq: one statement at a time into a QueryResult, the
// schema catalog, and a cancel handle another thread may fire.
//
// Thread contract: every member but PgCancelHandle::fire() is called from the worker thread
// that owns the connection. Destroying the connection closes it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine_pg/pg_settings.h"
#include "engine_pg/pg_type.h"
#include "model/catalog.h"
#include "model/connection_profile.h"
#include "model/edit_statements.h"
#include "model/query_result.h"
#include "model/row_stream.h"
#include "model/transaction_state.h"

struct pg_conn;
struct pg_cancel;

namespace db_client {

// What is needed to ask the server to cancel whatever the connection is running (server
// address and the backend's key). Copyable; stays valid after the connection has closed.
class PgCancelHandle {
 public:
  // Sends the cancel request over a plain connection on the calling thread, which waits for
  // the server to take it; every failure is ignored.
  void fire() const;

 private:
  friend class PgConnection;
  explicit PgCancelHandle(std::shared_ptr<pg_cancel> cancel) : cancel_(std::move(cancel)) {}
  std::shared_ptr<pg_cancel> cancel_;  // null when libpq could not provide one
};

class PgConnection {
 public:
  // Connects with pg_settings(profile); fails with libpq's text worded for a person
  // (pg_detail::connection_failure_text), or "connecting was cancelled" soon after `stop`
  // answers true.
  static std::expected<PgConnection, std::string> open(const ConnectionProfile& profile,
                                                       const StopConnecting& stop = {});

  PgConnection(PgConnection&&) noexcept;
  PgConnection& operator=(PgConnection&&) noexcept;
  ~PgConnection();

  // Runs one statement. Blank text gives empty_result() without contacting the server, and so
  // does a text of only comments and ";" after the server has seen it. A text of several
  // statements fails with "Only one SQL statement at a time is supported: " and the server's
  // text; other failures are the server's one-line text, or, once the connection is lost,
  // "the server closed the connection" (or libpq's text when it says something else). Rows are
  // read one at a time under the result budget, in binary, or in text when a column's type has
  // no binary decoder (those values then show the server's text); when the budget cuts a
  // read-only statement outside a transaction block short, the statement is cancelled on the
  // server and the rest drained, so the connection is ready for the next statement at once.
  std::expected<QueryResult, std::string> run(std::string_view sql);

  // Runs one row-returning statement again for its every row, without the result budget: the
  // server's text of each value (as psql prints it) goes to `sink` as libpq hands the rows over
  // one at a time, so memory stays bounded. When `sink` answers false the statement is
  // cancelled on the server and drained, and the call succeeds. Failures as for run(); a
  // statement that returns no rows fails with kNoRowsToStream.
  std::expected<void, std::string> stream_rows(std::string_view sql, RowSink& sink);

  // Applies `statements` in one transaction of their own, their values bound as parameters,
  // and answers how many ran. Refused (kOwnTransactionNote) while the user's transaction
  // block is open. The first statement that fails, or an UPDATE or DELETE that matches no
  // row (kRowChangedNote), rolls everything back and is the failure.
  std::expected<std::uint64_t, EditFailure> apply_edits(
      const std::vector<EditStatement>& statements);

  // Schemas in order of name with their relations in order of name, each with columns,
  // primary key flags, foreign key columns and indexes, without row counts. A fixed number of
  // statements whatever the number of relations.
  std::expected<Catalog, std::string> load_catalog_structure();

  // Sets every table's row count: COUNT(*) where the statistics call the table small (or know
  // nothing of it) and the count finishes within kCountTimeoutMs; otherwise pg_class.reltuples
  // marked as an estimate where the server has one; otherwise none. Views get none. The
  // session's settings and the user's transaction are left as they were. `stop` is asked
  // between batches of counts; once it answers true the rest get only their estimates.
  void load_row_counts(Catalog& catalog, const StopCounting& stop);

  // The structure and its row counts in one call.
  std::expected<Catalog, std::string> load_catalog();

  static constexpr int kCountTimeoutMs = 500;

  PgCancelHandle cancel_handle() const;

  // Whether the connection is inside a transaction block (libpq's transaction status);
  // Idle for a connection that is lost.
  TransactionState transaction_state() const;

  // The socket to the server, or -1. Another thread may shut it down (never close it) to end
  // the connection's work at once: every later call then fails as on a lost connection.
  int socket_descriptor() const;

  // The connection failed (libpq's CONNECTION_BAD): it will never run another statement.
  bool connection_lost() const;
  // The connection runs over TLS.
  bool encrypted() const;

  // Another connection with the same settings: the same server, database and account.
  std::expected<PgConnection, std::string> open_sibling() const;

  // A catalog statement inside the user's transaction block could abort it (a SET LOCAL
  // statement_timeout, a lock wait) or must come first (SET TRANSACTION ISOLATION LEVEL):
  // the worker reads the catalog only outside one.
  static constexpr bool catalog_safe_inside_transaction = false;
  // A statement that fails (or is cancelled) inside a transaction block aborts the block.
  static constexpr bool failure_aborts_transaction = true;
  static constexpr char identifier_quote = '"';

 private:
  struct Closer {
    void operator()(pg_conn* connection) const;
  };

  static std::expected<PgConnection, std::string> open(std::vector<PgSetting> settings,
                                                       const StopConnecting& stop);
  std::expected<QueryResult, std::string> run_statement(std::string_view sql);
  PgConnection(pg_conn* connection, std::vector<PgSetting> settings);

  // The descriptions of the given type OIDs, from the built-in table, the cache, or one
  // pg_type query for the rest.
  std::expected<std::vector<PgType>, std::string> resolve_types(
      const std::vector<std::uint32_t>& oids);

  std::unique_ptr<pg_conn, Closer> connection_;
  std::vector<PgSetting> settings_;  // what connection_ was opened with
  std::unordered_map<std::uint32_t, PgType> type_cache_;
};

}  // namespace db_client
