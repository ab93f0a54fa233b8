/*
 * Runs one live connection's catalog work on a thread and connection of its own. The worker
 * announces structure reloads through reload(). The thread loads each structure, queues its row
 * counts in waiting_, then counts them and sends every reply itself. mutex_ guards all shared
 * state and is held around every send, so replies from both threads arrive in the order they were
 * announced. reloads_owed_ and counts_owed_ track replies that were announced but not yet sent, so
 * the destructor can answer each one as a failure.
 */
#include "worker/detail/catalog_thread.h"

#include <pthread.h>
#include <sys/socket.h>

#include <exception>
#include <variant>

namespace db_client::detail {

CatalogLoaded count_rows(PendingRowCounts pending, LiveConnection* connection,
                         const StopCounting& stop) {
  // The reply starts as a failure that keeps the pending ids, and it becomes the counted structure
  // only when there is a connection.
  CatalogLoaded loaded{std::unexpected(std::string(kNoLiveConnection)), pending.connection_id,
                       pending.catalog_id, CatalogStage::RowCounts};
  if (connection != nullptr) {
    // The counts are filled into pending.structure in place, and stop can end the counting early.
    std::visit([&](auto& live) { live.load_row_counts(pending.structure, stop); }, *connection);
    loaded.catalog = std::move(pending.structure);
  }
  return loaded;
}

namespace {

int socket_of(const LiveConnection& connection) {
  return std::visit(
      [](const auto& live) {
        // An engine without a socket descriptor yields -1, which the destructor treats as nothing
        // to shut down.
        if constexpr (requires { live.socket_descriptor(); }) {
          return live.socket_descriptor();
        } else {
          return -1;
        }
      },
      connection);
}

CatalogLoaded failed_structure(const ProfileId& connection_id) {
  return CatalogLoaded{std::unexpected(std::string(kNoLiveConnection)), connection_id};
}

}  // namespace

std::unique_ptr<CatalogThread> CatalogThread::start(LiveConnection connection,
                                                    PendingRowCounts owed,
                                                    Channel<WorkerReply>& replies,
                                                    std::uint64_t& catalog_ids) {
  // The object is built before its thread starts, so waiting_ is already set and run() begins
  // counting at once.
  std::unique_ptr<CatalogThread> thread(
      new CatalogThread(std::move(connection), std::move(owed), replies, catalog_ids));
  try {
    // The raw pointer stays valid because the destructor joins the thread before the object is
    // gone.
    thread->thread_ = std::thread([raw = thread.get()] {
      pthread_setname_np(pthread_self(), "db-catalog");
      raw->run();
    });
  } catch (const std::exception&) {
    // Without its thread the owed reply is answered by the destructor, here.
  }
  // If the thread failed to start, thread_ is not joinable and the destructor answers the owed
  // reply.
  return thread;
}

CatalogThread::CatalogThread(LiveConnection connection, PendingRowCounts owed,
                             Channel<WorkerReply>& replies, std::uint64_t& catalog_ids)
    : connection_(std::move(connection)),
      socket_(socket_of(connection_)),
      connection_id_(owed.connection_id),
      replies_(replies),
      catalog_ids_(catalog_ids),
      counts_owed_(std::in_place, owed.connection_id, owed.catalog_id) {
  waiting_ = std::move(owed);
}

CatalogThread::~CatalogThread() {
  {
    const std::lock_guard lock(mutex_);
    // ending_ stops run()'s wait and the stop callback. It also makes load_structure() and
    // answer() leave the owed replies to the destructor.
    ending_ = true;
    // The connection closes after the join, so the descriptor is still its own here. An idle
    // connection is left to close cleanly.
    if (busy_ && socket_ >= 0) {
      ::shutdown(socket_, SHUT_RDWR);
    }
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    // After the join no other thread touches the counters, so the loop below reads them without
    // the lock.
    thread_.join();
  }
  for (; reloads_owed_ > 0; --reloads_owed_) {
    replies_.send(failed_structure(connection_id_));
  }
  answer_owed_counts_as_failure();
}

void CatalogThread::answer_owed_counts_as_failure() {
  if (counts_owed_) {
    replies_.send(CatalogLoaded{std::unexpected(std::string(kNoLiveConnection)),
                                counts_owed_->first, counts_owed_->second,
                                CatalogStage::RowCounts});
    counts_owed_.reset();
  }
}

bool CatalogThread::reload(StructureReload reload, const std::function<bool()>& send_announcement) {
  bool sent = false;
  {
    const std::lock_guard lock(mutex_);
    reload_ = std::move(reload);
    ++reloads_owed_;
    // The announcement is sent under the same mutex that load_structure() holds while it sends, so
    // the structure can never arrive before its announcement.
    sent = send_announcement();
  }
  wake_.notify_all();
  return sent;
}

void CatalogThread::load_structure(const StructureReload& reload, std::uint64_t answering) {
  auto structure = std::visit(
      [&](auto& connection) {
        // On engines that have select_database, the database the user's connection made current is
        // selected first.
        if constexpr (requires { connection.select_database(reload.database); }) {
          connection.select_database(reload.database);
        }
        return connection.load_catalog_structure();
      },
      connection_);
  const std::lock_guard lock(mutex_);
  busy_ = false;
  if (ending_) {
    return;  // the destructor answers every owed reply
  }
  // Only the reloads snapshotted at dequeue are answered here. A reload announced since then set
  // reload_ again and stays owed. For example, with answering = 3 the code sends two failures,
  // then this structure.
  reloads_owed_ -= answering;
  for (std::uint64_t older = 1; older < answering; ++older) {
    replies_.send(failed_structure(reload.connection_id));
  }
  if (!structure) {
    replies_.send(CatalogLoaded{std::move(structure), reload.connection_id});
    // The counts this reload took over (see answer) are answered as a failure.
    if (!waiting_) {
      answer_owed_counts_as_failure();
    }
    return;
  }
  // The shared id is advanced under the lock, and only by this thread while it runs.
  CatalogLoaded loaded{*structure, reload.connection_id, ++catalog_ids_};
  // A RowCounts reply still owed counts this newer structure instead of its own.
  loaded.row_counts_follow = !counts_owed_;
  counts_owed_.emplace(reload.connection_id, loaded.catalog_id);
  // This replaces any waiting job. The stop callback then ends a count that is already in
  // progress.
  waiting_ = PendingRowCounts{std::move(*structure), reload.connection_id, loaded.catalog_id};
  replies_.send(std::move(loaded));
}

void CatalogThread::answer(CatalogLoaded counted) {
  const std::lock_guard lock(mutex_);
  busy_ = false;
  // A newer structure, waiting or about to be loaded, takes the owed reply over.
  if (ending_ || waiting_ || reload_) {
    return;
  }
  counts_owed_.reset();
  replies_.send(std::move(counted));
}

void CatalogThread::run() {
  // A reload waiting, or a newer structure to count, ends the exact counting in progress.
  const StopCounting stop = [this] {
    const std::lock_guard lock(mutex_);
    return ending_ || waiting_.has_value() || reload_.has_value();
  };
  for (;;) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return ending_ || reload_ || waiting_; });
    if (ending_) {
      return;
    }
    // busy_ is set under the lock before the unlocked work, so the destructor knows to shut down
    // the socket.
    busy_ = true;
    if (reload_) {
      const StructureReload reload = std::move(*reload_);
      reload_.reset();
      // This snapshot decides how many announced reloads this one load answers.
      const std::uint64_t answering = reloads_owed_;
      lock.unlock();
      load_structure(reload, answering);
      continue;
    }
    PendingRowCounts job = std::move(*waiting_);
    waiting_.reset();
    lock.unlock();
    answer(count_rows(std::move(job), &connection_, stop));
  }
}

}  // namespace db_client::detail
