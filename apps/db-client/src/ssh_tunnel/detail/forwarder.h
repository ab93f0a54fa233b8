// The forwarding half of a tunnel: a thread that accepts connections on a loopback port and
// pumps each one through a direct-tcpip channel of the logged-in SSH session, and notices
// when the SSH connection ends.
//
// Invariants: only the forwarding thread touches the session once start() has returned; a
// forwarded connection never blocks the others (local sockets are non-blocking and nothing is
// read from one side that the other cannot take: at most the channel's window from the
// local socket, and from the channel only once what it gave has been written out).
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ssh_tunnel/detail/ssh_login.h"

namespace db_client::ssh_detail {

class Forwarder {
 public:
  // Listens on a free port of 127.0.0.1 and starts the thread "db-ssh-tunnel".
  static std::expected<std::unique_ptr<Forwarder>, std::string> start(
      SessionHandle session, std::string target_host, std::uint16_t target_port,
      std::uint32_t dead_peer_seconds);

  // Stops the thread (shutting the SSH socket down when it does not end within a second: a
  // server that no longer answers) and closes everything.
  ~Forwarder();
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;

  std::uint16_t port() const { return port_; }
  int ssh_socket() const { return ssh_socket_; }
  std::optional<std::string> lost() const;

 private:
  struct Link;
  Forwarder(SessionHandle session, std::string target_host, std::uint16_t target_port,
            std::uint32_t dead_peer_seconds);
  void run();
  void pump();
  bool accept_link(std::vector<Link>& links);

  SessionHandle session_;
  std::string target_host_;
  std::uint16_t target_port_ = 0;
  std::uint32_t dead_peer_seconds_ = 0;
  int listener_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int ssh_socket_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::optional<std::string> lost_;  // under mutex_
  std::atomic<bool> finished_ = false;
  std::thread thread_;
};

}  // namespace db_client::ssh_detail
