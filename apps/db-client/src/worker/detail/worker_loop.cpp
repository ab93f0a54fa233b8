#include "worker/detail/worker_loop.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "worker/detail/counting_thread.h"
#include "worker/live_connection.h"

namespace db_client::detail {
namespace {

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
    // Counts owed for the connection being replaced are answered as failures.
    counting_.reset();
    pending_of_closed_connection_ = pending_.has_value();
    auto opened = open_live_connection(request.profile);
    if (!opened) {
      live_.reset();
      return replies_.send(ConnectionFailed{std::move(request.profile.name),
                                            std::move(opened.error()), request.profile.id});
    }
    live_.reset();
    live_.emplace(std::move(*opened));
    ConnectionOpened reply{std::move(request.profile.name), Catalog{}, request.profile.id};
    auto structure = load_structure();
    if (!structure) {
      return replies_.send(std::move(reply));
    }
    reply.catalog_id = next_catalog_id_;
    reply.catalog = *structure;
    if (!send_owing_row_counts(std::move(reply), std::move(*structure), request.profile.id)) {
      return false;
    }
    start_counting_thread();
    return true;
  }

  // The statement's reply goes out as soon as the statement has finished; a reloaded
  // structure follows it, and its row counts come later still (see send_owing_row_counts).
  bool operator()(ExecuteSql& request) {
    if (!live_) {
      return replies_.send(SqlFinished{std::unexpected(std::string(kNoLiveConnection)),
                                       request.connection_id, request.query_id});
    }
    EngineCancelHandle handle = std::visit(
        [](auto& connection) { return EngineCancelHandle(connection.cancel_handle()); }, *live_);
    cancel_slot_.register_target({std::move(handle), request.connection_id, request.query_id});
    auto outcome =
        std::visit([&](auto& connection) { return connection.run(request.sql); }, *live_);
    cancel_slot_.clear(request.connection_id, request.query_id);

    // A statement that returned no rows may have changed the schema.
    const bool reload = outcome && !outcome->returned_rows;
    if (!replies_.send(SqlFinished{std::move(outcome), request.connection_id, request.query_id,
                                   reload})) {
      return false;
    }
    if (!reload) {
      return true;
    }
    CatalogLoaded loaded{load_structure(), request.connection_id};
    if (!loaded.catalog) {
      return replies_.send(std::move(loaded));
    }
    loaded.catalog_id = next_catalog_id_;
    Catalog structure = *loaded.catalog;
    return send_owing_row_counts(std::move(loaded), std::move(structure), request.connection_id);
  }

  bool operator()(FetchTablePage& request) {
    std::expected<QueryResult, std::string> outcome =
        std::unexpected(std::string(kNoLiveConnection));
    if (live_) {
      outcome = std::visit(
          [&](auto& connection) {
            constexpr char quote = std::remove_cvref_t<decltype(connection)>::identifier_quote;
            return connection.run(table_page_sql(quote, request.schema, request.table,
                                                 request.page_size, request.page_offset));
          },
          *live_);
    }
    return replies_.send(TablePageLoaded{std::move(outcome), std::move(request.schema),
                                         std::move(request.table), request.connection_id,
                                         request.page_offset});
  }

  bool owes_row_counts() const { return pending_.has_value(); }

  // Counts the owed structure on the live connection and sends the RowCounts reply; when the
  // structure's connection has been replaced or closed since, the reply is a failure that
  // changes nothing.
  bool count_pending_rows() {
    PendingRowCounts pending = std::move(*pending_);
    pending_.reset();
    LiveConnection* connection = live_ && !pending_of_closed_connection_ ? &*live_ : nullptr;
    pending_of_closed_connection_ = false;
    // A request that arrives meanwhile ends the exact counting: the rest get estimates.
    const StopCounting request_waits = [this] { return requests_.has_queued(); };
    return replies_.send(count_rows(std::move(pending), connection, request_waits));
  }

 private:
  // Numbers the structure with the next catalog id when it loads.
  std::expected<Catalog, std::string> load_structure() {
    auto structure =
        std::visit([](auto& connection) { return connection.load_catalog_structure(); }, *live_);
    if (structure) {
      ++next_catalog_id_;
    }
    return structure;
  }

  // Moves the owed counts, and every later structure's, to a connection of their own where
  // the engine can open one. Opened after the structure's reply has gone out, so the tree
  // never waits for it; where it cannot be opened (an account limited to one connection),
  // this thread keeps counting between requests.
  void start_counting_thread() {
    if (!pending_) {
      return;
    }
    std::optional<LiveConnection> connection = open_counting_connection(*live_);
    if (!connection) {
      return;
    }
    counting_ = CountingThread::start(std::move(*connection), std::move(*pending_), replies_);
    pending_.reset();
  }

  // Sends `reply`, which carries the newest structure, and owes that structure's row counts:
  // the reply announces a RowCounts reply unless one is owed already (it will now count this
  // newer structure). The counting thread counts them if there is one; otherwise this thread
  // does when no request waits.
  template <typename Reply>
  bool send_owing_row_counts(Reply reply, Catalog structure, const ProfileId& connection_id) {
    PendingRowCounts pending{std::move(structure), connection_id, next_catalog_id_};
    if (counting_) {
      return counting_->owe(std::move(pending), [&](bool announce) {
        reply.row_counts_follow = announce;
        return replies_.send(std::move(reply));
      });
    }
    reply.row_counts_follow = !pending_.has_value();
    pending_ = std::move(pending);
    pending_of_closed_connection_ = false;
    return replies_.send(std::move(reply));
  }

  CancelSlot& cancel_slot_;
  Channel<WorkerRequest>& requests_;
  Channel<WorkerReply>& replies_;
  std::optional<LiveConnection> live_;
  // Counts for live_ where its engine can count on a connection of its own; declared after
  // live_ so that it ends first.
  std::unique_ptr<CountingThread> counting_;
  // Counts owed and counted on this thread, between requests.
  std::optional<PendingRowCounts> pending_;
  bool pending_of_closed_connection_ = false;  // answered as a failure, never counted on another
  std::uint64_t next_catalog_id_ = 0;          // the id of the newest structure loaded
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
