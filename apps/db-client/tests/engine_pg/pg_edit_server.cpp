// The table-edit cases on PostgreSQL: a scratch database of the test's own.
#include <optional>

#include "pg_test_server.h"
#include "table_edits_server.h"

namespace db_client::testing {
namespace {

// An EditServer on a scratch database of its own, opened from the given server profile; statements
// run on one connection, opened on first use and reused after that.
class PgEditServer final : public EditServer {
 public:
  explicit PgEditServer(const ConnectionProfile& server) : scratch_(server) {}
  // The connection is closed first, before scratch_ is destroyed.
  ~PgEditServer() override { connection_.reset(); }
  Engine engine() const override { return Engine::Postgres; }
  const ConnectionProfile& profile() const override { return scratch_.profile(); }
  std::vector<std::string> run(std::string_view sql) override {
    if (!connection_) {
      auto opened = PgConnection::open(scratch_.profile());
      // A failed open is recorded as a non-fatal failure and returns no rows; the next call tries
      // to open again.
      if (!opened) {
        ADD_FAILURE() << opened.error();
        return {};
      }
      connection_.emplace(std::move(*opened));
    }
    return joined_rows(run_or_fail(*connection_, sql));
  }

 private:
  ScratchDatabase scratch_;
  std::optional<PgConnection> connection_;
};

}  // namespace

std::unique_ptr<EditServer> open_edit_server() {
  const std::optional<ConnectionProfile> server = server_profile();
  // No server profile gives a null server.
  if (!server) {
    return nullptr;
  }
  return std::make_unique<PgEditServer>(*server);
}

}  // namespace db_client::testing
