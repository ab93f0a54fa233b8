/*
 * Counts row structures on a connection of their own. The worker hands each new structure to
 * owe(), and the thread counts the newest one and sends the RowCounts reply. owed_ stays set from
 * the first announcement until a reply is sent. A structure handed in during a count replaces
 * waiting_ and turns stop true, and answer() then drops the older result. The destructor shuts
 * down a busy socket, joins the thread and answers any owed reply as a failure.
 */
#include "worker/detail/counting_thread.h"

#include <pthread.h>
#include <sys/socket.h>

#include <exception>
#include <variant>

namespace db_client::detail {

CatalogLoaded count_rows(PendingRowCounts pending, LiveConnection* connection,
                         const StopCounting& stop) {
  // The reply starts as a failure carrying the pending ids, and it becomes the counted structure
  // only when there is a connection.
  CatalogLoaded loaded{std::unexpected(std::string(kNoLiveConnection)), pending.connection_id,
                       pending.catalog_id, CatalogStage::RowCounts};
  if (connection != nullptr) {
    std::visit([&](auto& live) { live.load_row_counts(pending.structure, stop); }, *connection);
    loaded.catalog = std::move(pending.structure);
  }
  return loaded;
}

namespace {

int socket_of(const LiveConnection& connection) {
  return std::visit(
      [](const auto& live) {
        // An engine without a socket descriptor yields -1, and the destructor skips the shutdown
        // for it.
        if constexpr (requires { live.socket_descriptor(); }) {
          return live.socket_descriptor();
        } else {
          return -1;
        }
      },
      connection);
}

}  // namespace

std::unique_ptr<CountingThread> CountingThread::start(LiveConnection connection,
                                                      PendingRowCounts owed,
                                                      Channel<WorkerReply>& replies) {
  // waiting_ is set in the constructor, so run() starts counting the owed structure at once.
  std::unique_ptr<CountingThread> counting(
      new CountingThread(std::move(connection), std::move(owed), replies));
  try {
    // The raw pointer stays valid because the destructor joins the thread before the object is
    // gone.
    counting->thread_ = std::thread([raw = counting.get()] {
      pthread_setname_np(pthread_self(), "db-counts");
      raw->run();
    });
  } catch (const std::exception&) {
    // Without its thread the owed reply is answered by the destructor, here.
  }
  return counting;
}

CountingThread::CountingThread(LiveConnection connection, PendingRowCounts owed,
                               Channel<WorkerReply>& replies)
    : connection_(std::move(connection)),
      socket_(socket_of(connection_)),
      replies_(replies),
      owed_(std::in_place, owed.connection_id, owed.catalog_id) {
  // The caller has already announced this reply, which is why owed_ is set in the initializer.
  waiting_ = std::move(owed);
}

CountingThread::~CountingThread() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    // The connection closes after the join, so the descriptor is still its own here. An idle
    // connection is left to close cleanly.
    if (counting_ && socket_ >= 0) {
      ::shutdown(socket_, SHUT_RDWR);
    }
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
  // If owed_ is still set after the join, the result was dropped or never produced, so a failure
  // is sent.
  if (owed_) {
    replies_.send(CatalogLoaded{std::unexpected(std::string(kNoLiveConnection)),
                                owed_->first, owed_->second, CatalogStage::RowCounts});
  }
}

bool CountingThread::owe(PendingRowCounts pending,
                         const std::function<bool(bool announce)>& send_announcement) {
  bool sent = false;
  {
    const std::lock_guard lock(mutex_);
    // For example, the first owe() finds nothing owed and announces, while a second owe() before
    // that reply finds owed_ set and does not.
    const bool announce = !owed_;
    owed_.emplace(pending.connection_id, pending.catalog_id);
    waiting_ = std::move(pending);
    // The call happens under the lock, so answer() cannot send the counts before their
    // announcement.
    sent = send_announcement(announce);
  }
  wake_.notify_all();
  return sent;
}

std::optional<PendingRowCounts> CountingThread::next_job() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return ending_ || waiting_.has_value(); });
  if (ending_) {
    return std::nullopt;
  }
  std::optional<PendingRowCounts> job = std::move(waiting_);
  waiting_.reset();
  // counting_ is set under the same lock the destructor checks, so a running count is always shut
  // down.
  counting_ = true;
  return job;
}

void CountingThread::answer(CatalogLoaded counted) {
  const std::lock_guard lock(mutex_);
  counting_ = false;
  // A newer structure is waiting, so this result is dropped and owed_ stays set for the next
  // count.
  if (ending_ || waiting_) {
    return;
  }
  owed_.reset();
  replies_.send(std::move(counted));
}

void CountingThread::run() {
  const StopCounting stop = [this] {
    const std::lock_guard lock(mutex_);
    return ending_ || waiting_.has_value();
  };
  // The loop ends when next_job() sees ending_.
  while (std::optional<PendingRowCounts> job = next_job()) {
    answer(count_rows(std::move(*job), &connection_, stop));
  }
}

}  // namespace db_client::detail
