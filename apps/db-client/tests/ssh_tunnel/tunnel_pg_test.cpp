// PostgreSQL through an SSH tunnel to a real sshd in front of the test server: the user's
// connection, the counting one and the cancel request all pass the tunnel; every way of
// logging in; host keys unknown, trusted and changed; an SSH server that dies or falls
// silent is a lost connection; a connect that hangs is abandoned.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/connection_texts.h"
#include "pg_test_server.h"
#include "socket_keepalive.h"
#include "ssh_tunnel/ssh_tunnel.h"
#include "tcp_proxy.h"
#include "test_sshd.h"
#include "tunnel_checks.h"
#include "worker/worker_handle.h"
#include "worker_replies.h"

namespace db_client {
namespace {

using testing::cancel_once_running;
using testing::first_reply;
using testing::reply_within;
using testing::run_on_worker;
using testing::ScratchDatabase;
using testing::TcpProxy;
using testing::TestSshd;
using testing::through_ssh;

// A file that cannot be opened gives an empty string, since no characters reach the stream.
std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The failure of opening `profile`, or nullopt when it opened.
std::optional<ConnectionFailed> open_failure(WorkerHandle& worker,
                                             const ConnectionProfile& profile) {
  worker.send(OpenConnection{profile});
  // Only the first reply is judged; after a successful open the row counts come as a later reply,
  // which callers drain themselves.
  std::vector<WorkerReply> replies = worker.blocking_drain();
  if (replies.empty()) {
    ADD_FAILURE() << "no reply";
    return std::nullopt;
  }
  // A ConnectionFailed is moved out as the result; any other first reply must be ConnectionOpened.
  if (auto* failed = std::get_if<ConnectionFailed>(&replies[0])) {
    return std::move(*failed);
  }
  EXPECT_TRUE(std::holds_alternative<ConnectionOpened>(replies[0]));
  return std::nullopt;
}

TEST(SshTunnelPgTest, StatementCatalogCountsAndCancelGoThroughTheTunnel) {
  DBC_REQUIRE_PG_SERVER(server);
  DBC_START_TEST_SSHD(sshd);
  ScratchDatabase scratch(server);
  {
    DBC_OPEN_PG(owner, scratch.profile());
    testing::run_or_fail(owner, "CREATE TABLE tunnelled (id int)");
    // generate_series(1, 7) inserts seven rows, so the tunnelled counting connection must report a
    // row_count of 7.
    testing::run_or_fail(owner, "INSERT INTO tunnelled SELECT generate_series(1, 7)");
  }
  const ConnectionProfile profile = through_ssh(scratch.profile(), sshd.key_file_settings());
  WorkerHandle worker = WorkerHandle::spawn();
  worker.send(OpenConnection{profile});
  std::vector<WorkerReply> counts;
  const auto opened = first_reply<ConnectionOpened>(worker, 1, &counts);
  ASSERT_EQ(opened.catalog.schemas.size(), 1u);
  EXPECT_EQ(opened.catalog.schemas[0].tables.at(0).name, "tunnelled");
  // Counted on the second connection, which the tunnel carries too.
  ASSERT_EQ(counts.size(), 1u);
  const auto& loaded = std::get<CatalogLoaded>(counts[0]);
  ASSERT_TRUE(loaded.catalog.has_value()) << loaded.catalog.error();
  EXPECT_EQ(loaded.catalog->schemas.at(0).tables.at(0).row_count, 7u);

  const SqlFinished selected =
      run_on_worker(worker, profile.id, 1, "SELECT inet_server_port(), count(*) FROM tunnelled");
  ASSERT_TRUE(selected.outcome.has_value()) << selected.outcome.error();
  // inet_server_port() is the PostgreSQL server's own port, so matching server.port shows the
  // statement reached that server through the tunnel.
  EXPECT_EQ(selected.outcome->rows.at(0).at(0), CellValue(std::int64_t{server.port}));
  EXPECT_EQ(selected.outcome->rows.at(0).at(1), CellValue(std::int64_t{7}));

  // The cancel request is a connection of its own: only the tunnel reaches the server.
  DBC_OPEN_PG(observer, server);
  worker.send(ExecuteSql{"SELECT pg_sleep(60)", profile.id, 2});
  // The statement is cancelled only once pg_stat_activity shows it active.
  const SqlFinished cancelled = cancel_once_running(worker, profile.id, 2, [&] {
    // Only this test's database: other tests may sleep on the same server meanwhile.
    return testing::run_or_fail(observer,
                                "SELECT 1 FROM pg_stat_activity WHERE state = 'active' AND "
                                "query = 'SELECT pg_sleep(60)' AND datname = '" +
                                    profile.database + "'")
               .rows.size() == 1;
  });
  ASSERT_FALSE(cancelled.outcome.has_value());
  // This is PostgreSQL's text for a cancelled statement; the following SELECT 1 shows the session
  // survived the cancel.
  EXPECT_EQ(cancelled.outcome.error(), "canceling statement due to user request");
  EXPECT_TRUE(run_on_worker(worker, profile.id, 3, "SELECT 1").outcome.has_value());
}

TEST(SshTunnelPgTest, EveryWayOfLoggingIn) {
  DBC_REQUIRE_PG_SERVER(server);
  DBC_START_TEST_SSHD(sshd);
  // Each case changes only the auth fields of working key-file settings, so any failure comes from
  // the credential being tried.
  struct Case {
    const char* name;
    SshAuth auth;
    std::string key;
    std::string secret;
    const char* failure;  // part of the failure text; nullptr when the login succeeds
  };
  const std::vector<Case> cases = {
      {"plain key file", SshAuth::KeyFile, "client_key", "", nullptr},
      {"encrypted key with its passphrase", SshAuth::KeyFile, "encrypted_key",
       TestSshd::kKeyPassphrase, nullptr},
      {"encrypted key without passphrase", SshAuth::KeyFile, "encrypted_key", "",
       "is protected by a passphrase"},
      {"encrypted key with a wrong passphrase", SshAuth::KeyFile, "encrypted_key",
       "not-the-passphrase", "is wrong"},
      {"key the server does not accept", SshAuth::KeyFile, "stranger_key", "", "refused the key"},
      {"missing key file", SshAuth::KeyFile, "no_such_key", "", "does not exist"},
      {"agent holding the key", SshAuth::Agent, "", "", nullptr},
      {"password left empty", SshAuth::Password, "", "", "Enter the SSH password"},
  };
  // One worker serves every case in turn, so each open must be fully drained before the next
  // begins.
  WorkerHandle worker = WorkerHandle::spawn();
  for (const Case& tried : cases) {
    SCOPED_TRACE(tried.name);
    SshSettings settings = sshd.key_file_settings();
    settings.auth = tried.auth;
    // An empty key name leaves key_file empty (agent and password cases); the other names point
    // into the server's folder, "no_such_key" at a file that is not there.
    settings.key_file = tried.key.empty() ? std::string() : sshd.key_path(tried.key);
    settings.secret = tried.secret;
    const auto failed = open_failure(worker, through_ssh(server, settings));
    if (tried.failure == nullptr) {
      EXPECT_FALSE(failed) << failed->error;
      // Draining the row-count reply keeps it from being taken as the next case's first reply.
      worker.blocking_drain();  // the row counts
    } else {
      ASSERT_TRUE(failed);
      EXPECT_NE(failed->error.find(tried.failure), std::string::npos) << failed->error;
      // Whatever passphrase was given must not appear in the failure text.
      if (!tried.secret.empty()) {
        EXPECT_EQ(failed->error.find(tried.secret), std::string::npos) << "a secret was shown";
      }
    }
  }

  std::string why;
  // Password login needs a local account, which only root can make; elsewhere the test skips here,
  // after the key cases have already run.
  auto password = sshd.password_settings(why);
  if (!password) {
    GTEST_SKIP() << "password login not tried: " << why;
  }
  EXPECT_FALSE(open_failure(worker, through_ssh(server, *password)));
  worker.blocking_drain();
  const std::string secret = password->secret;
  // Prefixing "not-" gives a password that surely differs; the refusal must not show the real one.
  password->secret = "not-" + secret;
  const auto refused = open_failure(worker, through_ssh(server, *password));
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->error.find("refused the password"), std::string::npos) << refused->error;
  EXPECT_EQ(refused->error.find(secret), std::string::npos);
}

TEST(SshTunnelPgTest, AnUnknownHostIsAskedAboutAndTrustedOnlyByItsFingerprint) {
  DBC_REQUIRE_PG_SERVER(server);
  DBC_START_TEST_SSHD(sshd);
  // Removing the .ssh folder as well means the trusted connect below must create the folder and
  // known_hosts itself.
  sshd.forget_host();
  std::filesystem::remove_all(std::filesystem::path(sshd.known_hosts_path()).parent_path());
  SshSettings settings = sshd.key_file_settings();
  WorkerHandle worker = WorkerHandle::spawn();

  const auto asked = open_failure(worker, through_ssh(server, settings));
  ASSERT_TRUE(asked);
  ASSERT_TRUE(asked->unknown_host_key);
  EXPECT_EQ(*asked->unknown_host_key,
            (UnknownHostKey{"127.0.0.1", sshd.port(), sshd.host_fingerprint()}));
  EXPECT_NE(asked->error.find(sshd.host_fingerprint()), std::string::npos);

  // Trusting another key than the one shown trusts nothing.
  settings.trusted_fingerprint = "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  // A fingerprint other than the server's still fails as unknown and writes no known_hosts.
  const auto still_asked = open_failure(worker, through_ssh(server, settings));
  ASSERT_TRUE(still_asked);
  EXPECT_TRUE(still_asked->unknown_host_key);
  EXPECT_FALSE(std::filesystem::exists(sshd.known_hosts_path()));

  settings.trusted_fingerprint = sshd.host_fingerprint();
  EXPECT_FALSE(open_failure(worker, through_ssh(server, settings)));
  worker.blocking_drain();
  EXPECT_NE(file_text(sshd.known_hosts_path()).find("[127.0.0.1]:" + std::to_string(sshd.port())),
            std::string::npos);

  // Remembered: the next connect asks nothing.
  settings.trusted_fingerprint.clear();
  EXPECT_FALSE(open_failure(worker, through_ssh(server, settings)));
}

TEST(SshTunnelPgTest, AChangedHostKeyIsRefusedEvenWhenItsFingerprintIsTrusted) {
  DBC_REQUIRE_PG_SERVER(server);
  DBC_START_TEST_SSHD(sshd);
  // known_hosts now lists a different key under this host's name, so the server's real key looks
  // changed.
  sshd.know_other_key_for_host();
  const std::string known_before = file_text(sshd.known_hosts_path());
  SshSettings settings = sshd.key_file_settings();
  settings.trusted_fingerprint = sshd.host_fingerprint();
  WorkerHandle worker = WorkerHandle::spawn();
  // Trusting the real fingerprint does not override the mismatch: the open is refused, nothing is
  // offered to trust, and known_hosts stays exactly as before.
  const auto refused = open_failure(worker, through_ssh(server, settings));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->unknown_host_key) << "a changed key must offer nothing to trust";
  EXPECT_NE(refused->error.find("has changed"), std::string::npos) << refused->error;
  EXPECT_EQ(file_text(sshd.known_hosts_path()), known_before);
}

