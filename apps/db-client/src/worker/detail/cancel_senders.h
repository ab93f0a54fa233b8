// The threads that carry a server cancel (PostgreSQL's cancel request, MySQL's KILL QUERY).
// Each opens a connection to the server, so it runs beside the thread that asked for it; they
// are joined before the worker is gone, so none still uses a client library while the
// process exits.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace db_client::detail {

class CancelSenders {
 public:
  CancelSenders();
  // Waits up to kJoinBound for the sends still running and joins them. A send that outlives
  // the bound (a server that takes no connection) is left to end on its own.
  ~CancelSenders();
  CancelSenders(const CancelSenders&) = delete;
  CancelSenders& operator=(const CancelSenders&) = delete;

  // Runs `send` on a thread of its own ("db-cancel"); never waits for it. Without a thread
  // (the system refused one) the cancel is not sent, and the statement runs to its end.
  void start(std::function<void()> send);

  static constexpr std::chrono::milliseconds kJoinBound{2000};

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace db_client::detail
