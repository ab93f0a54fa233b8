// The hub's tables in a team's PostgreSQL database, schema db_client_hub:
//   workspaces  one row per shared workspace (its id, the role that shared it)
//   members     each writer id bound to the server role that first wrote under it
//   changes     every change of every workspace: (workspace, actor, counter) → hash, bytes,
//               arrival time; the server itself checks that the bytes are the actor's and
//               hash to the hash
// Row-level security (forced, so it binds the tables' owner as well) lets a role insert a
// change only under a writer id bound to that role, and bind only itself. Rows are never
// updated or deleted by members: nothing grants it.
#pragma once

#include <expected>
#include <string>

struct pg_conn;

namespace db_client {

inline constexpr const char* kHubSchema = "db_client_hub";

// Creates the schema when it is missing and the role may create it; otherwise, and when the
// schema exists but the role lacks what a member needs (USAGE on the schema, SELECT on its
// tables), fails with a text naming the missing grants. A role that may read but not insert
// is a read-only member: that is no failure.
std::expected<void, std::string> ensure_hub_schema(pg_conn* connection);

}  // namespace db_client
