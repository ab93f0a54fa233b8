// The closed set of engine connections the worker can hold, and of the handles that cancel a
// statement running on one. Adding an engine means: its alternative in both variants below,
// its case in open_live_connection, and its library in this folder's CMakeLists.txt.
//
// Every connection type offers the same members, so the worker uses them through generic
// lambdas: run(sql), load_catalog_structure(), load_row_counts(), cancel_handle(),
// transaction_state(), connection_lost(), and the constants identifier_quote and
// catalog_safe_inside_transaction. Every cancel handle offers fire(). An engine that can count rows
// on a connection of its own also offers open_sibling() and socket_descriptor().
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "engine_mysql/mysql_connection.h"
#include "engine_pg/pg_connection.h"
#include "engine_sqlite/sqlite_connection.h"
#include "model/connection_profile.h"

namespace db_client {

using LiveConnection = std::variant<SqliteConnection, PgConnection, MysqlConnection>;

using EngineCancelHandle = std::variant<SqliteInterruptHandle, PgCancelHandle, MysqlCancelHandle>;

// Opens `profile` with the engine it names; the engine's failure text when it cannot. A
// server connect asks `stop` while it waits and is abandoned once it answers true.
std::expected<LiveConnection, std::string> open_live_connection(const ConnectionProfile& profile,
                                                                const StopConnecting& stop);

}  // namespace db_client

namespace db_client {

// A second connection like `live` that counts its rows, so that counting never holds `live`
// up; nullopt where it cannot be opened, and where `live` counts for itself: SQLite, where an
// in-memory database has no second connection and a second reader would make the writer's
// commits fail.
std::optional<LiveConnection> open_counting_connection(const LiveConnection& live);

}  // namespace db_client
