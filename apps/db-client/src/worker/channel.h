// An unbounded multi-producer queue between two threads, with blocking and non-blocking
// receive and an explicit close.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace db_client {

// Thread-safe. After close(), send() refuses new values while receivers still get the values
// queued before it, then nullopt.
template <typename T>
class Channel {
 public:
  // Queues `value`; false (and `value` dropped) once the channel is closed.
  bool send(T value) {
    {
      const std::lock_guard lock(mutex_);
      if (closed_) {
        return false;
      }
      queue_.push_back(std::move(value));
    }
    ready_.notify_one();
    return true;
  }

  // Waits for the next value; nullopt once the channel is closed and drained.
  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    return take_front();
  }

  // The next value if one is queued; nullopt when the channel is empty or closed and drained.
  std::optional<T> try_receive() {
    const std::lock_guard lock(mutex_);
    return take_front();
  }

  // Whether a value is queued right now (without taking it).
  bool has_queued() {
    const std::lock_guard lock(mutex_);
    return !queue_.empty();
  }

  // Drops every value queued and not yet received.
  void discard_queued() {
    const std::lock_guard lock(mutex_);
    queue_.clear();
  }

  // Waits until the channel is closed, at most `timeout`; whether it is.
  bool wait_closed_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return ready_.wait_for(lock, timeout, [this] { return closed_; });
  }

  void close() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  std::optional<T> take_front() {
    if (queue_.empty()) {
      return std::nullopt;
    }
    std::optional<T> value(std::move(queue_.front()));
    queue_.pop_front();
    return value;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  bool closed_ = false;
};

}  // namespace db_client
