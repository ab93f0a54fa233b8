/*
 * Runs the hub side of a workspace on a thread of its own and trades with the UI thread through
 * two queues under one mutex; each side wakes the other by writing a byte to a pipe. The hub
 * thread (run, serve, pull_all, push_changes) reconnects in a loop and numbers each connection
 * with an epoch. It posts the hub's writer ids, waits for the UI's answer of what the document
 * holds, pulls in slices, and then pushes. The UI thread (merge, push) applies the pulled changes
 * and moves its phase from Waiting through Pulling and CaughtUp to Live. Epochs let each side drop
 * messages meant for an earlier connection.
 */
#include "hub/hub_link.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "framework/crdt/change_info.h"

namespace db_client {
namespace {

// How long the hub thread sleeps when nothing happens; the connection's keepalives notice a
// server gone silent meanwhile.
constexpr std::chrono::milliseconds kIdleWait{30000};
// A server that refused the workspace (grants, an unknown id) is asked again less often.
constexpr int kRefusedRetryFactor = 10;

// Both ends are non-blocking and close on exec. On failure both are -1, and poll then skips the
// wake pipe.
void make_pipe(int (&ends)[2]) {
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    ends[0] = ends[1] = -1;
  }
}

// One byte makes the read end readable. Because the pipe is non-blocking, a full pipe drops the
// byte instead of blocking, and the reader is already due to wake.
void poke(int descriptor) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
}

}  // namespace

HubLink::HubLink(ConnectionProfile server, std::string workspace, bool share)
    : server_(std::move(server)), workspace_(std::move(workspace)), share_(share) {
  make_pipe(wake_ui_);
  make_pipe(wake_hub_);
  thread_ = std::thread([this] { run(); });
}

HubLink::~HubLink() {
  {
    std::lock_guard lock(mutex_);
    // stopping_ is set under the mutex before the poke, so the hub thread's wait sees it when it
    // wakes, and a connection attempt under way sees it through stop.
    stopping_ = true;
  }
  poke(wake_hub_[1]);
  thread_.join();
  // The descriptors are closed only after join, so the thread never polls a closed one.
  for (const int descriptor : {wake_ui_[0], wake_ui_[1], wake_hub_[0], wake_hub_[1]}) {
    ::close(descriptor);
  }
}

int HubLink::wake_descriptor() const { return wake_ui_[0]; }

HubStatus HubLink::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::vector<std::string> HubLink::take_problems() {
  std::lock_guard lock(mutex_);
  return std::exchange(problems_, {});
}

// Reads until the non-blocking pipe is empty, so one wake-up stands for any number of pokes.
void HubLink::drain_pipe(int descriptor) {
  char buffer[256];
  while (::read(descriptor, buffer, sizeof buffer) > 0) {
  }
}

std::size_t HubLink::merge(crdt::Document& document) {
  // The pipe is drained before the queue is taken, so a message posted after the swap pokes again
  // and is not missed.
  drain_pipe(wake_ui_[0]);
  std::deque<FromHub> messages;
  {
    std::lock_guard lock(mutex_);
    messages.swap(from_hub_);
  }
  const std::size_t before = document.history_size();
  for (FromHub& message : messages) {
    if (auto* actors = std::get_if<Actors>(&message)) {
      // A new connection: say what this document holds of each writer id the hub knows.
      Held held{actors->epoch, {}};
      // The Held sent below carries this message's epoch, so serve drops it if a newer connection
      // has started.
      hub_heads_.clear();
      for (const HubActor& actor : actors->actors) {
        // last_counter gives what the document holds of each id, and kPull reads the changes after
        // it.
        held.counters[actor.actor] = document.last_counter(actor.actor);
        // An id with no change on the hub adds no head to hub_heads_.
        if (actor.counter > 0) {
          hub_heads_.push_back(actor.hash);
        }
      }
      epoch_ = actors->epoch;
      phase_ = Phase::Pulling;
      {
        std::lock_guard lock(mutex_);
        to_hub_.push_back(std::move(held));
      }
      poke(wake_hub_[1]);
    } else {
      auto& pulled = std::get<Pulled>(message);
      // A refused batch is reported, and the phase check below still runs.
      if (auto applied = document.apply_changes(pulled.changes); !applied) {
        report("a change from the hub was refused: " + applied.error());
      }
      // Only the final slice of the current connection's pull counts, and only while pulling; a
      // late message from an earlier epoch leaves the phase as it is.
      if (pulled.caught_up && pulled.epoch == epoch_ && phase_ == Phase::Pulling) {
        phase_ = Phase::CaughtUp;
      }
    }
  }
  // The answer is how much the document's history grew across all the batches applied.
  return document.history_size() - before;
}

