// Opening connections for the SQLite engine tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine_sqlite/sqlite_connection.h"

namespace db_client::testing {

inline ConnectionProfile sqlite_file_profile(std::string path) {
  ConnectionProfile profile = new_profile("test file", Engine::Sqlite);
  profile.file_path = std::move(path);
  return profile;
}

// Opens `profile`; a failed open fails the test and gives nullopt.
inline std::optional<SqliteConnection> open_or_fail(const ConnectionProfile& profile) {
  auto opened = SqliteConnection::open(profile);
  if (!opened) {
    ADD_FAILURE() << "open failed: " << opened.error();
    return std::nullopt;
  }
  return std::move(*opened);
}

// Runs a statement that must succeed.
inline QueryResult run_ok(SqliteConnection& connection, std::string_view sql) {
  auto result = connection.run(sql);
  if (!result) {
    ADD_FAILURE() << "run failed for [" << sql << "]: " << result.error();
    return QueryResult{};
  }
  return std::move(*result);
}

// A fresh directory under the system temp dir, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dbc-sqlite-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace db_client::testing
