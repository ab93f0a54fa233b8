// The one object the UI thread and the worker share: the cancel target of the statement (or
// table page) the worker is executing. Its mutex decides the race between a cancel and the
// statement's end: whichever side comes first wins, and exactly one of the two happens.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "model/connection_profile.h"
#include "worker/detail/cancel_senders.h"
#include "worker/live_connection.h"

namespace db_client {

// Table page loads register under this query id; statements' ids start at 1.
inline constexpr std::uint64_t kTablePageQueryId = 0;

struct CancelTarget {
  EngineCancelHandle handle;
  ProfileId connection_id;
  std::uint64_t query_id = 0;
  // The connection's socket, or -1 (SQLite). Valid while the target is registered: the worker
  // clears the target before the connection can close.
  int socket = -1;
};

// Thread-safe. States: empty, holding the target of the work being executed, or holding it
// once its cancel has been fired (it cannot be fired again).
class CancelSlot {
 public:
  // Worker, before executing: holds `target`, replacing any earlier one.
  void register_target(CancelTarget target);
  // Worker, after executing: empties the slot if it still holds this query's target.
  void clear(const ProfileId& connection_id, std::uint64_t query_id);
  // UI thread: if the slot holds exactly this query's target and its cancel has not been
  // fired, fires it outside the lock and answers true; otherwise answers false. SQLite's
  // interrupt takes effect before this returns; a server's cancel is sent from a thread of
  // its own, which the slot joins (within CancelSenders::kJoinBound) when it is destroyed.
  bool cancel(const ProfileId& connection_id, std::uint64_t query_id);
  // UI thread: fires the cancel of whatever work is registered (a statement or a table page),
  // unless fired already, or abandons the connect in progress; true when it did either.
  bool cancel_current();
  // Worker: a connect starts or ends. While one runs, cancel_current() abandons it.
  void begin_connect();
  void end_connect();
  // Worker, asked by the connect in progress: whether it has been abandoned.
  bool connect_abandoned();
  // UI thread, when the engine's cancel cannot reach the server (a dead network): shuts down
  // the registered work's socket, which ends it at once as on a lost connection.
  void sever();

 private:
  // Fires the registered target's cancel outside the lock, once; the caller holds `lock`.
  bool fire(std::unique_lock<std::mutex>& lock);

  detail::CancelSenders senders_;  // declared first: destroyed last, after the state below
  std::mutex mutex_;
  std::optional<CancelTarget> target_;
  bool fired_ = false;
  bool connecting_ = false;
  bool connect_abandoned_ = false;
};

}  // namespace db_client
