// The messages between the workspace and the "db-worker" thread. Every request but Shutdown
// is answered by exactly one reply; replies carry the ids they were made for, and the
// workspace decides by those ids whether a reply still applies.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "model/catalog.h"
#include "model/connection_profile.h"
#include "model/query_result.h"

namespace db_client {

// Opens the profile (password included), replacing the live connection.
struct OpenConnection {
  ConnectionProfile profile;
};

// Runs one statement on the live connection; cancellable through the CancelSlot.
struct ExecuteSql {
  std::string sql;
  ProfileId connection_id;
  std::uint64_t query_id = 0;
};

// Reads one page of a table: SELECT * FROM schema.table LIMIT page_size OFFSET page_offset.
struct FetchTablePage {
  std::string schema;
  std::string table;
  ProfileId connection_id;
  std::uint64_t page_size = 0;    // rows
  std::uint64_t page_offset = 0;  // rows
};

// Ends the worker loop without a reply.
struct Shutdown {};

using WorkerRequest = std::variant<OpenConnection, ExecuteSql, FetchTablePage, Shutdown>;

struct ConnectionOpened {
  std::string profile_name;
  Catalog catalog;  // empty when it failed to load
  ProfileId profile_id;
};

struct ConnectionFailed {
  std::string profile_name;
  std::string error;
  ProfileId profile_id;
};

struct SqlFinished {
  std::expected<QueryResult, std::string> outcome;
  std::optional<Catalog> catalog;  // reloaded after a statement that returned no rows
  ProfileId connection_id;
  std::uint64_t query_id = 0;
};

struct TablePageLoaded {
  std::expected<QueryResult, std::string> outcome;
  std::string schema;
  std::string table;
  ProfileId connection_id;
  std::uint64_t page_offset = 0;
};

using WorkerReply = std::variant<ConnectionOpened, ConnectionFailed, SqlFinished, TablePageLoaded>;

// The page statement: SELECT * FROM <q>schema<q>.<q>table<q> LIMIT size OFFSET offset, with
// `quote` doubled inside the names.
std::string table_page_sql(char quote, std::string_view schema, std::string_view table,
                           std::uint64_t page_size, std::uint64_t page_offset);

}  // namespace db_client
