#include "worker/detail/worker_loop.h"

#include <charconv>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "model/connection_texts.h"
#include "model/csv_writer.h"
#include "model/row_filter.h"
#include "ssh_tunnel/ssh_tunnel.h"
#include "worker/detail/catalog_thread.h"
#include "worker/live_connection.h"

namespace db_client::detail {
namespace {

// The number a COUNT(*) answered: its first row's first cell, an integer (or, from an engine
// that sends it as text, digits).
std::optional<std::uint64_t> single_count(const QueryResult& result) {
  if (result.rows.empty() || result.rows[0].empty()) {
    return std::nullopt;
  }
  const CellValue& cell = result.rows[0][0];
  if (const auto* number = std::get_if<std::int64_t>(&cell); number != nullptr && *number >= 0) {
    return static_cast<std::uint64_t>(*number);
  }
  if (const auto* text = std::get_if<std::string>(&cell)) {
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), count);
    if (error == std::errc() && end == text->data() + text->size()) {
      return count;
    }
  }
  return std::nullopt;
}

// The worker's private state and one handler per request. Connections are used only through
// generic lambdas, so a new engine alternative needs nothing here.
class RequestHandler {
 public:
  RequestHandler(CancelSlot& cancel_slot, Channel<WorkerRequest>& requests,
                 Channel<WorkerReply>& replies)
      : cancel_slot_(cancel_slot), requests_(requests), replies_(replies) {}

  // Every handler sends its reply (and any follow-up it announces) and answers whether the
  // loop goes on; Shutdown ends it without a reply.
  bool operator()(Shutdown&) { return false; }

  bool operator()(OpenConnection& request) {
    // Replies owed for the connection being replaced are answered as failures.
    catalog_.reset();
    pending_of_closed_connection_ = pending_.has_value();
    cancel_slot_.begin_connect();
    const StopConnecting stop = [this] { return cancel_slot_.connect_abandoned(); };
    ConnectionProfile& profile = request.profile;
    std::unique_ptr<SshTunnel> tunnel;
    if (profile.ssh && profile.engine != Engine::Sqlite) {
      auto opened_tunnel =
          SshTunnel::open(*profile.ssh, profile.host.empty() ? "localhost" : profile.host,
                          server_port(profile), profile.dead_peer_seconds, stop);
      if (!opened_tunnel) {
        cancel_slot_.end_connect();
        close_connection();
        ConnectionFailed failed{std::move(profile.name), std::move(opened_tunnel.error().text),
                                profile.id};
        failed.unknown_host_key = std::move(opened_tunnel.error().unknown_host_key);
        return replies_.send(std::move(failed));
      }
      tunnel = std::move(*opened_tunnel);
      profile.tunnel_port = tunnel->local_port();
    }
    auto opened = open_live_connection(profile, stop);
    cancel_slot_.end_connect();
    if (!opened) {
      close_connection();
      return replies_.send(ConnectionFailed{std::move(request.profile.name),
                                            std::move(opened.error()), request.profile.id});
    }
    close_connection();
    tunnel_ = std::move(tunnel);
    live_.emplace(std::move(*opened));
    ConnectionOpened reply{std::move(request.profile.name), Catalog{}, request.profile.id};
    reply.encrypted = std::visit(
        [](const auto& connection) {
          if constexpr (requires { connection.encrypted(); }) {
            return connection.encrypted();
          } else {
            return false;
          }
        },
        *live_);
    auto structure = load_structure();
    if (!structure) {
      return replies_.send(std::move(reply));
    }
    reply.catalog_id = next_catalog_id_;
    reply.catalog = *structure;
    if (!send_owing_row_counts(std::move(reply), std::move(*structure), request.profile.id)) {
      return false;
    }
    start_catalog_thread();
    return true;
  }

  // The statement's reply goes out as soon as the statement has finished; a reloaded
  // structure follows it, and its row counts come later still (see send_owing_row_counts).
  bool operator()(ExecuteSql& request) {
    if (!live_) {
      return replies_.send(SqlFinished{std::unexpected(std::string(kNoLiveConnection)),
                                       request.connection_id, request.query_id});
    }
    auto outcome = run_cancellable(request.sql, request.connection_id, request.query_id);
    if (drop_lost_connection(outcome)) {
      SqlFinished lost{std::move(outcome), request.connection_id, request.query_id};
      lost.connection_lost = true;
      return replies_.send(std::move(lost));
    }

    SqlFinished finished{std::move(outcome), request.connection_id, request.query_id};
    finished.transaction =
        std::visit([](const auto& connection) { return connection.transaction_state(); }, *live_);
    // A statement that returned no rows may have changed the schema; one made inside a
    // transaction block shows once the block ends (its own reply then brings the reload).
    finished.catalog_follows =
        finished.outcome && !finished.outcome->returned_rows && catalog_may_use_live();
    return send_then_reload_catalog(std::move(finished), request.connection_id);
  }

