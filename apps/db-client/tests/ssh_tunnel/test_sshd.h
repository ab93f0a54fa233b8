// A throwaway OpenSSH server on a free loopback port for the tunnel tests: its own host key,
// client keys made for the test (plain, passphrase-protected, and one it does not accept),
// an ssh-agent holding the plain key, and a scratch HOME whose known_hosts lists the host key
// (or not, as a test wants). Everything lives in one temporary folder, removed at the end.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "model/ssh_settings.h"

namespace db_client::testing {

class TestSshd {
 public:
  // What the machine lacks for a test server (sshd, ssh-keygen, ssh-agent), or nullopt.
  static std::optional<std::string> missing_tool();

  // Starts sshd; HOME and SSH_AUTH_SOCK of this process point into the folder. ok() tells
  // whether it runs (the test fails otherwise, with the reason in failure()).
  TestSshd();
  ~TestSshd();
  TestSshd(const TestSshd&) = delete;
  TestSshd& operator=(const TestSshd&) = delete;

  bool ok() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }

  std::uint16_t port() const { return port_; }
  const std::string& folder() const { return folder_; }
  // "SHA256:…" of the host key, as ssh-keygen prints it.
  const std::string& host_fingerprint() const { return host_fingerprint_; }
  std::string known_hosts_path() const { return folder_ + "/home/.ssh/known_hosts"; }

  // Settings that log in with the plain key file (the other keys sit beside it:
  // "encrypted_key" with passphrase kKeyPassphrase, "stranger_key" not authorized).
  SshSettings key_file_settings() const;
  std::string key_path(const std::string& name) const { return folder_ + "/" + name; }

  // Writes known_hosts: the server's real host key, or another key under its name; `as_port`
  // names the port the client connects to when that is not the server's own (a proxy).
  void know_host(std::uint16_t as_port = 0);
  void know_other_key_for_host();
  void forget_host();

  // Kills sshd and every session it serves, as a machine that went away.
  void kill();

  // A local account with a password that this sshd accepts; nullopt (with the reason in
  // `why`) where one cannot be made (making an account needs root).
  std::optional<SshSettings> password_settings(std::string& why);

  static constexpr const char* kKeyPassphrase = "correct horse battery staple";

 private:
  bool make_keys();
  bool start_sshd();
  bool start_agent();

  std::string folder_;
  std::string failure_;
  std::string user_;
  std::string host_fingerprint_;
  std::uint16_t port_ = 0;
  pid_t sshd_ = -1;
  pid_t agent_ = -1;
  bool made_password_account_ = false;
};

}  // namespace db_client::testing

// Skips the test when the machine has no OpenSSH server tools; a server that does not start
// fails it.
#define DBC_START_TEST_SSHD(variable)                                                 \
  if (auto missing = ::db_client::testing::TestSshd::missing_tool()) {                \
    GTEST_SKIP() << "no " << *missing << ": install openssh-server and openssh-client"; \
  }                                                                                   \
  ::db_client::testing::TestSshd variable;                                            \
  ASSERT_TRUE(variable.ok()) << variable.failure()