TEST(SshTunnelPgTest, AnSshServerThatDiesIsALostConnection) {
  DBC_REQUIRE_PG_SERVER(server);
  DBC_START_TEST_SSHD(sshd);
  const ConnectionProfile profile = through_ssh(server, sshd.key_file_settings());
  WorkerHandle worker = WorkerHandle::spawn();
  testing::open_on_worker(worker, profile);
  worker.send(ExecuteSql{"SELECT pg_sleep(600)", profile.id, 1});
  // The pause lets the sleep be sent over the tunnel before sshd and all its sessions are killed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sshd.kill();
  const auto reply = reply_within(worker, std::chrono::seconds(30));
  ASSERT_TRUE(reply && std::holds_alternative<SqlFinished>(*reply));
  const auto& lost = std::get<SqlFinished>(*reply);
  ASSERT_FALSE(lost.outcome.has_value());
  EXPECT_TRUE(lost.connection_lost);
  // The reason is wrapped by connection_lost_text, so the whole user-facing message is compared.
  EXPECT_EQ(lost.outcome.error(), connection_lost_text("the SSH server closed the connection"));

  // Nothing is left to reach the server through.
  EXPECT_EQ(run_on_worker(worker, profile.id, 2, "SELECT 1").outcome.error(), "No live connection");
}

