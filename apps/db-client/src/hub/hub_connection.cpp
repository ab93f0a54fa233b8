/*
 * Talks to the team's PostgreSQL hub for one workspace over a libpq connection owned by a
 * HubConnection. open connects, bounds the session's waits, makes sure the hub schema exists,
 * learns the role and whether it may insert, records or checks the shared workspace, and LISTENs
 * on its channel. Only after that do actors, pull, push and take_notifications run on the same
 * connection. Writer ids, hashes and change bytes are sent as hex text in arrays that the SQL
 * unnests and decodes, and rows come back as bytes copied into fixed-size ids and hashes.
 */
#include "hub/hub_connection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <set>

#include "engine_pg/detail/pg_connect.h"
#include "engine_pg/pg_settings.h"
#include "framework/crdt/change_info.h"
#include "hub/hub_schema.h"
#include "hub/pg_statement.h"

namespace db_client {
namespace {

// A statement waits no longer than this for the server, nor a lock for another member's
// transaction; a transaction left open by a vanished client ends on its own.
constexpr const char* kBounds =
    "SET statement_timeout = '15s'; SET lock_timeout = '5s'; "
    "SET idle_in_transaction_session_timeout = '30s'";

// Returns one row per member of the workspace with its latest change. The lateral subquery takes
// the highest counter, and a member without changes gets counter 0 and an empty hash.
constexpr const char* kActors = R"sql(
SELECT m.actor, m.role::text, coalesce(c.counter, 0), coalesce(c.hash, '\x'::bytea)
FROM db_client_hub.members m
LEFT JOIN LATERAL (
  SELECT counter, hash FROM db_client_hub.changes c
  WHERE c.workspace = m.workspace AND c.actor = m.actor
  ORDER BY counter DESC LIMIT 1) c ON true
WHERE m.workspace = $1::uuid)sql";

// Each writer id's range is read through the primary key, so the cost follows the rows
// answered, not the workspace's history.
constexpr const char* kPull = R"sql(
SELECT c.actor, c.counter, c.hash, c.change
FROM db_client_hub.members m
LEFT JOIN unnest($2::text[], $3::int8[]) AS h(actor, counter) ON decode(h.actor, 'hex') = m.actor
CROSS JOIN LATERAL (
  SELECT actor, counter, hash, change FROM db_client_hub.changes c
  WHERE c.workspace = m.workspace AND c.actor = m.actor AND c.counter > coalesce(h.counter, 0)
  ORDER BY c.counter LIMIT $4::int8) c
WHERE m.workspace = $1::uuid
ORDER BY c.actor, c.counter)sql";

// Adds a members row for each writer id of the workspace that has none yet; ON CONFLICT DO NOTHING
// leaves ids that are already present as they are.
constexpr const char* kBind = R"sql(
INSERT INTO db_client_hub.members (workspace, actor)
SELECT $1::uuid, decode(a, 'hex') FROM unnest($2::text[]) AS a
ON CONFLICT DO NOTHING)sql";

// The four arrays are unnested side by side, giving one row per change. A key that is already
// present is passed over, so pushing the same change twice leaves one row.
constexpr const char* kInsert = R"sql(
INSERT INTO db_client_hub.changes (workspace, actor, counter, hash, change)
SELECT $1::uuid, decode(a, 'hex'), c, decode(h, 'hex'), decode(b, 'hex')
FROM unnest($2::text[], $3::int8[], $4::text[], $5::text[]) AS u(a, c, h, b)
ON CONFLICT DO NOTHING)sql";

// Copies a bytea cell into a fixed-size id or hash. A longer cell is cut to the array's size; a
// shorter one, such as the empty hash from kActors, fills only the first bytes and leaves the rest
// as Bytes starts.
template <typename Bytes>
Bytes fixed_bytes(const std::vector<std::uint8_t>& cell) {
  Bytes out;
  std::copy_n(cell.begin(), std::min(cell.size(), out.bytes.size()), out.bytes.begin());
  return out;
}

}  // namespace

// change_info reads the author, start counter and hash from the bytes themselves. A row passes
// only when its bytes parse and all three values match its columns.
bool row_is_genuine(const HubChange& row) {
  const auto info = crdt::change_info(row.bytes);
  return info && info->author == row.actor && info->start == row.counter && info->hash == row.hash;
}

