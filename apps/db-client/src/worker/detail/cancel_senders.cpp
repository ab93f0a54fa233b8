#include "worker/detail/cancel_senders.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace db_client::detail {

// Shared with the threads, so a thread left running past the bound still finds it alive.
struct CancelSenders::Shared {
  std::mutex mutex;
  std::condition_variable finished;
  int running = 0;
  std::vector<std::thread> threads;
};

CancelSenders::CancelSenders() : shared_(std::make_shared<Shared>()) {}

CancelSenders::~CancelSenders() {
  std::unique_lock lock(shared_->mutex);
  const bool all_ended =
      shared_->finished.wait_for(lock, kJoinBound, [this] { return shared_->running == 0; });
  std::vector<std::thread> threads = std::move(shared_->threads);
  lock.unlock();
  for (std::thread& thread : threads) {
    if (all_ended) {
      thread.join();
    } else {
      thread.detach();
    }
  }
}

void CancelSenders::start(std::function<void()> send) {
  const std::lock_guard lock(shared_->mutex);
  if (shared_->running == 0) {
    // Every earlier send has ended (each counts itself out last): joining only reaps them.
    for (std::thread& thread : shared_->threads) {
      thread.join();
    }
    shared_->threads.clear();
  }
  try {
    shared_->threads.emplace_back([shared = shared_, send = std::move(send)] {
      pthread_setname_np(pthread_self(), "db-cancel");
      send();
      const std::lock_guard done(shared->mutex);
      --shared->running;
      shared->finished.notify_all();
    });
    ++shared_->running;
  } catch (const std::system_error&) {
    // No thread, no cancel.
  }
}

}  // namespace db_client::detail