TEST(SshTunnelPgTest, ASilentSshServerIsALostConnectionWithinTheBound) {
  DBC_REQUIRE_PG_SERVER(server);
  DBC_START_TEST_SSHD(sshd);
  // The proxy forwards to sshd; known_hosts names the proxy's port because that is the port the
  // client connects to.
  TcpProxy proxy(sshd.port());
  sshd.know_host(proxy.port());
  SshSettings settings = sshd.key_file_settings();
  settings.port = proxy.port();
  ConnectionProfile profile = through_ssh(server, settings);
  // A three-second dead-peer bound against a thirty-second wait leaves a wide margin, so a timeout
  // here means the bound was not applied.
  profile.dead_peer_seconds = 3;
  WorkerHandle worker = WorkerHandle::spawn();
  testing::open_on_worker(worker, profile);
  worker.send(ExecuteSql{"SELECT pg_sleep(600)", profile.id, 1});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  proxy.freeze();  // TCP still answers; the SSH server's keepalive answers never come
  const auto reply = reply_within(worker, std::chrono::seconds(30));
  ASSERT_TRUE(reply && std::holds_alternative<SqlFinished>(*reply))
      << "no reply long after the 3-second bound";
  const auto& lost = std::get<SqlFinished>(*reply);
  EXPECT_TRUE(lost.connection_lost);
  EXPECT_EQ(lost.outcome.error(), connection_lost_text("the SSH server stopped answering"));
}