// Drops the hyphens, so a workspace "ab-cd" gives "db_client_hub_abcd". LISTEN quotes the result,
// and pg_notify receives it as a bound parameter.
std::string hub_channel(const std::string& workspace) {
  std::string channel = "db_client_hub_";
  for (const char letter : workspace) {
    if (letter != '-') {
      channel += letter;
    }
  }
  return channel;
}

std::expected<HubConnection, HubConnection::OpenFailure> HubConnection::open(
    const ConnectionProfile& server, const std::string& workspace, bool share,
    const StopConnecting& stop) {
  // A failure here means the server was not reached; every later failure is a refusal with reached
  // set.
  auto connected = pg_detail::connect(pg_settings(server), stop);
  if (!connected) {
    return std::unexpected(OpenFailure{false, connected.error()});
  }
  const auto refused = [](std::string text) {
    return std::unexpected(OpenFailure{true, std::move(text)});
  };
  HubConnection hub;
  hub.connection_ = std::move(*connected);
  hub.workspace_ = workspace;
  PGconn* connection = hub.connection_.get();
  // The timeouts are set first so that the schema, privilege and sharing statements below are
  // bounded as well.
  if (auto bounded = run_script(connection, kBounds); !bounded) {
    return refused(bounded.error());
  }
  if (auto schema = ensure_hub_schema(connection); !schema) {
    return refused(schema.error());
  }
  auto role = query_text(connection, "SELECT current_user");
  // Writing needs INSERT on both tables that push writes to. Lacking either privilege makes the
  // connection read-only instead of failing.
  auto writes = query_bool(connection,
                           "SELECT has_table_privilege('db_client_hub.changes', 'INSERT') AND "
                           "has_table_privilege('db_client_hub.members', 'INSERT')");
  if (!role || !writes) {
    return refused(!role ? role.error() : writes.error());
  }
  hub.role_ = *role;
  hub.read_only_ = !*writes;
  const std::string parameters[] = {workspace};
  // Sharing inserts the workspace id and accepts a row that is already there. The lookup below
  // runs whether or not the workspace was just shared.
  if (share) {
    auto shared = run_bound(connection,
                            "INSERT INTO db_client_hub.workspaces (id) VALUES ($1::uuid) "
                            "ON CONFLICT DO NOTHING",
                            parameters);
    if (!shared) {
      return refused(hub.role_ + " may not share a workspace through this hub (" +
                             shared.error() +
                             "); a database administrator runs GRANT INSERT ON "
                             "db_client_hub.workspaces TO " + hub.role_);
    }
  }
  auto known = run_bound(connection, "SELECT 1 FROM db_client_hub.workspaces WHERE id = $1::uuid",
                         parameters);
  if (!known) {
    return refused(known.error());
  }
  // Zero rows means the workspace was never shared through this database.
  if (PQntuples(known->get()) == 0) {
    return refused("no workspace " + workspace + " is shared through this database");
  }
  // The channel is made of the workspace id's hex digits only (it was parsed as a UUID).
  const std::string listen = "LISTEN \"" + hub_channel(workspace) + "\"";
  // LISTEN comes last, so every connection open returns is already listening.
  if (auto listening = run_script(connection, listen.c_str()); !listening) {
    return refused(listening.error());
  }
  return hub;
}

int HubConnection::socket() const { return PQsocket(connection_.get()); }

std::expected<std::vector<HubActor>, std::string> HubConnection::actors() {
  const std::string parameters[] = {workspace_};
  auto result = run_bound(connection_.get(), kActors, parameters);
  if (!result) {
    return std::unexpected(result.error());
  }
  std::vector<HubActor> actors;
  const PGresult* rows = result->get();
  for (int row = 0; row < PQntuples(rows); ++row) {
    HubActor actor;
    // The columns are the writer id, the role as text, the latest counter and the latest hash.
    actor.actor = fixed_bytes<crdt::ActorId>(cell_bytes(rows, row, 0));
    const auto role = cell_bytes(rows, row, 1);
    actor.role.assign(role.begin(), role.end());
    actor.counter = static_cast<std::uint64_t>(cell_int64(rows, row, 2));
    actor.hash = fixed_bytes<crdt::ChangeHash>(cell_bytes(rows, row, 3));
    actors.push_back(std::move(actor));
  }
  return actors;
}