  bool operator()(ApplyTableEdits& request) {
    TableEditsApplied reply{
        std::unexpected(EditFailure{std::nullopt, std::string(kNoLiveConnection)}),
        request.connection_id, request.request_id};
    if (!live_) {
      return replies_.send(std::move(reply));
    }
    register_cancel_target(request.connection_id, kTablePageQueryId);
    reply.outcome = std::visit(
        [&](auto& connection) { return connection.apply_edits(request.statements); }, *live_);
    cancel_slot_.clear(request.connection_id, kTablePageQueryId);
    if (!reply.outcome) {
      std::expected<void, std::string> failed = std::unexpected(reply.outcome.error().message);
      if (drop_lost_connection(failed)) {
        reply.outcome.error().message = std::move(failed.error());
        reply.connection_lost = true;
      }
      return replies_.send(std::move(reply));
    }
    reply.catalog_follows = catalog_may_use_live();
    return send_then_reload_catalog(std::move(reply), request.connection_id);
  }

  bool operator()(FetchTablePage& request) {
    std::expected<QueryResult, std::string> outcome = run_table_statement(
        request.table, request.connection_id, [&](char quote) {
          return table_page_sql(quote, request.table, request.page_size, request.page_offset);
        });
    const bool lost = drop_lost_connection(outcome);
    if (outcome && request.table.row_id && !outcome->columns.empty()) {
      outcome->columns.pop_back();  // the rowid stays in the rows, past the columns
    }
    TablePageLoaded reply{std::move(outcome), std::move(request.table.schema),
                          std::move(request.table.table), request.connection_id,
                          request.page_offset, lost};
    reply.request_id = request.request_id;
    return replies_.send(std::move(reply));
  }

  bool operator()(CountTableRows& request) {
    std::expected<QueryResult, std::string> outcome =
        run_table_statement(request.table, request.connection_id,
                            [&](char quote) { return table_count_sql(quote, request.table); });
    TableRowsCounted reply{std::unexpected(std::string()), request.connection_id,
                           request.request_id, drop_lost_connection(outcome)};
    if (!outcome) {
      reply.count = std::unexpected(std::move(outcome.error()));
    } else if (const std::optional<std::uint64_t> count = single_count(*outcome)) {
      reply.count = *count;
    } else {
      reply.count = std::unexpected(std::string("The server answered the count with no number"));
    }
    return replies_.send(std::move(reply));
  }

  bool operator()(ExportRows& request) {
    RowsExported reply{ExportEnd::Failed, 0, std::string(kNoLiveConnection), request.connection_id,
                       request.query_id};
    if (live_ && !rerun_may_change_transaction()) {
      reply = export_rows(request);
    } else if (live_) {
      reply.end = ExportEnd::RefusedInTransaction;
      reply.error.clear();
    }
    return replies_.send(std::move(reply));
  }

  bool owes_row_counts() const { return pending_.has_value(); }

  // Counts the owed structure on the live connection and sends the RowCounts reply; when the
  // structure's connection has been replaced or closed since, the reply is a failure that
  // changes nothing.
  bool count_pending_rows() {
    PendingRowCounts pending = std::move(*pending_);
    pending_.reset();
    // Counts owed when the user opened a transaction block stay unknown; the structure that
    // follows the block's end brings new ones.
    LiveConnection* connection =
        live_ && !pending_of_closed_connection_ && catalog_may_use_live() ? &*live_ : nullptr;
    pending_of_closed_connection_ = false;
    // A request that arrives meanwhile ends the exact counting: the rest get estimates.
    const StopCounting request_waits = [this] { return requests_.has_queued(); };
    return replies_.send(count_rows(std::move(pending), connection, request_waits));
  }

 private:
  // When `outcome` failed because the live connection is lost, closes it (and the catalog
  // thread's), words the failure for the status and answers true. Owed row counts are then
  // answered as failures.
  template <typename Value>
  bool drop_lost_connection(std::expected<Value, std::string>& outcome) {
    const bool lost =
        !outcome && live_ &&
        std::visit([](const auto& connection) { return connection.connection_lost(); }, *live_);
    if (lost) {
      // A tunnel that ended is the cause the user can act on; the engine saw only its end.
      std::optional<std::string> tunnel_lost = tunnel_ ? tunnel_->lost() : std::nullopt;
      outcome = std::unexpected(connection_lost_text(tunnel_lost ? *tunnel_lost : outcome.error()));
      catalog_.reset();
      close_connection();
      pending_of_closed_connection_ = pending_.has_value();
    }
    return lost;
  }

