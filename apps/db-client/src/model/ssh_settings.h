// An SSH tunnel in front of a server connection: where the SSH server (the bastion) is, whom
// to log in as and how, and what the user answered about a host key never seen before.
#pragma once

#include <cstdint>
#include <string>

namespace db_client {

inline constexpr std::uint16_t kSshDefaultPort = 22;

// How the tunnel logs in; the numeric values are stable (the shared document stores them).
enum class SshAuth : std::uint8_t {
  Agent = 0,     // the keys of the running ssh-agent (SSH_AUTH_SOCK)
  KeyFile = 1,   // a private key file, with its passphrase when it has one
  Password = 2,  // the account's password
};

struct SshSettings {
  std::string host;  // the SSH server; the database host and port are as it sees them
  std::uint16_t port = kSshDefaultPort;
  std::string user;  // empty: the local user's name
  SshAuth auth = SshAuth::Agent;
  std::string key_file;  // KeyFile: a path on this machine, never in the shared document
  // The key file's passphrase or the password: memory only, never stored, logged or shown.
  std::string secret;
  // Memory only: the fingerprint ("SHA256:…") of a host key not yet in known_hosts that the
  // user agreed to trust; a key with exactly this fingerprint is added to known_hosts.
  std::string trusted_fingerprint;

  friend bool operator==(const SshSettings&, const SshSettings&) = default;
};

// An SSH server whose key known_hosts does not list yet: what the user is asked to trust.
struct UnknownHostKey {
  std::string host;
  std::uint16_t port = kSshDefaultPort;
  std::string fingerprint;  // "SHA256:" and the unpadded base64 of the key's SHA-256

  friend bool operator==(const UnknownHostKey&, const UnknownHostKey&) = default;
};

}  // namespace db_client
