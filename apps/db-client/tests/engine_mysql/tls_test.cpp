// TLS as the profile asks: a fake server that offers no TLS and switches to the cleartext
// password plugin never gets the password, and the test server's self-signed certificate is
// trusted only with its CA file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fake_server.h"
#include "test_server.h"

namespace db_client {
namespace {

using testing::FakeServer;

constexpr const char* kPassword = "s3cret-password";

// One protocol packet: 3-byte little-endian length, sequence number, payload.
std::string packet(std::uint8_t sequence, const std::string& payload) {
  const std::size_t size = payload.size();
  return std::string{static_cast<char>(size & 0xFF), static_cast<char>((size >> 8) & 0xFF),
                     static_cast<char>((size >> 16) & 0xFF), static_cast<char>(sequence)} +
         payload;
}

// A MariaDB 10.11 server's greeting with TLS taken out of its capabilities (0xf7fe instead of
// 0xfffe in the lower two bytes), offering mysql_native_password.
std::string greeting_without_tls() {
  const std::string payload(
      "\x0a"
      "5.5.5-10.11.19-MariaDB-0+deb12u1\0"
      "\x0a\x00\x00\x00"  // connection id
      "Pn[]Akx9\0"        // first part of the scramble
      "\xfe\xf7"          // capabilities, lower half: no CLIENT_SSL (0x0800)
      "\x08"              // collation
      "\x02\x00"          // status: autocommit
      "\xff\x81"          // capabilities, upper half
      "\x15"              // scramble length 21
      "\0\0\0\0\0\0"      // filler
      "\x1d\0\0\0"        // MariaDB's own capabilities
      "Pf4kCL3YF4q\\\0"   // second part of the scramble
      "mysql_native_password\0",
      100);
  return packet(0, payload);
}

// Greets without TLS, then asks the client to switch to the cleartext password plugin.
FakeServer::Script switches_to_the_cleartext_plugin() {
  return [](const FakeServer::Read& read, const FakeServer::Write& write) {
    write(greeting_without_tls());
    if (read(4096).empty()) {
      return;  // the client gave up before answering
    }
    write(packet(2, "\xfe" + std::string("mysql_clear_password") + '\0'));
  };
}

TEST(MysqlTlsTest, TheCleartextPluginNeverGetsThePasswordWithoutTls) {
  for (const TlsMode mode : {TlsMode::Prefer, TlsMode::Require, TlsMode::VerifyCertificate}) {
    FakeServer server(switches_to_the_cleartext_plugin());
    ConnectionProfile profile = new_profile("fake", Engine::Mysql);
    profile.host = "127.0.0.1";
    profile.port = server.port();
    profile.user = "ann";
    profile.password = kPassword;
    profile.tls_mode = mode;
    const auto refused = MysqlConnection::open(profile);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with(mode == TlsMode::VerifyCertificate
                                                ? "TLS/SSL error: SSL is required"
                                                : "the server asked for the password"))
        << refused.error();
    EXPECT_EQ(server.received().find(kPassword), std::string::npos) << static_cast<int>(mode);
  }
}

class MysqlTlsServerTest : public testing::MysqlServerTest {};

TEST_F(MysqlTlsServerTest, VerifyTrustsTheSelfSignedCertificateOnlyWithItsCaFile) {
  const char* ca_file = std::getenv("DBC_MYSQL_CA_FILE");
  ASSERT_NE(ca_file, nullptr) << "scripts/mysql-test-server exports DBC_MYSQL_CA_FILE";
  ConnectionProfile profile = server_;
  profile.tls_mode = TlsMode::Require;
  auto required = MysqlConnection::open(profile);
  ASSERT_TRUE(required.has_value()) << required.error();
  EXPECT_TRUE(required->encrypted());

  profile.tls_mode = TlsMode::VerifyCertificate;
  EXPECT_FALSE(MysqlConnection::open(profile).has_value());

  profile.tls_ca_file = ca_file;
  auto verified = MysqlConnection::open(profile);
  ASSERT_TRUE(verified.has_value()) << verified.error();
  EXPECT_TRUE(verified->encrypted());
}

}  // namespace
}  // namespace db_client
