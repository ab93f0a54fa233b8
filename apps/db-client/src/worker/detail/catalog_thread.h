// The client's own catalog work for engines that can open a second connection: structure
// reloads after the user's statements, row counts, and on MySQL the foreign keys. It never
// runs on the user's connection, so it can neither run inside nor abort the user's
// transaction, nor change what the user's session reports (ROW_COUNT(), FOUND_ROWS()); and
// on MariaDB with 10,000 tables, where counting holds its connection for seconds with
// statements that cannot be interrupted, it never holds back a statement of the user.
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

// A structure reload announced to the workspace (SqlFinished::catalog_follows).
struct StructureReload {
  ProfileId connection_id;
  // The database the user's connection has made current (MySQL); empty where the engine's
  // catalog does not depend on it.
  std::string database;
};

// The RowCounts reply for `pending`: its structure counted on `connection`, or, without one,
// a failure (which changes nothing in the workspace).
CatalogLoaded count_rows(PendingRowCounts pending, LiveConnection* connection,
                         const StopCounting& stop);

// The thread "db-catalog" of one live connection, with a connection of its own; it sends the
// Structure and RowCounts replies itself. Reloads are answered in the order announced; when
// several wait, one load answers them all (the older ones as failures, which change nothing).
// At most one RowCounts reply is owed at a time, and it always counts the newest structure: a
// newer one ends the exact counting of the older (between two batches).
class CatalogThread {
 public:
  // Starts counting on `connection` with `owed`, whose RowCounts reply has been announced
  // already. `catalog_ids` numbers the structures loaded; the thread alone advances it until
  // it has ended. Should the thread not start, the destructor answers `owed` as a failure.
  static std::unique_ptr<CatalogThread> start(LiveConnection connection, PendingRowCounts owed,
                                              Channel<WorkerReply>& replies,
                                              std::uint64_t& catalog_ids);

  // Ends the work in progress at once by shutting down its connection's socket (a MariaDB
  // statement that reads every table's foreign keys would otherwise hold the worker for
  // seconds), joins the thread, and answers every owed reply as a failure, so that no
  // announced reply is ever missing.
  ~CatalogThread();
  CatalogThread(const CatalogThread&) = delete;
  CatalogThread& operator=(const CatalogThread&) = delete;

  // Owes a reload of the structure. `send_announcement()` sends the reply that announces it
  // (under the lock that orders the replies of both threads, so the structure never arrives
  // first); answers what it answers.
  bool reload(StructureReload reload, const std::function<bool()>& send_announcement);

 private:
  CatalogThread(LiveConnection connection, PendingRowCounts owed, Channel<WorkerReply>& replies,
                std::uint64_t& catalog_ids);
  void run();
  // Loads the structure for the `answering` reloads announced first and sends their replies.
  void load_structure(const StructureReload& reload, std::uint64_t answering);
  // Sends `counted` unless a newer structure is waiting or the thread is ending.
  void answer(CatalogLoaded counted);
  // Sends the owed RowCounts reply, if any, as a failure (which changes nothing).
  void answer_owed_counts_as_failure();

  LiveConnection connection_;      // only the thread uses it once started
  const int socket_;               // connection_'s, or -1
  const ProfileId connection_id_;  // of the live connection this thread works for
  Channel<WorkerReply>& replies_;
  std::uint64_t& catalog_ids_;
  std::mutex mutex_;  // guards everything below, and orders the replies the two threads send
  std::condition_variable wake_;
  std::optional<StructureReload> reload_;    // the newest reload owed, not yet being loaded
  std::uint64_t reloads_owed_ = 0;           // Structure replies announced and not yet sent
  std::optional<PendingRowCounts> waiting_;  // counts owed, not yet being counted
  // Set from the announcement of a RowCounts reply until it is sent: the ids of the newest
  // structure, which that reply answers for.
  std::optional<std::pair<ProfileId, std::uint64_t>> counts_owed_;
  bool busy_ = false;  // a statement runs on connection_
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace db_client::detail
