#include "worker/detail/worker_loop.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "worker/live_connection.h"

namespace db_client::detail {
namespace {

constexpr const char* kNoLiveConnection = "No live connection";

// The structure whose row counts are still owed to the workspace: at most one RowCounts reply
// is announced at a time, and it always counts the newest structure of the live connection.
struct PendingRowCounts {
  Catalog structure;
  ProfileId connection_id;
  std::uint64_t catalog_id = 0;
  bool of_closed_connection = false;  // answered as a failure, never counted on another one
};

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
    if (pending_) {
      pending_->of_closed_connection = true;
    }
    auto opened = open_live_connection(request.profile);
    if (!opened) {
      live_.reset();
      return replies_.send(ConnectionFailed{std::move(request.profile.name),
                                            std::move(opened.error()), request.profile.id});
    }
    live_.reset();
    live_.emplace(std::move(*opened));
    ConnectionOpened reply{std::move(request.profile.name), Catalog{}, request.profile.id};
    if (auto structure = load_structure()) {
      reply.catalog_id = next_catalog_id_;
      reply.row_counts_follow = owe_row_counts(*structure, request.profile.id);
      reply.catalog = std::move(*structure);
    }
    return replies_.send(std::move(reply));
  }

  // The statement's reply goes out as soon as the statement has finished; a reloaded
  // structure follows it, and its row counts come later still (see count_pending_rows).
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
    if (loaded.catalog) {
      loaded.catalog_id = next_catalog_id_;
      loaded.row_counts_follow = owe_row_counts(*loaded.catalog, request.connection_id);
    }
    return replies_.send(std::move(loaded));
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

  // Sends the owed RowCounts reply; when the structure's connection has been replaced or
  // closed since, the reply is a failure that changes nothing.
  bool count_pending_rows() {
    PendingRowCounts pending = std::move(*pending_);
    pending_.reset();
    CatalogLoaded loaded{std::unexpected(std::string(kNoLiveConnection)), pending.connection_id,
                         pending.catalog_id, CatalogStage::RowCounts};
    if (live_ && !pending.of_closed_connection) {
      // A request that arrives meanwhile ends the exact counting: the rest get estimates.
      const StopCounting request_waits = [this] { return requests_.has_queued(); };
      std::visit(
          [&](auto& connection) { connection.load_row_counts(pending.structure, request_waits); },
          *live_);
      loaded.catalog = std::move(pending.structure);
    }
    return replies_.send(std::move(loaded));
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

  // Records that `structure` is to be counted; true when that needs a newly announced reply,
  // false when an announced one is still owed (it will now count this newer structure).
  bool owe_row_counts(const Catalog& structure, const ProfileId& connection_id) {
    const bool announced = pending_.has_value();
    pending_ = PendingRowCounts{structure, connection_id, next_catalog_id_};
    return !announced;
  }

  CancelSlot& cancel_slot_;
  Channel<WorkerRequest>& requests_;
  Channel<WorkerReply>& replies_;
  std::optional<LiveConnection> live_;
  std::optional<PendingRowCounts> pending_;
  std::uint64_t next_catalog_id_ = 0;  // the id of the newest structure loaded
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