void HubLink::push(crdt::Document& document) {
  std::vector<crdt::ChangeBytes> changes;
  if (phase_ == Phase::CaughtUp) {
    // Every writer id's latest change on the hub names all that id wrote there before it:
    // what is not reachable from them is what the hub lacks (and, for ids whose latest change
    // this document never received, some it holds: the hub thread passes those over).
    changes = document.changes_since(hub_heads_);
    // These heads become the base that the Live branch compares against on the next push.
    sent_heads_ = document.heads();
    phase_ = Phase::Live;
  } else if (phase_ == Phase::Live) {
    std::vector<crdt::ChangeHash> heads = document.heads();
    // Unchanged heads mean nothing was written since the last push.
    if (heads == sent_heads_) {
      return;
    }
    changes = document.changes_since(sent_heads_);
    sent_heads_ = std::move(heads);
  }
  if (changes.empty()) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    to_hub_.push_back(Push{std::move(changes)});
  }
  poke(wake_hub_[1]);
}

void HubLink::post(FromHub message) {
  {
    std::lock_guard lock(mutex_);
    from_hub_.push_back(std::move(message));
  }
  poke(wake_ui_[1]);
}

// Only a change of status wakes the UI. An equal status, such as the same unreachable text on
// every retry, is dropped.
void HubLink::set_status(HubStatus status) {
  {
    std::lock_guard lock(mutex_);
    if (status_ == status) {
      return;
    }
    status_ = std::move(status);
  }
  poke(wake_ui_[1]);
}

// A problem is kept once until take_problems empties the list; reporting does not wake the UI.
void HubLink::report(std::string problem) {
  std::lock_guard lock(mutex_);
  if (std::find(problems_.begin(), problems_.end(), problem) == problems_.end()) {
    problems_.push_back(std::move(problem));
  }
}

bool HubLink::wait(int socket, std::chrono::milliseconds wait) {
  // A socket of -1 (no connection) leaves only the wake pipe watched. The poll result is not read,
  // because a time-out and a wake-up both lead to the same stop check.
  pollfd watched[2] = {{wake_hub_[0], POLLIN, 0}, {socket, POLLIN, 0}};
  ::poll(watched, socket >= 0 ? 2 : 1, static_cast<int>(wait.count()));
  drain_pipe(wake_hub_[0]);
  std::lock_guard lock(mutex_);
  return stopping_;
}

void HubLink::run() {
  // Each successful open gets the next epoch, starting at 1, so the UI's initial epoch_ of 0 never
  // matches one.
  std::uint64_t epoch = 0;
  const StopConnecting stop = [this] {
    std::lock_guard lock(mutex_);
    return stopping_;
  };
  while (!stop()) {
    auto hub = HubConnection::open(server_, workspace_, share_, stop);
    if (!hub) {
      if (hub.error().reached) {
        set_status({HubStatus::State::Refused, hub.error().text, {}});
      } else {
        set_status({HubStatus::State::Unreachable, kHubUnreachableText, hub.error().text});
      }
      // After a refusal the thread waits retry_delay times kRefusedRetryFactor, that is 10 s;
      // after an unreachable server it waits 1 s. A stop during the wait ends the thread.
      if (wait(-1, hub.error().reached ? retry_delay * kRefusedRetryFactor : retry_delay)) {
        return;
      }
      continue;
    }
    set_status(hub->read_only() ? HubStatus{HubStatus::State::ReadOnly, kHubReadOnlyText, {}}
                                : HubStatus{HubStatus::State::Live, {}, {}});
    // serve returns when the connection fails or the link stops, and the loop then reconnects
    // unless it is stopping.
    serve(*hub, ++epoch);
    if (!stop()) {
      set_status({HubStatus::State::Unreachable, kHubUnreachableText,
                  "the connection to the hub was lost"});
    }
  }
}

