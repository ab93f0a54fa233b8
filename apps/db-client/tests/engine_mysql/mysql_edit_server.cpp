// The table-edit cases on MariaDB: a database of the test's own, dropped at the end.
#include <unistd.h>

#include <atomic>
#include <optional>

#include "table_edits_server.h"
#include "test_server.h"

namespace db_client::testing {
namespace {

// An EditServer that gives each instance a database of its own. The database is created in the
// constructor through the server profile, used through profile_, and dropped in the destructor.
class MysqlEditServer final : public EditServer {
 public:
  explicit MysqlEditServer(const ConnectionProfile& server) : server_(server), profile_(server) {
    // The process id plus a per-process counter keep names apart both between instances and
    // between test processes running at the same time; for example, pid 4242 gives
    // dbc_edits_4242_0 and then dbc_edits_4242_1.
    static std::atomic<int> counter = 0;
    profile_.database = "dbc_edits_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    // This runs through the server's own profile because the database named in profile_ does not
    // exist yet.
    run_as_server("CREATE DATABASE `" + profile_.database + "`");
  }
  ~MysqlEditServer() override {
    // The test's connection is released first, and the drop then runs on a separate connection
    // opened with the server profile.
    connection_.reset();
    run_as_server("DROP DATABASE IF EXISTS `" + profile_.database + "`");
  }
  Engine engine() const override { return Engine::Mysql; }
  const ConnectionProfile& profile() const override { return profile_; }
  std::vector<std::string> run(std::string_view sql) override {
    if (!connection_) {
      // The connection is opened on the first run and then kept. If the open fails, connection_
      // stays empty, the next run tries again, and this run returns no rows.
      connection_ = open(profile_);
    }
    return connection_ ? run_on(*connection_, sql) : std::vector<std::string>{};
  }

 private:
  static std::optional<MysqlConnection> open(const ConnectionProfile& profile) {
    auto opened = MysqlConnection::open(profile);
    if (!opened) {
      ADD_FAILURE() << "the MariaDB test server does not answer: " << opened.error();
      return std::nullopt;
    }
    return std::move(*opened);
  }
  static std::vector<std::string> run_on(MysqlConnection& connection, std::string_view sql) {
    auto result = connection.run(sql);
    if (!result) {
      ADD_FAILURE() << sql << ": " << result.error();
      return {};
    }
    return joined_rows(*result);
  }
  void run_as_server(const std::string& sql) const {
    // Each administrative statement uses a short-lived connection; if it cannot be opened, open
    // has already recorded the failure.
    if (auto admin = open(server_)) {
      run_on(*admin, sql);
    }
  }

  ConnectionProfile server_;
  ConnectionProfile profile_;
  std::optional<MysqlConnection> connection_;
};

}  // namespace

std::unique_ptr<EditServer> open_edit_server() {
  const std::optional<ConnectionProfile> server = server_profile_from_environment();
  if (!server) {
    return nullptr;
  }
  return std::make_unique<MysqlEditServer>(*server);
}

}  // namespace db_client::testing
