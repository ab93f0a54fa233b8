// A workspace kept in step with its hub: a thread of its own owns the hub connection
// (hub_connection.h), and the UI thread hands it the document's changes and takes what the
// other members wrote.
//
// Offline first: the local workspace folder stays the place every edit is written first;
// `push` is called after the local store wrote the frame's changes. While the hub is
// unreachable the link keeps trying (every `retry_delay`); on every (re)connection it learns
// each writer id's latest change on the hub, pulls what this document lacks (per writer id,
// after the counter it holds), and then pushes everything the hub lacks, in dependency
// order. Inserts are keyed by (workspace, writer id, counter), so a change reaches the hub
// exactly once however often it is pushed.
//
// Rows whose bytes are not the change their key and hash claim are refused and reported.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "framework/crdt/document.h"
#include "hub/hub_connection.h"
#include "model/connection_profile.h"

namespace db_client {

inline constexpr const char* kHubUnreachableText = "Hub unreachable, changes kept here";
inline constexpr const char* kHubReadOnlyText = "read-only member: your edits stay on this computer";

struct HubStatus {
  enum class State : std::uint8_t {
    Connecting,
    Live,         // pulling and pushing
    ReadOnly,     // pulling; the role may not insert
    Unreachable,  // no connection; retrying
    Refused,      // the server answered but will not serve this workspace (grants, no such id)
  };
  State state = State::Connecting;
  std::string text;    // for a person: kHubUnreachableText, kHubReadOnlyText, the refusal
  std::string detail;  // why, when unreachable (the connection's failure)

  friend bool operator==(const HubStatus&, const HubStatus&) = default;
};

class HubLink {
 public:
  static constexpr std::chrono::milliseconds retry_delay{1000};
  // Changes per writer id one pull reads at most.
  static constexpr std::size_t pull_slice = 5000;

  // Starts the thread. `server` carries the password (never stored in the hub);
  // `share` records the workspace on the hub (see HubConnection::open).
  HubLink(ConnectionProfile server, std::string workspace, bool share);
  HubLink(const HubLink&) = delete;
  HubLink& operator=(const HubLink&) = delete;
  // Stops the thread (a statement under way ends within its timeout).
  ~HubLink();

  // Readable while the link has something for `merge` (a pipe; the UI watches it).
  int wake_descriptor() const;

  // Applies what the hub brought; answers how many changes it applied. UI thread.
  std::size_t merge(crdt::Document& document);
  // Hands the hub the document's changes it lacks; call once the local store wrote them.
  // UI thread.
  void push(crdt::Document& document);

  HubStatus status() const;
  // Problems found since the last call, each once (refused rows, refused changes).
  std::vector<std::string> take_problems();
  // True once the first pull after the last connection was applied.
  bool caught_up() const { return phase_ == Phase::CaughtUp || phase_ == Phase::Live; }

 private:
  struct Actors {
    std::uint64_t epoch = 0;
    std::vector<HubActor> actors;
  };
  struct Pulled {
    std::uint64_t epoch = 0;
    std::vector<crdt::ChangeBytes> changes;
    bool caught_up = false;
  };
  struct Held {
    std::uint64_t epoch = 0;
    std::map<crdt::ActorId, std::uint64_t> counters;
  };
  struct Push {
    std::vector<crdt::ChangeBytes> changes;
  };
  using FromHub = std::variant<Actors, Pulled>;
  using ToHub = std::variant<Held, Push>;
  enum class Phase : std::uint8_t { Waiting, Pulling, CaughtUp, Live };

  void run();
  void serve(HubConnection& hub, std::uint64_t epoch);
  bool pull_all(HubConnection& hub, std::uint64_t epoch);
  std::expected<void, std::string> push_changes(HubConnection& hub,
                                                const std::vector<crdt::ChangeBytes>& changes);
  void post(FromHub message);
  void set_status(HubStatus status);
  void report(std::string problem);
  // Waits (at most `wait`) for the socket, the UI, or the stop; true when stopping.
  bool wait(int socket, std::chrono::milliseconds wait);
  void drain_pipe(int descriptor);

  const ConnectionProfile server_;
  const std::string workspace_;
  const bool share_;

  mutable std::mutex mutex_;
  std::deque<FromHub> from_hub_;
  std::deque<ToHub> to_hub_;
  HubStatus status_;
  std::vector<std::string> problems_;
  bool stopping_ = false;
  int wake_ui_[2] = {-1, -1};
  int wake_hub_[2] = {-1, -1};

  // The hub thread's own: per writer id, the greatest counter the hub holds and the one
  // the document holds (or was handed), and the role each id is bound to.
  std::map<crdt::ActorId, std::uint64_t> hub_counters_;
  std::map<crdt::ActorId, std::uint64_t> held_;
  std::map<crdt::ActorId, std::string> roles_;

  // The UI thread's own.
  Phase phase_ = Phase::Waiting;
  std::uint64_t epoch_ = 0;
  std::vector<crdt::ChangeHash> hub_heads_;
  std::vector<crdt::ChangeHash> sent_heads_;

  std::thread thread_;
};

}  // namespace db_client
