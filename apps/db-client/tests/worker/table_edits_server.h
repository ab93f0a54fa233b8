// The database a run of the table-edit cases (table_edits_cases.cpp) works on: each engine's
// test program defines open_edit_server() for its engine, so the same table of cases runs on
// SQLite, PostgreSQL and MariaDB.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/connection_profile.h"
#include "model/query_result.h"

namespace db_client::testing {

class EditServer {
 public:
  virtual ~EditServer() = default;
  virtual Engine engine() const = 0;
  // A database of this test's own, empty.
  virtual const ConnectionProfile& profile() const = 0;
  // Runs `sql` on a connection of the test's own (never the worker's), failing the test when
  // it fails; each row's cell texts joined by "|".
  virtual std::vector<std::string> run(std::string_view sql) = 0;
};

// Null when the engine's server was not promised through the environment (the test skips).
std::unique_ptr<EditServer> open_edit_server();

// Each row of `result` as its cell texts joined by "|".
std::vector<std::string> joined_rows(const QueryResult& result);

}  // namespace db_client::testing
