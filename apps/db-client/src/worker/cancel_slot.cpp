#include "worker/cancel_slot.h"

#include <utility>
#include <variant>

namespace db_client {
namespace {

bool names(const std::optional<CancelTarget>& target, const ProfileId& connection_id,
           std::uint64_t query_id) {
  return target && target->connection_id == connection_id && target->query_id == query_id;
}

}  // namespace

void CancelSlot::register_target(CancelTarget target) {
  const std::lock_guard lock(mutex_);
  target_ = std::move(target);
}

void CancelSlot::clear(const ProfileId& connection_id, std::uint64_t query_id) {
  const std::lock_guard lock(mutex_);
  if (names(target_, connection_id, query_id)) {
    target_.reset();
  }
}

bool CancelSlot::cancel(const ProfileId& connection_id, std::uint64_t query_id) {
  std::optional<CancelTarget> taken;
  {
    const std::lock_guard lock(mutex_);
    if (!names(target_, connection_id, query_id)) {
      return false;
    }
    taken = std::exchange(target_, std::nullopt);
  }
  std::visit([](const auto& handle) { handle.fire(); }, taken->handle);
  return true;
}

}  // namespace db_client
