// An SSH tunnel to a database server: one SSH session to the profile's SSH server and a
// listening socket on a free loopback port; every connection made to that port (the engine's
// own, its second connection that counts rows, a cancel request, a KILL QUERY) is carried to
// the database host and port as the SSH server sees them, each in a direct-tcpip channel.
//
// Thread contract: open() and the destructor run on the thread that owns the tunnel (the
// worker); the forwarding runs on a thread of its own, "db-ssh-tunnel", which alone touches
// the SSH session once open() has returned. lost() may be asked from the owner at any time.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "model/connection_profile.h"
#include "model/ssh_settings.h"

namespace db_client {

namespace ssh_detail {
class Forwarder;
}

// Why a tunnel could not be opened, worded for a person; never holds a secret.
struct TunnelFailure {
  std::string text;
  // Set when the SSH server's key is not in known_hosts yet: what the user is asked to trust.
  std::optional<UnknownHostKey> unknown_host_key;
};

// Bounds each step of opening a tunnel: the TCP connect with the key exchange, and the login.
inline constexpr int kSshConnectTimeoutSeconds = 10;

class SshTunnel {
 public:
  // Connects to settings.host:settings.port, checks the server's key against known_hosts
  // ($HOME/.ssh/known_hosts, then the system's), logs in as settings.auth says and checks
  // that the server reaches target_host:target_port, then starts forwarding. A key that
  // differs from the known one is refused; an unknown key is added to known_hosts only when
  // its fingerprint is settings.trusted_fingerprint, and otherwise fails with
  // unknown_host_key set. `stop` is asked at least every 100 ms; once it answers true the
  // open fails with kConnectCancelledText. A server that stays silent for
  // dead_peer_seconds (SSH keepalives are sent before) ends the tunnel.
  static std::expected<std::unique_ptr<SshTunnel>, TunnelFailure> open(
      const SshSettings& settings, const std::string& target_host, std::uint16_t target_port,
      std::uint32_t dead_peer_seconds, const StopConnecting& stop);

  // Stops forwarding, closes every forwarded connection and the SSH session.
  ~SshTunnel();
  SshTunnel(const SshTunnel&) = delete;
  SshTunnel& operator=(const SshTunnel&) = delete;

  // The loopback port whose connections are forwarded.
  std::uint16_t local_port() const;

  // Once the SSH connection has ended (closed by the server, or silent beyond the bound):
  // why, worded for a person. Every forwarded connection has been closed then, and new ones
  // are refused.
  std::optional<std::string> lost() const;

  // The TCP socket to the SSH server (for inspection of its options).
  int ssh_socket() const;

 private:
  explicit SshTunnel(std::unique_ptr<ssh_detail::Forwarder> forwarder);
  std::unique_ptr<ssh_detail::Forwarder> forwarder_;
};

}  // namespace db_client
