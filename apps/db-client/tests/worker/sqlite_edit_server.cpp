// The table-edit cases on SQLite: a database file of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "engine_sqlite/sqlite_connection.h"
#include "table_edits_server.h"

namespace db_client::testing {
namespace {

class SqliteEditServer final : public EditServer {
 public:
  SqliteEditServer() {
    // The process id and a counter shared by every instance keep each database name distinct
    // across parallel test programs and across servers in one program; the remove makes each
    // server start from no file at all.
    static std::atomic<int> counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("dbc-edits-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".db");
    std::filesystem::remove(path_);
    profile_ = new_profile("edits", Engine::Sqlite);
    profile_.file_path = path_.string();
  }
  ~SqliteEditServer() override {
    // The connection is dropped before the file is removed, so the database is closed by the time
    // its file goes.
    connection_.reset();
    std::filesystem::remove(path_);
  }
  Engine engine() const override { return Engine::Sqlite; }
  const ConnectionProfile& profile() const override { return profile_; }
  // Opens the connection on the first statement; a failed open or statement records a non-fatal
  // failure and answers no rows, so a later row comparison fails too.
  std::vector<std::string> run(std::string_view sql) override {
    if (!connection_) {
      auto opened = SqliteConnection::open(profile_);
      if (!opened) {
        ADD_FAILURE() << opened.error();
        return {};
      }
      connection_.emplace(std::move(*opened));
    }
    auto result = connection_->run(sql);
    if (!result) {
      ADD_FAILURE() << sql << ": " << result.error();
      return {};
    }
    return joined_rows(*result);
  }

 private:
  std::filesystem::path path_;
  ConnectionProfile profile_;
  std::optional<SqliteConnection> connection_;
};

}  // namespace

std::unique_ptr<EditServer> open_edit_server() {
  return std::make_unique<SqliteEditServer>();
}

}  // namespace db_client::testing