void HubLink::serve(HubConnection& hub, std::uint64_t epoch) {
  // If the writer ids cannot be read, serve returns and run reconnects.
  auto actors = hub.actors();
  if (!actors) {
    return;
  }
  // The hub thread's maps start over with each connection, filled from the hub's own rows.
  hub_counters_.clear();
  roles_.clear();
  for (const HubActor& actor : *actors) {
    hub_counters_[actor.actor] = actor.counter;
    roles_[actor.actor] = actor.role;
  }
  // The UI answers this with Held, and pushes are dropped until that answer has been pulled.
  post(Actors{epoch, std::move(*actors)});
  bool synced = false;
  while (true) {
    std::deque<ToHub> messages;
    {
      std::lock_guard lock(mutex_);
      messages.swap(to_hub_);
    }
    for (ToHub& message : messages) {
      if (auto* held = std::get_if<Held>(&message)) {
        // A Held from an earlier connection is skipped, because the UI also answers the newest
        // Actors.
        if (held->epoch != epoch) {
          continue;
        }
        held_ = std::move(held->counters);
        if (!pull_all(hub, epoch)) {
          return;
        }
        synced = true;
      } else if (synced) {
        // Pushes made before this connection caught up are repeated by its first push.
        if (auto pushed = push_changes(hub, std::get<Push>(message).changes); !pushed) {
          report("changes could not be written to the hub: " + pushed.error());
          return;
        }
      }
    }
    // libpq may have read a notification while a statement ran: ask before sleeping.
    auto notified = hub.take_notifications();
    if (!notified) {
      return;
    }
    // A notification means another member pushed. The thread pulls again and loops straight back
    // to the queue and the socket without sleeping.
    if (*notified) {
      if (synced && !pull_all(hub, epoch)) {
        return;
      }
      continue;
    }
    // Sleeps until the socket is readable, the UI pokes, or kIdleWait passes.
    if (wait(hub.socket(), kIdleWait)) {
      return;
    }
  }
}

// Pulls until no writer id fills a slice. For example, with pull_slice 5000, an id that returns
// 5,000 rows may have more, so another round starts after its held_ counter; 4,999 rows end the
// loop.
bool HubLink::pull_all(HubConnection& hub, std::uint64_t epoch) {
  while (true) {
    auto rows = hub.pull(held_, pull_slice);
    if (!rows) {
      return false;
    }
    std::map<crdt::ActorId, std::size_t> per_actor;
    Pulled pulled{epoch, {}, true};
    for (HubChange& row : *rows) {
      // Counters advance before the genuineness check, so a refused row is not fetched again in
      // the next round.
      std::uint64_t& held = held_[row.actor];
      held = std::max(held, row.counter);
      std::uint64_t& known = hub_counters_[row.actor];
      known = std::max(known, row.counter);
      if (++per_actor[row.actor] == pull_slice) {
        pulled.caught_up = false;
      }
      if (!row_is_genuine(row)) {
        report("a change from the hub was refused: its bytes are not the change its writer id, "
               "counter and hash name (writer " + row.actor.to_hex() + ", counter " +
               std::to_string(row.counter) + ")");
        continue;
      }
      pulled.changes.push_back(std::move(row.bytes));
    }
    const bool done = pulled.caught_up;
    // A slice with nothing genuine is still posted when it is the last one, so the UI learns it
    // caught up.
    if (!pulled.changes.empty() || done) {
      post(std::move(pulled));
    }
    if (done) {
      return true;
    }
  }
}

std::expected<void, std::string> HubLink::push_changes(
    HubConnection& hub, const std::vector<crdt::ChangeBytes>& changes) {
  // A read-only role sends nothing and reports no error, so its edits stay local.
  if (hub.read_only()) {
    return {};
  }
  std::vector<HubChange> rows;
  for (const crdt::ChangeBytes& bytes : changes) {
    const auto info = crdt::change_info(bytes);
    // A change whose bytes do not parse is skipped. So is one whose start is at or below the hub's
    // greatest counter for its author, since that change is taken as already there.
    if (!info || info->start <= hub_counters_[info->author]) {
      continue;
    }
    const auto role = roles_.find(info->author);
    if (role != roles_.end() && role->second != hub.role()) {
      continue;  // another member's writer id: theirs to push
    }
    rows.push_back({info->author, info->start, info->hash, bytes});
  }
  if (rows.empty()) {
    return {};
  }
  if (auto pushed = hub.push(rows); !pushed) {
    return std::unexpected(pushed.error());
  }
  // After a successful push the counters follow the rows sent, and ids without a binding yet are
  // recorded under this role.
  for (const HubChange& row : rows) {
    hub_counters_[row.actor] = std::max(hub_counters_[row.actor], row.counter);
    held_[row.actor] = std::max(held_[row.actor], row.counter);
    roles_.try_emplace(row.actor, hub.role());
  }
  return {};
}

}  // namespace db_client
