/*
 * Creates the worker thread and is the UI thread's side of it. spawn makes the request channel,
 * reply channel and cancel slot behind shared pointers held by both the thread and the handle.
 * send and the drains keep outstanding_ in step with replies still due, and the destructor shuts
 * the worker down in a fixed order before joining.
 */
#include "worker/worker_handle.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "worker/detail/worker_loop.h"

namespace db_client {

WorkerHandle WorkerHandle::spawn() {
  auto requests = std::make_shared<Channel<WorkerRequest>>();
  auto replies = std::make_shared<Channel<WorkerReply>>();
  auto cancel_slot = std::make_shared<CancelSlot>();
  std::thread thread;
  try {
    // The lambda keeps its own references, so the channels and slot live until the loop returns.
    thread = std::thread([requests, replies, cancel_slot] {
      pthread_setname_np(pthread_self(), "db-worker");
      detail::run_worker_loop(*requests, *replies, *cancel_slot);
    });
  } catch (const std::system_error&) {
    std::fputs("spawn db worker thread\n", stderr);
    std::abort();
  }
  return WorkerHandle(std::move(requests), std::move(replies), std::move(cancel_slot),
                      std::move(thread));
}

WorkerHandle::WorkerHandle(std::shared_ptr<Channel<WorkerRequest>> requests,
                           std::shared_ptr<Channel<WorkerReply>> replies,
                           std::shared_ptr<CancelSlot> cancel_slot, std::thread thread)
    : requests_(std::move(requests)),
      replies_(std::move(replies)),
      cancel_slot_(std::move(cancel_slot)),
      thread_(std::move(thread)) {}

WorkerHandle::WorkerHandle(WorkerHandle&& other) noexcept
    : requests_(std::move(other.requests_)),
      replies_(std::move(other.replies_)),
      cancel_slot_(std::move(other.cancel_slot_)),
      thread_(std::move(other.thread_)),
      outstanding_(std::exchange(other.outstanding_, 0)) {}

WorkerHandle::~WorkerHandle() {
  // A moved-from handle has null pointers and a non-joinable thread, so it does nothing here.
  if (requests_) {
    // Emptying the queue first makes Shutdown the next request the loop takes once the cancelled
    // work returns.
    requests_->discard_queued();
    cancel_slot_->cancel_current();
    requests_->send(Shutdown{});
    if (!replies_->wait_closed_for(kShutdownBound / 2)) {
      cancel_slot_->sever();
    }
  }
  if (thread_.joinable()) {
    thread_.join();
  }
}

void WorkerHandle::send(WorkerRequest request) {
  // Counted before sending; when the channel refuses, count_refused takes the count back off.
  ++outstanding_;
  if (!requests_->send(std::move(request))) {
    count_refused();
  }
}

std::vector<WorkerReply> WorkerHandle::poll_drain() {
  std::vector<WorkerReply> received;
  while (std::optional<WorkerReply> reply = replies_->try_receive()) {
    count_received(*reply);
    received.push_back(std::move(*reply));
  }
  return received;
}

std::vector<WorkerReply> WorkerHandle::blocking_drain() {
  std::vector<WorkerReply> received;
  while (outstanding_ > 0) {
    std::optional<WorkerReply> reply = replies_->receive();
    // No reply means the reply channel closed and the worker has ended, so nothing more can
    // arrive.
    if (!reply) {
      outstanding_ = 0;
      break;
    }
    count_received(*reply);
    received.push_back(std::move(*reply));
  }
  return received;
}

bool WorkerHandle::cancel(const ProfileId& connection_id, std::uint64_t query_id) {
  return cancel_slot_->cancel(connection_id, query_id);
}

bool WorkerHandle::cancel_current() {
  return cancel_slot_->cancel_current();
}

}  // namespace db_client