TEST(SshTunnelPgTest, AConnectThatHangsIsAbandonedAndTheSocketCarriesKeepalives) {
  DBC_REQUIRE_PG_SERVER(server);
  DBC_START_TEST_SSHD(sshd);
  TcpProxy proxy(sshd.port());
  sshd.know_host(proxy.port());
  SshSettings settings = sshd.key_file_settings();
  settings.port = proxy.port();
  const ConnectionProfile profile = through_ssh(server, settings);
  WorkerHandle worker = WorkerHandle::spawn();
  // Frozen before the open, so the SSH handshake stalls and only cancel_current can end the
  // attempt.
  proxy.freeze();
  worker.send(OpenConnection{profile});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the SSH handshake waits
  EXPECT_TRUE(worker.cancel_current());
  EXPECT_EQ(first_reply<ConnectionFailed>(worker).error, kConnectCancelledText);
  // Thawing lets traffic pass again, so the tunnel opened directly below can complete.
  proxy.thaw();

  // The tunnel is opened directly so its SSH socket can be checked: the keepalive times set on it
  // must equal the four expected values.
  auto tunnel = SshTunnel::open(settings, "127.0.0.1", server.port, 6, {});
  ASSERT_TRUE(tunnel.has_value()) << tunnel.error().text;
  EXPECT_EQ(testing::socket_keepalive((*tunnel)->ssh_socket()), (KeepaliveTimes{2, 1, 4, 6000}));
}

TEST(SshTunnelPgTest, ADatabaseTheSshServerCannotReachIsToldAsSuch) {
  DBC_START_TEST_SSHD(sshd);
  // A port held by a socket that does not listen: connections to it are refused.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address asks for port 0, so bind gets a free loopback port that getsockname reads
  // back below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const std::uint16_t nothing_there = ntohs(address.sin_port);
  // The holder is closed only after the attempt, so the port stays taken and refuses connections
  // throughout; sshd is reachable, and only its forward fails.
  auto tunnel = SshTunnel::open(sshd.key_file_settings(), "127.0.0.1", nothing_there, 30, {});
  ::close(holder);
  ASSERT_FALSE(tunnel.has_value());
  EXPECT_NE(tunnel.error().text.find("could not reach 127.0.0.1:" + std::to_string(nothing_there)),
            std::string::npos)
      << tunnel.error().text;
}

}  // namespace
}  // namespace db_client
