// A live connection to a MySQL-protocol server (MySQL or MariaDB) and its cancel handle.
// All members but MysqlCancelHandle::fire() are called from the worker thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine_mysql/mysql_options.h"
#include "model/catalog.h"
#include "model/connection_profile.h"
#include "model/edit_statements.h"
#include "model/query_result.h"
#include "model/row_stream.h"
#include "model/transaction_state.h"

struct st_mysql;  // Connector/C's MYSQL

namespace db_client {
namespace mysql_detail {
class KnownForeignKeys;
}

// Stops the statement running on one connection: a plain value, safe to copy to any thread.
struct MysqlCancelHandle {
  MysqlOptions options;             // to open a second connection to the same server and account
  std::uint64_t connection_id = 0;  // the server's id of the connection to interrupt

  // Opens its own connection with `options` and sends "KILL QUERY <connection_id>", on the
  // calling thread: it waits for the server, up to the connect timeout. Every failure
  // (connection, statement) is ignored. The interrupted statement then fails in run() with the
  // server's interruption message.
  void fire() const;
};

class MysqlConnection {
 public:
  // Connects with MysqlOptions::from_profile(profile); a failure is the client library's text
  // worded for a person (mysql_detail::connect_client), or "connecting was cancelled" soon
  // after `stop` answers true.
  static std::expected<MysqlConnection, std::string> open(const ConnectionProfile& profile,
                                                          const StopConnecting& stop = {});

  MysqlConnection(MysqlConnection&&) noexcept = default;
  MysqlConnection& operator=(MysqlConnection&&) noexcept = default;
  ~MysqlConnection() = default;  // closes the connection

  // Runs one statement through the text protocol. Blank text gives empty_result() without
  // contacting the server. Rows stream through the result budget; when the budget ends
  // reading early, the statement is stopped on the server so the connection is ready at once.
  // Without result columns, affected_rows comes from the server's OK report (0 without one).
  std::expected<QueryResult, std::string> run(std::string_view sql);

  // Runs one row-returning statement again for its every row, without the result budget:
  // rows are read unbuffered (mysql_use_result) and each value's text as the server sends it
  // goes to `sink`, so memory stays bounded. When `sink` answers false a reading statement is
  // stopped on the server first (as run() does when the budget cuts it), and the call
  // succeeds. A statement without rows fails with kNoRowsToStream.
  std::expected<void, std::string> stream_rows(std::string_view sql, RowSink& sink);

  // Applies `statements` in one transaction of their own, their values bound as parameters,
  // and answers how many ran. Refused (kOwnTransactionNote) while the user's transaction
  // block is open. The first statement that fails, or an UPDATE or DELETE that matches no
  // row (kRowChangedNote), rolls everything back and is the failure.
  std::expected<std::uint64_t, EditFailure> apply_edits(
      const std::vector<EditStatement>& statements);

  // One schema named after the current database ("mysql" when there is none) holding its
  // tables and views by name, with a fixed number of statements whatever their number, none
  // of which opens the tables; without row counts, and with the foreign keys this connection
  // or a sibling read last (none before the first load_row_counts of either): reading them
  // opens every table.
  std::expected<Catalog, std::string> load_catalog_structure();

  // The second step, in the database the structure names (selected first, as a sibling
  // counting for another connection need not be in it): every relation's foreign keys, then
  // every table's row count: COUNT(*),
  // bounded by a short server-side timeout, where the table's data_length is small or the
  // server has no estimate; otherwise, or when the count fails,
  // information_schema.tables.table_rows marked as an estimate; else none. `stop` is asked
  // between batches of counts; once it answers true the rest get only their estimates.
  void load_row_counts(Catalog& catalog, const StopCounting& stop);

  // The structure and its row counts in one call.
  std::expected<Catalog, std::string> load_catalog();

  // The database a USE (or the profile) made current, as the server reports it after each
  // statement without being asked; empty when none is selected.
  std::string current_database() const;
  // Makes `database` current here, so that a sibling loads the structure its live connection
  // shows; an empty name or a failure leaves the current one.
  void select_database(const std::string& database);

  MysqlCancelHandle cancel_handle() const;

  // InTransaction while the server reports a transaction open on this connection (an explicit
  // one, or the implicit one of autocommit off once a statement touched a transactional
  // table); MySQL has no failed transaction state.
  TransactionState transaction_state() const;

  // The socket to the server, or -1. Another thread may shut it down (never close it) to end
  // the connection's work at once, even a statement the server would not interrupt: every
  // later call then fails as on a lost connection.
  int socket_descriptor() const;

  // The last failure lost the connection: it will never run another statement.
  bool connection_lost() const;
  // The connection runs over TLS.
  bool encrypted() const;

  // Another connection to the same server and database with the same account, which shares
  // what this one remembers of the foreign keys (thread-safe): its load_row_counts() reads
  // them for this one's later structures.
  std::expected<MysqlConnection, std::string> open_sibling() const;

  // A catalog read inside the user's transaction would fix its snapshot early (REPEATABLE
  // READ starts it at the first read): the worker reads the catalog only outside one.
  static constexpr bool catalog_safe_inside_transaction = false;
  // A failed or interrupted statement leaves the transaction open as it was.
  static constexpr bool failure_aborts_transaction = false;
  static constexpr char identifier_quote = '`';

 private:
  struct Closer {
    void operator()(st_mysql* connection) const;
  };

  static std::expected<MysqlConnection, std::string> open(
      MysqlOptions options, std::shared_ptr<mysql_detail::KnownForeignKeys> foreign_keys,
      const StopConnecting& stop);
  MysqlConnection(std::unique_ptr<st_mysql, Closer> connection, MysqlOptions options,
                  std::uint64_t connection_id,
                  std::shared_ptr<mysql_detail::KnownForeignKeys> foreign_keys);

  std::unique_ptr<st_mysql, Closer> connection_;
  MysqlOptions options_;  // what connection_ was opened with
  std::uint64_t connection_id_ = 0;
  // From the last load_row_counts of this connection or a sibling; never null.
  std::shared_ptr<mysql_detail::KnownForeignKeys> foreign_keys_;
};

}  // namespace db_client
