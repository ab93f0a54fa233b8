// Shared state between a SqliteConnection (worker thread) and the interrupt handles it gave
// out (any thread).
//
// A cancel may arrive after the worker registered the target but before the statement's
// first step; sqlite3_interrupt alone would be forgotten then, because SQLite clears the
// interrupt flag when a statement starts on an idle connection. So every run has a number and
// a handle names the run it may cancel: fire() records that number, and a progress handler
// stops the statement while its run is the recorded one. sqlite3_interrupt is fired as well so
// that a statement in a long single step stops promptly.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

struct sqlite3;

namespace db_client::detail {

struct SqliteInterruptState {
  std::mutex mutex;       // held while firing and while closing, so `db` is never stale
  sqlite3* db = nullptr;  // null once the connection has closed
  std::atomic<std::uint64_t> current_run{1};    // the run in progress or the next one
  std::atomic<std::uint64_t> cancelled_run{0};  // the run a handle asked to stop; 0 none
};

// The progress handler installed on every connection: non-zero stops the statement.
int stop_cancelled_run(void* state);

// Virtual machine instructions between two progress checks.
inline constexpr int kProgressInterval = 1000;

}  // namespace db_client::detail
