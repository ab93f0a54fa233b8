#include "worker/detail/counting_thread.h"

#include <pthread.h>
#include <sys/socket.h>

#include <exception>
#include <variant>

namespace db_client::detail {

CatalogLoaded count_rows(PendingRowCounts pending, LiveConnection* connection,
                         const StopCounting& stop, std::string error) {
  CatalogLoaded loaded{std::unexpected(std::move(error)), pending.connection_id,
                       pending.catalog_id, CatalogStage::RowCounts};
  if (connection != nullptr) {
    std::visit([&](auto& live) { live.load_row_counts(pending.structure, stop); }, *connection);
    loaded.catalog = std::move(pending.structure);
  }
  return loaded;
}

std::unique_ptr<CountingThread> CountingThread::start(CountingConnectionOpener open,
                                                      Channel<WorkerReply>& replies) {
  std::unique_ptr<CountingThread> counting(new CountingThread(std::move(open), replies));
  try {
    counting->thread_ = std::thread([raw = counting.get()] {
      pthread_setname_np(pthread_self(), "db-counts");
      raw->run();
    });
  } catch (const std::exception&) {
    return nullptr;
  }
  return counting;
}

CountingThread::CountingThread(CountingConnectionOpener open, Channel<WorkerReply>& replies)
    : open_(std::move(open)), replies_(replies) {}

CountingThread::~CountingThread() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    // The thread closes its connection only after clearing counting_socket_ under this lock,
    // so the descriptor cannot have been reused for another file here.
    if (counting_socket_ >= 0) {
      ::shutdown(counting_socket_, SHUT_RDWR);
    }
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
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
    const bool announce = !owed_;
    owed_.emplace(pending.connection_id, pending.catalog_id);
    waiting_ = std::move(pending);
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
  return job;
}

bool CountingThread::answer(CatalogLoaded counted) {
  const std::lock_guard lock(mutex_);
  if (ending_ || waiting_) {
    return false;
  }
  owed_.reset();
  return replies_.send(std::move(counted));
}

void CountingThread::run() {
  std::optional<LiveConnection> connection;  // closes on this thread when the loop ends
  std::string open_error;
  const StopCounting stop = [this] {
    const std::lock_guard lock(mutex_);
    return ending_ || waiting_.has_value();
  };
  while (std::optional<PendingRowCounts> job = next_job()) {
    // Opened again for a later structure when it failed: the failure may have passed.
    if (!connection) {
      auto opened = open_();
      if (opened) {
        connection.emplace(std::move(*opened));
      } else {
        open_error = "Counting rows needs a second connection: " + opened.error();
      }
    }
    if (connection) {
      const std::lock_guard lock(mutex_);
      // Ended while connecting: the shutdown found no socket to end the count with.
      if (ending_) {
        return;
      }
      counting_socket_ = std::visit(
          [](const auto& live) {
            if constexpr (requires { live.socket_descriptor(); }) {
              return live.socket_descriptor();
            } else {
              return -1;
            }
          },
          *connection);
    }
    CatalogLoaded counted =
        count_rows(std::move(*job), connection ? &*connection : nullptr, stop, open_error);
    {
      const std::lock_guard lock(mutex_);
      counting_socket_ = -1;
    }
    answer(std::move(counted));
  }
}

}  // namespace db_client::detail
