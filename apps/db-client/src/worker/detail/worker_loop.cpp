#include "worker/detail/worker_loop.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "worker/live_connection.h"

namespace db_client::detail {
namespace {

constexpr const char* kNoLiveConnection = "No live connection";

// The worker's private state and one handler per request. Connections are used only through
// generic lambdas, so a new engine alternative needs nothing here.
class RequestHandler {
 public:
  explicit RequestHandler(CancelSlot& cancel_slot) : cancel_slot_(cancel_slot) {}

  // Every handler answers with its reply; Shutdown answers nothing and ends the loop.
  std::optional<WorkerReply> operator()(Shutdown&) { return std::nullopt; }

  std::optional<WorkerReply> operator()(OpenConnection& request) {
    auto opened = open_live_connection(request.profile);
    if (!opened) {
      live_.reset();
      return ConnectionFailed{std::move(request.profile.name), std::move(opened.error()),
                              request.profile.id};
    }
    live_.reset();
    live_.emplace(std::move(*opened));
    Catalog catalog = load_catalog().value_or(Catalog{});
    return ConnectionOpened{std::move(request.profile.name), std::move(catalog),
                            request.profile.id};
  }

  std::optional<WorkerReply> operator()(ExecuteSql& request) {
    if (!live_) {
      return SqlFinished{std::unexpected(std::string(kNoLiveConnection)), std::nullopt,
                         request.connection_id, request.query_id};
    }
    EngineCancelHandle handle = std::visit(
        [](auto& connection) { return EngineCancelHandle(connection.cancel_handle()); }, *live_);
    cancel_slot_.register_target({std::move(handle), request.connection_id, request.query_id});
    auto outcome =
        std::visit([&](auto& connection) { return connection.run(request.sql); }, *live_);
    cancel_slot_.clear(request.connection_id, request.query_id);

    // A statement that returned no rows may have changed the schema.
    std::optional<Catalog> catalog;
    if (outcome && !outcome->returned_rows) {
      auto reloaded = load_catalog();
      if (reloaded) {
        catalog = std::move(*reloaded);
      }
    }
    return SqlFinished{std::move(outcome), std::move(catalog), request.connection_id,
                       request.query_id};
  }

  std::optional<WorkerReply> operator()(FetchTablePage& request) {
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
    return TablePageLoaded{std::move(outcome), std::move(request.schema), std::move(request.table),
                           request.connection_id, request.page_offset};
  }

 private:
  std::expected<Catalog, std::string> load_catalog() {
    return std::visit([](auto& connection) { return connection.load_catalog(); }, *live_);
  }

  CancelSlot& cancel_slot_;
  std::optional<LiveConnection> live_;
};

}  // namespace

void run_worker_loop(Channel<WorkerRequest>& requests, Channel<WorkerReply>& replies,
                     CancelSlot& cancel_slot) {
  {
    RequestHandler handler(cancel_slot);  // owns the live connection
    for (;;) {
      std::optional<WorkerRequest> request = requests.receive();
      if (!request) {
        break;
      }
      std::optional<WorkerReply> reply = std::visit(handler, *request);
      if (!reply || !replies.send(std::move(*reply))) {
        break;
      }
    }
  }  // the live connection closes here
  requests.close();
  replies.close();
}

}  // namespace db_client::detail
