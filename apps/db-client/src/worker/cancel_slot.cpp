/*
 * Holds the cancel target that the UI thread and the worker share. The worker registers a target
 * before it executes and clears it afterward, and the UI thread cancels through it. A single mutex
 * guards the target, the fired flag and the connect flags. fire() releases that mutex before it
 * calls into the engine, so a slow server cancel never blocks the worker's register or clear.
 * Abandoning a connect is a separate flag that the connect polls.
 */
#include "worker/cancel_slot.h"

#include <sys/socket.h>

#include <type_traits>
#include <utility>
#include <variant>

namespace db_client {

void CancelSlot::register_target(CancelTarget target) {
  const std::lock_guard lock(mutex_);
  target_ = std::move(target);
  // Resetting the flag lets the new target be cancelled even if the one it replaces was already
  // fired.
  fired_ = false;
}

void CancelSlot::clear(const ProfileId& connection_id, std::uint64_t query_id) {
  const std::lock_guard lock(mutex_);
  // Both ids must match, so a clear for an older query leaves a newer target in place.
  if (target_ && target_->connection_id == connection_id && target_->query_id == query_id) {
    target_.reset();
  }
}

bool CancelSlot::fire(std::unique_lock<std::mutex>& lock) {
  if (!target_ || fired_) {
    return false;
  }
  // This is set while the lock is still held, so when two cancels race only the first one fires.
  fired_ = true;
  // A copy of the handle stays usable after the unlock, even once the worker clears or replaces
  // the target.
  EngineCancelHandle handle = target_->handle;
  lock.unlock();
  std::visit(
      [this](const auto& engine_handle) {
        // SQLite's interrupt sets a flag; a server's cancel opens a connection to the server.
        if constexpr (std::is_same_v<std::decay_t<decltype(engine_handle)>, SqliteInterruptHandle>) {
          engine_handle.fire();
        } else {
          // The server cancel is handed to senders_, so cancel() returns without waiting on the
          // network.
          senders_.start([engine_handle] { engine_handle.fire(); });
        }
      },
      handle);
  return true;
}

bool CancelSlot::cancel(const ProfileId& connection_id, std::uint64_t query_id) {
  std::unique_lock lock(mutex_);
  if (!target_ || target_->connection_id != connection_id || target_->query_id != query_id) {
    return false;
  }
  return fire(lock);
}

bool CancelSlot::cancel_current() {
  std::unique_lock lock(mutex_);
  // During a connect, abandoning it comes before any registered target. A second call during the
  // same connect falls through to fire().
  if (connecting_ && !connect_abandoned_) {
    connect_abandoned_ = true;
    return true;
  }
  return fire(lock);
}

void CancelSlot::begin_connect() {
  const std::lock_guard lock(mutex_);
  connecting_ = true;
  connect_abandoned_ = false;
}

void CancelSlot::end_connect() {
  const std::lock_guard lock(mutex_);
  connecting_ = false;
  connect_abandoned_ = false;
}

bool CancelSlot::connect_abandoned() {
  const std::lock_guard lock(mutex_);
  return connect_abandoned_;
}

void CancelSlot::sever() {
  const std::lock_guard lock(mutex_);
  // The socket is -1 for SQLite, so nothing is shut down. sever() does not mark the target fired.
  if (target_ && target_->socket >= 0) {
    ::shutdown(target_->socket, SHUT_RDWR);
  }
}

}  // namespace db_client
