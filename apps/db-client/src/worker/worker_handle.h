// The workspace's end of the "db-worker" thread: sends requests, drains replies, cancels the
// statement in progress, and on destruction stops and joins the thread.
#pragma once

#include <chrono>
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
  // Ends the worker within kShutdownBound: drops the requests not yet taken, cancels the
  // statement or table page in progress, sends Shutdown, and when the engine's cancel has not
  // ended the work within half the bound (a server that no longer answers), shuts down the
  // connection's socket; then joins the thread.
  ~WorkerHandle();

  static constexpr std::chrono::milliseconds kShutdownBound{2000};

  // Queues `request` and counts it as outstanding; a request the ended worker cannot take is
  // dropped and not counted. Each reply received also counts the replies it announces
  // (follow_up_replies), so outstanding covers every reply still to come.
  void send(WorkerRequest request);

  // The replies that have arrived, in arrival order, without waiting.
  std::vector<WorkerReply> poll_drain();

  // Waits until no reply is outstanding (follow-ups included), or the worker ends; in order.
  std::vector<WorkerReply> blocking_drain();

  // Cancels the statement of (connection_id, query_id) if the worker is executing it right
  // now; true when a cancel was issued.
  bool cancel(const ProfileId& connection_id, std::uint64_t query_id);

  // Cancels whatever statement or table page the worker is executing right now (the
  // connection is about to be replaced); true when a cancel was issued.
  bool cancel_current();

  // Replies still to come: one per request sent, plus the follow-ups announced by the replies
  // received, minus the replies received.
  std::uint64_t outstanding() const { return outstanding_; }

 private:
  WorkerHandle(std::shared_ptr<Channel<WorkerRequest>> requests,
               std::shared_ptr<Channel<WorkerReply>> replies,
               std::shared_ptr<CancelSlot> cancel_slot, std::thread thread);

  void count_received(const WorkerReply& reply) {
    if (outstanding_ > 0) {
      --outstanding_;
    }
    outstanding_ += follow_up_replies(reply);
  }
  void count_refused() {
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