std::expected<std::vector<HubChange>, std::string> HubConnection::pull(
    const std::map<crdt::ActorId, std::uint64_t>& held, std::size_t limit) {
  // held becomes two parallel arrays, hex ids and decimal counters, which kPull unnests together.
  // A member id that held lacks matches no pair and is read from counter 0.
  std::vector<std::string> actors;
  std::vector<std::string> counters;
  for (const auto& [actor, counter] : held) {
    actors.push_back(hex(actor.bytes));
    counters.push_back(std::to_string(counter));
  }
  const std::string parameters[] = {workspace_, array_literal(actors), array_literal(counters),
                                    std::to_string(limit)};
  auto result = run_bound(connection_.get(), kPull, parameters);
  if (!result) {
    return std::unexpected(result.error());
  }
  std::vector<HubChange> changes;
  const PGresult* rows = result->get();
  changes.reserve(static_cast<std::size_t>(PQntuples(rows)));
  for (int row = 0; row < PQntuples(rows); ++row) {
    changes.push_back({fixed_bytes<crdt::ActorId>(cell_bytes(rows, row, 0)),
                       static_cast<std::uint64_t>(cell_int64(rows, row, 1)),
                       fixed_bytes<crdt::ChangeHash>(cell_bytes(rows, row, 2)),
                       cell_bytes(rows, row, 3)});
  }
  return changes;
}

std::expected<std::size_t, std::string> HubConnection::push(std::span<const HubChange> changes) {
  // bound keeps each writer id once for kBind. actors keeps one entry per change, so the four
  // insert arrays stay aligned index by index.
  std::set<std::string> bound;
  std::vector<std::string> actors;
  std::vector<std::string> counters;
  std::vector<std::string> hashes;
  std::vector<std::string> bytes;
  for (const HubChange& change : changes) {
    actors.push_back(hex(change.actor.bytes));
    bound.insert(actors.back());
    counters.push_back(std::to_string(change.counter));
    hashes.push_back(hex(change.hash.bytes));
    bytes.push_back(hex(change.bytes));
  }
  PGconn* connection = connection_.get();
  if (auto begun = run_script(connection, "BEGIN"); !begun) {
    return std::unexpected(begun.error());
  }
  const std::vector<std::string> bound_list(bound.begin(), bound.end());
  const std::string bind_parameters[] = {workspace_, array_literal(bound_list)};
  const std::string insert_parameters[] = {workspace_, array_literal(actors), array_literal(counters),
                                           array_literal(hashes), array_literal(bytes)};
  const std::string notify_parameters[] = {hub_channel(workspace_)};
  // Binding runs before inserting, inside the same transaction, so the changes and the bindings of
  // their ids land together or not at all.
  std::expected<PgResult, std::string> inserted = run_bound(connection, kBind, bind_parameters);
  if (inserted) {
    inserted = run_bound(connection, kInsert, insert_parameters);
  }
  std::size_t new_rows = 0;
  if (inserted) {
    // PQcmdTuples counts only the rows the insert added, since conflicting ones were skipped. For
    // example, pushing five changes of which two were already there answers 3.
    new_rows = std::strtoull(PQcmdTuples(inserted->get()), nullptr, 10);
    // Nothing is notified when no row was new, so other members are not woken for nothing.
    if (new_rows > 0) {
      // Delivered at commit, to every listener but none before the rows are visible.
      inserted = run_bound(connection, "SELECT pg_notify($1, '')", notify_parameters);
    }
  }
  // Any failed step rolls the transaction back; the rollback's own outcome is ignored, and the
  // step's error is returned.
  if (!inserted) {
    run_script(connection, "ROLLBACK");
    return std::unexpected(inserted.error());
  }
  if (auto committed = run_script(connection, "COMMIT"); !committed) {
    return std::unexpected(committed.error());
  }
  return new_rows;
}

std::expected<bool, std::string> HubConnection::take_notifications() {
  PGconn* connection = connection_.get();
  // PQconsumeInput reads whatever the socket holds. A zero return, or any status other than
  // CONNECTION_OK, is reported as the connection being lost.
  if (PQconsumeInput(connection) == 0 || PQstatus(connection) != CONNECTION_OK) {
    return std::unexpected(std::string("the hub's server closed the connection"));
  }
  bool arrived = false;
  // Each notification is freed. open LISTENs only on this workspace's channel, so any notification
  // counts.
  while (PGnotify* notification = PQnotifies(connection)) {
    arrived = true;
    PQfreemem(notification);
  }
  return arrived;
}

}  // namespace db_client
