// The second step of a catalog load (row counts, and on MySQL the foreign keys) for engines
// that can count on a connection of their own. On MariaDB with 10,000 tables that step holds
// its connection for seconds with statements that cannot be interrupted; on a connection of
// its own it never holds back a statement of the user.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "worker/channel.h"
#include "worker/live_connection.h"
#include "worker/worker_protocol.h"

namespace db_client::detail {

// The failure of a reply whose connection the worker no longer has.
inline constexpr const char* kNoLiveConnection = "No live connection";

// A structure whose row counts are owed to the workspace.
struct PendingRowCounts {
  Catalog structure;
  ProfileId connection_id;
  std::uint64_t catalog_id = 0;
};

// The RowCounts reply for `pending`: its structure counted on `connection`, or, without one,
// a failure (which changes nothing in the workspace).
CatalogLoaded count_rows(PendingRowCounts pending, LiveConnection* connection,
                         const StopCounting& stop);

// The thread "db-counts" of one live connection, with a connection of its own; it sends each
// RowCounts reply itself. At most one RowCounts reply is owed at a time, and it always counts
// the newest structure handed over: a newer one ends the exact counting of the older (between
// two batches), whose result is dropped.
class CountingThread {
 public:
  // Starts counting on `connection` with `owed`, whose RowCounts reply has been announced
  // already. Should the thread not start, the destructor answers `owed` as a failure.
  static std::unique_ptr<CountingThread> start(LiveConnection connection, PendingRowCounts owed,
                                               Channel<WorkerReply>& replies);

  // Ends the count in progress at once by shutting down its connection's socket (a MariaDB
  // statement that reads every table's foreign keys would otherwise hold the worker for
  // seconds), joins the thread, and answers an owed reply as a failure, so that no announced
  // reply is ever missing.
  ~CountingThread();
  CountingThread(const CountingThread&) = delete;
  CountingThread& operator=(const CountingThread&) = delete;

  // Hands over `pending`. `send_announcement(announce)` sends the reply that carries the
  // structure and is called before any RowCounts reply can follow: `announce` is true when
  // that reply must announce a RowCounts reply, false when one is owed already (it will now
  // count `pending`). Answers what `send_announcement` answers.
  bool owe(PendingRowCounts pending, const std::function<bool(bool announce)>& send_announcement);

 private:
  CountingThread(LiveConnection connection, PendingRowCounts owed, Channel<WorkerReply>& replies);
  void run();
  // The next structure to count; nullopt once the thread is to end.
  std::optional<PendingRowCounts> next_job();
  // Sends `counted` unless a newer structure is waiting or the thread is ending.
  void answer(CatalogLoaded counted);

  LiveConnection connection_;  // only the thread uses it once started
  const int socket_;           // connection_'s, or -1
  Channel<WorkerReply>& replies_;
  std::mutex mutex_;  // guards everything below, and orders the replies the two threads send
  std::condition_variable wake_;
  std::optional<PendingRowCounts> waiting_;  // handed over, not yet being counted
  bool counting_ = false;                    // a count runs on connection_
  // Set from the announcement of a RowCounts reply until it is sent: the ids of the newest
  // structure handed over, which that reply answers for.
  std::optional<std::pair<ProfileId, std::uint64_t>> owed_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace db_client::detail
