// TLS as the profile asks: a fake server that refuses TLS and asks for the password in clear
// gets it only where the profile allows an unencrypted connection, and the test server's
// self-signed certificate is trusted only with its CA file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fake_server.h"
#include "pg_test_server.h"

namespace db_client {
namespace {

using testing::FakeServer;

constexpr const char* kPassword = "s3cret-password";

std::string int32_be(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// Answers the client's TLS request with "no", then asks for the password in clear.
FakeServer::Script refuses_tls_and_asks_for_a_cleartext_password() {
  return [](const FakeServer::Read& read, const FakeServer::Write& write) {
    read(8);  // SSLRequest
    write("N");
    if (read(4096).empty()) {
      return;  // the client gave up: no startup message
    }
    write("R" + int32_be(8) + int32_be(3));  // AuthenticationCleartextPassword
  };
}

TEST(PgTlsTest, RequireNeverSendsThePasswordWithoutTls) {
  struct Case {
    TlsMode mode;
    bool password_sent;
  };
  // With Prefer, libpq (15) answers a cleartext password request over the plain connection
  // the server chose; only Require and Verify keep the password off a plain connection.
  for (const Case& test_case : {Case{TlsMode::Require, false}, Case{TlsMode::Prefer, true}}) {
    FakeServer server(refuses_tls_and_asks_for_a_cleartext_password());
    ConnectionProfile profile = new_profile("fake", Engine::Postgres);
    profile.host = "127.0.0.1";
    profile.port = server.port();
    profile.user = "ann";
    profile.password = kPassword;
    profile.tls_mode = test_case.mode;
    EXPECT_FALSE(PgConnection::open(profile).has_value());
    EXPECT_EQ(server.received().find(kPassword) != std::string::npos, test_case.password_sent)
        << static_cast<int>(test_case.mode);
  }
}

TEST(PgTlsTest, VerifyTrustsTheSelfSignedCertificateOnlyWithItsCaFile) {
  DBC_REQUIRE_PG_SERVER(server);
  const char* ca_file = std::getenv("DBC_PG_CA_FILE");
  ASSERT_NE(ca_file, nullptr) << "scripts/pg-test-server exports DBC_PG_CA_FILE";
  ConnectionProfile profile = server;
  profile.tls_mode = TlsMode::Require;
  DBC_OPEN_PG(required, profile);
  EXPECT_TRUE(required.encrypted());

  profile.tls_mode = TlsMode::VerifyCertificate;
  const auto untrusted = PgConnection::open(profile);
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_NE(untrusted.error().find("certificate verify failed"), std::string::npos)
      << untrusted.error();

  profile.tls_ca_file = ca_file;
  DBC_OPEN_PG(verified, profile);
  EXPECT_TRUE(verified.encrypted());
}

}  // namespace
}  // namespace db_client