  // Closes the live connection, then the tunnel it ran through.
  void close_connection() {
    live_.reset();
    tunnel_.reset();
  }

  char identifier_quote() const {
    return std::visit(
        [](const auto& connection) {
          return std::remove_cvref_t<decltype(connection)>::identifier_quote;
        },
        *live_);
  }

  // Whether a statement of the user's that fails or is cancelled now would abort the
  // connection's transaction block (PostgreSQL inside one).
  bool rerun_may_change_transaction() const {
    return std::visit(
        [](const auto& connection) {
          return std::remove_cvref_t<decltype(connection)>::failure_aborts_transaction &&
                 connection.transaction_state() != TransactionState::Idle;
        },
        *live_);
  }

  RowsExported export_rows(ExportRows& request) {
    RowsExported reply{ExportEnd::Failed, 0, {}, request.connection_id, request.query_id};
    std::optional<CsvFileStream> file;
    RowSink* sink = nullptr;
    if (const auto* path = std::get_if<std::filesystem::path>(&request.destination)) {
      auto created = CsvFileStream::create(*path, request.progress.get());
      if (!created) {
        reply.error = std::move(created.error());
        return reply;
      }
      sink = &file.emplace(std::move(*created));
    } else {
      sink = std::get<std::shared_ptr<RowSink>>(request.destination).get();
    }
    if (request.sql.empty()) {
      if (auto checked = check_row_filter(request.table.filter); !checked) {
        reply.error = std::move(checked.error());
        return reply;
      }
      request.sql = table_select_sql(identifier_quote(), request.table);
    }
    register_cancel_target(request.connection_id, request.query_id);
    std::expected<void, std::string> streamed = std::visit(
        [&](auto& connection) { return connection.stream_rows(request.sql, *sink); }, *live_);
    cancel_slot_.clear(request.connection_id, request.query_id);
    reply.connection_lost = drop_lost_connection(streamed);
    if (request.progress->stop.load()) {
      reply.end = ExportEnd::Cancelled;  // the file goes with `file`
      return reply;
    }
    if (streamed && file && file->failure()) {
      streamed = std::unexpected(*file->failure());
    } else if (streamed && file) {
      streamed = file->finish();
    }
    if (!streamed) {
      reply.error = std::move(streamed.error());
      return reply;
    }
    reply.end = ExportEnd::Written;
    reply.rows = file ? file->rows() : request.progress->rows.load();
    return reply;
  }

  void register_cancel_target(const ProfileId& connection_id, std::uint64_t query_id) {
    CancelTarget target = std::visit(
        [&](const auto& connection) {
          CancelTarget registered{EngineCancelHandle(connection.cancel_handle()), connection_id,
                                  query_id};
          if constexpr (requires { connection.socket_descriptor(); }) {
            registered.socket = connection.socket_descriptor();
          }
          return registered;
        },
        *live_);
    cancel_slot_.register_target(std::move(target));
  }

