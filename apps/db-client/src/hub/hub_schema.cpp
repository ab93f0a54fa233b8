/*
 * Makes sure the hub schema exists in the connected database and that the current role can read
 * it. It first asks whether the schema exists and who the role is. When the schema is missing and
 * the role may create it, it runs the creation script as one transaction. If that script fails, it
 * rolls back and looks again, so losing a race to another client still counts as success. It then
 * checks the four member grants in order and returns one error that lists every GRANT an
 * administrator still has to run.
 */
#include "hub/hub_schema.h"

#include <libpq-fe.h>

#include <array>
#include <string_view>

#include "hub/pg_statement.h"

namespace db_client {
namespace {

// One transaction: a second client creating it at the same moment fails on a duplicate and
// finds it made when it looks again.
constexpr const char* kCreateSchema = R"sql(
BEGIN;
CREATE SCHEMA db_client_hub;
CREATE TABLE db_client_hub.workspaces (
  id uuid PRIMARY KEY,
  shared_by name NOT NULL DEFAULT current_user,
  shared_at timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE db_client_hub.members (
  workspace uuid NOT NULL REFERENCES db_client_hub.workspaces,
  actor bytea NOT NULL CHECK (octet_length(actor) = 16),
  role name NOT NULL DEFAULT current_user,
  joined_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (workspace, actor)
);
CREATE TABLE db_client_hub.changes (
  workspace uuid NOT NULL,
  actor bytea NOT NULL,
  counter bigint NOT NULL CHECK (counter > 0),
  hash bytea NOT NULL,
  change bytea NOT NULL,
  arrived_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  PRIMARY KEY (workspace, actor, counter),
  FOREIGN KEY (workspace, actor) REFERENCES db_client_hub.members,
  CONSTRAINT written_by_actor CHECK (substring(change FROM 3 FOR 16) = actor),
  CONSTRAINT matches_hash CHECK (sha256(change) = hash)
);
ALTER TABLE db_client_hub.workspaces ENABLE ROW LEVEL SECURITY;
ALTER TABLE db_client_hub.workspaces FORCE ROW LEVEL SECURITY;
ALTER TABLE db_client_hub.members ENABLE ROW LEVEL SECURITY;
ALTER TABLE db_client_hub.members FORCE ROW LEVEL SECURITY;
ALTER TABLE db_client_hub.changes ENABLE ROW LEVEL SECURITY;
ALTER TABLE db_client_hub.changes FORCE ROW LEVEL SECURITY;
CREATE POLICY read ON db_client_hub.workspaces FOR SELECT USING (true);
CREATE POLICY share ON db_client_hub.workspaces FOR INSERT WITH CHECK (shared_by = current_user);
CREATE POLICY read ON db_client_hub.members FOR SELECT USING (true);
CREATE POLICY bind_self ON db_client_hub.members FOR INSERT WITH CHECK (role = current_user);
CREATE POLICY read ON db_client_hub.changes FOR SELECT USING (true);
CREATE POLICY own_actor ON db_client_hub.changes FOR INSERT WITH CHECK (EXISTS (
  SELECT 1 FROM db_client_hub.members m
  WHERE m.workspace = changes.workspace AND m.actor = changes.actor AND m.role = current_user));
COMMIT;
)sql";

// One privilege a member needs: the query that tests for it and the statement that would give it.
struct Grant {
  const char* check;  // a boolean query about current_user
  const char* grant;  // what an administrator runs when it answers false
};

// Order matters: the schema's USAGE comes first, because the loop below skips the table checks
// once it is missing.
constexpr std::array<Grant, 4> kMemberGrants{{
    {"SELECT has_schema_privilege('db_client_hub', 'USAGE')", "GRANT USAGE ON SCHEMA db_client_hub"},
    {"SELECT has_table_privilege('db_client_hub.workspaces', 'SELECT')",
     "GRANT SELECT ON db_client_hub.workspaces"},
    {"SELECT has_table_privilege('db_client_hub.members', 'SELECT')",
     "GRANT SELECT ON db_client_hub.members"},
    {"SELECT has_table_privilege('db_client_hub.changes', 'SELECT')",
     "GRANT SELECT ON db_client_hub.changes"},
}};

}  // namespace

std::expected<void, std::string> ensure_hub_schema(pg_conn* connection) {
  // to_regnamespace yields NULL rather than raising an error for an unknown schema, so this query
  // answers false instead of failing.
  auto exists = query_bool(connection, "SELECT to_regnamespace('db_client_hub') IS NOT NULL");
  if (!exists) {
    return std::unexpected(exists.error());
  }
  // The role name is read before any branch because both error texts below name it.
  auto role = query_text(connection, "SELECT current_user");
  if (!role) {
    return std::unexpected(role.error());
  }
  if (!*exists) {
    auto may_create = query_bool(connection, "SELECT has_database_privilege(current_database(), 'CREATE')");
    if (!may_create) {
      return std::unexpected(may_create.error());
    }
    if (!*may_create) {
      return std::unexpected("this database holds no hub yet, and " + *role +
                             " may not make one: a database administrator runs GRANT CREATE ON "
                             "DATABASE to " + *role + ", or makes the hub as a role that may");
    }
    // A failure inside the script leaves the session in an aborted transaction. The ROLLBACK
    // brings it back to a usable state before the schema is looked up again.
    if (auto created = run_script(connection, kCreateSchema); !created) {
      run_script(connection, "ROLLBACK");
      auto now_exists = query_bool(connection, "SELECT to_regnamespace('db_client_hub') IS NOT NULL");
      // If the second look fails or still finds nothing, the error reported is the script's own,
      // not the error from the second look.
      if (!now_exists || !*now_exists) {
        return std::unexpected("the hub could not be made: " + created.error());
      }
    }
  }
  // The grant statements still to run, joined by "; ".
  std::string missing;
  bool usage = true;
  for (const Grant& grant : kMemberGrants) {
    // Without USAGE on the schema its tables cannot even be named: each is missing.
    auto granted = usage ? query_bool(connection, grant.check) : std::expected<bool, std::string>(false);
    if (!granted) {
      return std::unexpected(granted.error());
    }
    // Once false, usage stays false for the rest of the loop.
    usage = usage && *granted;
    if (!*granted) {
      missing += std::string(missing.empty() ? "" : "; ") + grant.grant + " TO " + *role;
    }
  }
  if (!missing.empty()) {
    return std::unexpected(*role + " may not read the hub; a database administrator runs: " + missing);
  }
  // No INSERT check is made, so a role that can only read still succeeds here.
  return {};
}

}  // namespace db_client
