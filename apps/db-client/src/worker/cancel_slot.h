// The one object the UI thread and the worker share: the cancel target of the statement the
// worker is executing. Its mutex decides the race between a cancel and the statement's end:
// whichever side takes the target first wins, and exactly one of the two happens.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "model/connection_profile.h"
#include "worker/live_connection.h"

namespace db_client {

struct CancelTarget {
  EngineCancelHandle handle;
  ProfileId connection_id;
  std::uint64_t query_id = 0;
};

// Thread-safe. States: empty, or holding the target of the statement being executed.
class CancelSlot {
 public:
  // Worker, before executing: holds `target`, replacing any earlier one.
  void register_target(CancelTarget target);
  // Worker, after executing: empties the slot if it still holds this query's target (a target
  // already taken by cancel() is left alone).
  void clear(const ProfileId& connection_id, std::uint64_t query_id);
  // UI thread: if the slot holds exactly this query's target, takes it out, fires its engine
  // cancel outside the lock and answers true; otherwise answers false and fires nothing.
  bool cancel(const ProfileId& connection_id, std::uint64_t query_id);

 private:
  std::mutex mutex_;
  std::optional<CancelTarget> target_;
};

}  // namespace db_client
