// The hub connection: a libpq connection of its own (never the user's query connection) to
// the team's PostgreSQL, with the profile's TLS mode and password, bounded waits (connect
// timeout, statement and lock timeouts, TCP keepalives), LISTENing on the workspace's
// channel. Blocking calls: one thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "engine_pg/detail/pg_handles.h"
#include "framework/crdt/types.h"
#include "model/connection_profile.h"

namespace db_client {

// What the hub holds of one writer id: the role it is bound to and its latest change
// (counter 0 and a zero hash when it has none yet).
struct HubActor {
  crdt::ActorId actor;
  std::string role;
  std::uint64_t counter = 0;
  crdt::ChangeHash hash;
};

// A change row as the hub holds it.
struct HubChange {
  crdt::ActorId actor;
  std::uint64_t counter = 0;  // the change's first operation counter
  crdt::ChangeHash hash;
  crdt::ChangeBytes bytes;
};

// True when the row's bytes are the change its key and hash claim: written by its actor,
// starting at its counter, hashing to its hash. A row that is not was altered on the way or
// in the hub and is never applied.
bool row_is_genuine(const HubChange& row);

// The workspace's NOTIFY channel: a fixed prefix and the id's hex digits.
std::string hub_channel(const std::string& workspace);

class HubConnection {
 public:
  struct OpenFailure {
    bool reached = false;  // the server answered (and refused), as opposed to unreachable
    std::string text;
  };
  // Connects (with `server`'s host, port, database, user, password and TLS mode; `stop`
  // abandons the attempt), bounds every statement, makes the hub's schema when needed and
  // allowed (hub_schema.h), and then: `share` records the workspace as shared (INSERT on
  // db_client_hub.workspaces needed); otherwise the workspace must already be shared there.
  // LISTENs on its channel.
  static std::expected<HubConnection, OpenFailure> open(const ConnectionProfile& server,
                                                        const std::string& workspace, bool share,
                                                        const StopConnecting& stop);

  // The role this connection writes as, and whether it may only read.
  const std::string& role() const { return role_; }
  bool read_only() const { return read_only_; }
  // The socket to wait on for notifications.
  int socket() const;

  // Every writer id of the workspace with its role and latest change.
  std::expected<std::vector<HubActor>, std::string> actors();
  // The changes of every writer id after the counter `held` names for it (all of them for an
  // id it does not name), at most `limit` per id, each id's in counter order.
  std::expected<std::vector<HubChange>, std::string> pull(
      const std::map<crdt::ActorId, std::uint64_t>& held, std::size_t limit);
  // Inserts `changes` in one transaction (binding their writer ids to this role where no
  // role holds them yet; ones already there are passed over) and notifies the channel.
  // Answers how many rows were new.
  std::expected<std::size_t, std::string> push(std::span<const HubChange> changes);
  // Reads what arrived on the socket; true when a notification of the channel came.
  // Fails when the connection is lost.
  std::expected<bool, std::string> take_notifications();

 private:
  HubConnection() = default;
  pg_detail::ConnectionHandle connection_;
  std::string workspace_;
  std::string role_;
  bool read_only_ = true;
};

}  // namespace db_client
