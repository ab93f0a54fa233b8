// The workspace's end of the "db-worker" thread: sends requests, drains replies, cancels the
// statement in progress, and on destruction stops and joins the thread.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "worker/cancel_slot.h"
#include "worker/channel.h"
#include "worker/worker_protocol.h"

namespace db_client {

// Used from one thread (the UI thread). Move-constructible; the moved-from handle owns no
// thread.
class WorkerHandle {
 public:
  // Starts the thread "db-worker"; if no thread can be started the process ends with the
  // message "spawn db worker thread".
  static WorkerHandle spawn();

  WorkerHandle(WorkerHandle&& other) noexcept;
  WorkerHandle& operator=(WorkerHandle&&) = delete;
  WorkerHandle(const WorkerHandle&) = delete;
  WorkerHandle& operator=(const WorkerHandle&) = delete;
  // Sends Shutdown and waits for the thread to end (after the statement in progress).
  ~WorkerHandle();

  // Queues `request` and counts it as outstanding; a request the ended worker cannot take is
  // dropped and not counted.
  void send(WorkerRequest request);

  // The replies that have arrived, in arrival order, without waiting.
  std::vector<WorkerReply> poll_drain();

  // Waits for as many replies as are outstanding (fewer if the worker ends first), in order.
  std::vector<WorkerReply> blocking_drain();

  // Cancels the statement of (connection_id, query_id) if the worker is executing it right
  // now; true when a cancel was issued.
  bool cancel(const ProfileId& connection_id, std::uint64_t query_id);

  // Requests sent whose replies have not been received yet.
  std::uint64_t outstanding() const { return outstanding_; }

 private:
  WorkerHandle(std::shared_ptr<Channel<WorkerRequest>> requests,
               std::shared_ptr<Channel<WorkerReply>> replies,
               std::shared_ptr<CancelSlot> cancel_slot, std::thread thread);

  void count_received() {
    if (outstanding_ > 0) {
      --outstanding_;
    }
  }

  std::shared_ptr<Channel<WorkerRequest>> requests_;
  std::shared_ptr<Channel<WorkerReply>> replies_;
  std::shared_ptr<CancelSlot> cancel_slot_;
  std::thread thread_;
  std::uint64_t outstanding_ = 0;
};

}  // namespace db_client