  // Runs the statement `build` makes for the engine's quote, as a table page (cancellable
  // under query id 0), once the table's filter has passed check_row_filter.
  template <typename BuildSql>
  std::expected<QueryResult, std::string> run_table_statement(const TableQuery& table,
                                                              const ProfileId& connection_id,
                                                              BuildSql build) {
    if (!live_) {
      return std::unexpected(std::string(kNoLiveConnection));
    }
    if (auto checked = check_row_filter(table.filter); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    return run_cancellable(build(identifier_quote()), connection_id, kTablePageQueryId);
  }

  // Runs `sql` on the live connection with its cancel target registered under `query_id`.
  std::expected<QueryResult, std::string> run_cancellable(std::string_view sql,
                                                          const ProfileId& connection_id,
                                                          std::uint64_t query_id) {
    register_cancel_target(connection_id, query_id);
    auto outcome = std::visit([&](auto& connection) { return connection.run(sql); }, *live_);
    cancel_slot_.clear(connection_id, query_id);
    return outcome;
  }

  // Sends `reply`; when it announces a catalog reload (catalog_follows), the reloaded structure
  // follows it, from the catalog thread or loaded here, and its row counts later still.
  template <typename Reply>
  bool send_then_reload_catalog(Reply reply, const ProfileId& connection_id) {
    if (!reply.catalog_follows) {
      return replies_.send(std::move(reply));
    }
    if (catalog_) {
      StructureReload reload{connection_id, current_database()};
      return catalog_->reload(std::move(reload), [&] { return replies_.send(std::move(reply)); });
    }
    if (!replies_.send(std::move(reply))) {
      return false;
    }
    CatalogLoaded loaded{load_structure(), connection_id};
    if (!loaded.catalog) {
      return replies_.send(std::move(loaded));
    }
    loaded.catalog_id = next_catalog_id_;
    Catalog structure = *loaded.catalog;
    return send_owing_row_counts(std::move(loaded), std::move(structure), connection_id);
  }

  // Numbers the structure with the next catalog id when it loads.
  std::expected<Catalog, std::string> load_structure() {
    auto structure =
        std::visit([](auto& connection) { return connection.load_catalog_structure(); }, *live_);
    if (structure) {
      ++next_catalog_id_;
    }
    return structure;
  }

  // Whether the client's own catalog work may run on the live connection now (or, on the
  // catalog thread's connection, would see what the user sees): outside a transaction block,
  // or on an engine whose catalog reads cannot disturb one.
  bool catalog_may_use_live() const {
    return std::visit(
        [](const auto& connection) {
          return std::remove_cvref_t<decltype(connection)>::catalog_safe_inside_transaction ||
                 connection.transaction_state() == TransactionState::Idle;
        },
        *live_);
  }

  // The database a USE made current on the live connection, where the engine's catalog is
  // that of the current database; empty otherwise.
  std::string current_database() const {
    return std::visit(
        [](const auto& connection) -> std::string {
          if constexpr (requires { connection.current_database(); }) {
            return connection.current_database();
          } else {
            return {};
          }
        },
        *live_);
  }

  // Moves the owed counts, and every later structure reload and its counts, to a connection
  // of their own where the engine can open one. Opened after the structure's reply has gone
  // out, so the tree never waits for it; where it cannot be opened (an account limited to one
  // connection), this thread keeps reloading and counting between requests, outside the
  // user's transactions.
  void start_catalog_thread() {
    if (!pending_) {
      return;
    }
    std::optional<LiveConnection> connection = open_counting_connection(*live_);
    if (!connection) {
      return;
    }
    catalog_ = CatalogThread::start(std::move(*connection), std::move(*pending_), replies_,
                                    next_catalog_id_);
    pending_.reset();
  }

  // Sends `reply`, which carries the newest structure loaded on this thread, and owes that
  // structure's row counts: the reply announces a RowCounts reply unless one is owed already
  // (it will now count this newer structure), which this thread counts when no request waits.
  template <typename Reply>
  bool send_owing_row_counts(Reply reply, Catalog structure, const ProfileId& connection_id) {
    reply.row_counts_follow = !pending_.has_value();
    pending_ = PendingRowCounts{std::move(structure), connection_id, next_catalog_id_};
    pending_of_closed_connection_ = false;
    return replies_.send(std::move(reply));
  }

  CancelSlot& cancel_slot_;
  Channel<WorkerRequest>& requests_;
  Channel<WorkerReply>& replies_;
  // The SSH tunnel live_ runs through, if any; declared before it so that it ends after it.
  std::unique_ptr<SshTunnel> tunnel_;
  std::optional<LiveConnection> live_;
  // The catalog work for live_ where its engine can open a connection of its own; declared
  // after live_ so that it ends first.
  std::unique_ptr<CatalogThread> catalog_;
  // Counts owed and counted on this thread, between requests.
  std::optional<PendingRowCounts> pending_;
  bool pending_of_closed_connection_ = false;  // answered as a failure, never counted on another
  // The id of the newest structure loaded; advanced by catalog_ alone while it exists.
  std::uint64_t next_catalog_id_ = 0;
};

}  // namespace

void run_worker_loop(Channel<WorkerRequest>& requests, Channel<WorkerReply>& replies,
                     CancelSlot& cancel_slot) {
  {
    RequestHandler handler(cancel_slot, requests, replies);  // owns the live connection
    for (;;) {
      // Owed row counts wait for every request already queued, and counting gives way to one
      // that arrives: a statement is never held back by more than one count in progress.
      std::optional<WorkerRequest> request =
          handler.owes_row_counts() ? requests.try_receive() : requests.receive();
      if (!request) {
        if (handler.owes_row_counts()) {
          if (!handler.count_pending_rows()) {
            break;
          }
          continue;
        }
        break;
      }
      if (!std::visit(handler, *request)) {
        break;
      }
    }
  }  // the live connection closes here
  requests.close();
  replies.close();
}

}  // namespace db_client::detail
