// Opening connections against the test server: how the profile's fields reach the server.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "test_server.h"

namespace db_client {
namespace {

using testing::MysqlServerTest;

// Connection tests that read one value back from the server through single_text.
class MysqlConnectionTest : public MysqlServerTest {
 protected:
  // Returns the last cell of the only row, so a SHOW STATUS row (name, value) yields its value.
  // Zero rows, several rows or an empty row record a non-fatal failure and return "", which also
  // makes the caller's comparison fail.
  std::string single_text(MysqlConnection& connection, std::string_view sql) {
    QueryResult result = run_ok(connection, sql);
    if (result.rows.size() != 1 || result.rows[0].empty()) {
      ADD_FAILURE() << sql << " gave " << result.rows.size() << " rows";
      return {};
    }
    return cell_text(result.rows[0].back());
  }
};

TEST_F(MysqlConnectionTest, SessionIsEncryptedWhenTheServerOffersTls) {
  auto connection = connect(server_);
  ASSERT_TRUE(connection);
  // Ssl_cipher is empty for an unencrypted session, so any non-empty cipher name shows TLS was
  // negotiated.
  EXPECT_NE(single_text(*connection, "SHOW SESSION STATUS LIKE 'Ssl_cipher'"), "");
}

TEST_F(MysqlConnectionTest, EmptyHostMeansLocalhostOverTcp) {
  ConnectionProfile profile = server_;
  profile.host = "";
  auto connection = connect(profile);
  ASSERT_TRUE(connection);
  // A socket session shows the host "localhost"; a TCP session shows address and port.
  std::string host = single_text(
      *connection, "SELECT host FROM information_schema.processlist WHERE id = CONNECTION_ID()");
  EXPECT_TRUE(host.starts_with("127.0.0.1:")) << host;
  // An explicit "localhost" must also connect; this line checks only that the open succeeds, not
  // which transport it uses.
  profile.host = "localhost";
  EXPECT_TRUE(connect(profile));
}

TEST_F(MysqlConnectionTest, DatabaseIsSelectedOnlyWhenNamed) {
  auto with_database = connect(server_);
  ASSERT_TRUE(with_database);
  EXPECT_EQ(single_text(*with_database, "SELECT DATABASE()"), server_.database);

  ConnectionProfile profile = server_;
  profile.database = "";
  auto without_database = connect(profile);
  ASSERT_TRUE(without_database);
  // DATABASE() is SQL NULL when no database was selected, and the comparison relies on cell_text
  // rendering a NULL cell as the text "NULL".
  EXPECT_EQ(single_text(*without_database, "SELECT DATABASE()"), "NULL");
}

TEST_F(MysqlConnectionTest, FailuresToOpenCarryTheServersTextOrAPersonsWording) {
  struct Case {
    std::string what;
    ConnectionProfile profile;
    std::string expected_fragment;
  };
  ConnectionProfile wrong_password = server_;
  // Appending a character keeps the password non-empty, so the server's message differs from the
  // no-password case below.
  wrong_password.password += "x";
  ConnectionProfile no_password = server_;
  no_password.password = "";
  ConnectionProfile unknown_database = server_;
  unknown_database.database = "dbc_no_such_database";
  ConnectionProfile closed_port = server_;
  // Port 1 is expected to have no listener. The expected text for this case is the client's own
  // wording with address and port, not a message from the server.
  closed_port.port = 1;
  std::vector<Case> cases = {
      {"wrong password", wrong_password, "Access denied for user"},
      {"no password", no_password, "(using password: NO)"},
      {"unknown database", unknown_database, "dbc_no_such_database"},
      {"closed port", closed_port, "connection refused by 127.0.0.1:1"},
  };
  for (const Case& test_case : cases) {
    // MysqlConnection::open is called directly, not connect(), so that the error text of the
    // failed open can be inspected. The ASSERT inside the loop ends the whole test at the first
    // case that opens unexpectedly.
    auto connection = MysqlConnection::open(test_case.profile);
    ASSERT_FALSE(connection) << test_case.what;
    EXPECT_NE(connection.error().find(test_case.expected_fragment), std::string::npos)
        << test_case.what << ": " << connection.error();
  }
}

}  // namespace
}  // namespace db_client
