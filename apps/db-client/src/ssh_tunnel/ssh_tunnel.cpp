/*
 * Opens an SSH tunnel in three steps, each of which can fail with a TunnelFailure worded for a
 * person. log_in opens and authenticates the session. check_target then opens and closes one
 * direct-tcpip channel to the database host, to show that the server can reach it. Finally
 * Forwarder::start takes over the session and begins forwarding. SshTunnel itself only holds the
 * Forwarder and passes through its port, SSH socket and lost state.
 */
#include "ssh_tunnel/ssh_tunnel.h"

#include <chrono>

#include "model/connection_texts.h"
#include "ssh_tunnel/detail/forwarder.h"
#include "ssh_tunnel/detail/ssh_login.h"

namespace db_client {
namespace {

using ssh_detail::SessionHandle;

// Opens one channel to the target and closes it again, so that a database the SSH server
// cannot reach is told as such instead of as a connection the server closed.
std::expected<void, TunnelFailure> check_target(ssh_session session, const SshSettings& settings,
                                                const std::string& target_host,
                                                std::uint16_t target_port,
                                                const StopConnecting& stop) {
  ssh_channel channel = ssh_channel_new(session);
  if (channel == nullptr) {
    return std::unexpected(TunnelFailure{"out of memory while opening the SSH tunnel", {}});
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(kSshConnectTimeoutSeconds);
  // Polled the same way as the login steps: SSH_AGAIN means retry after wait_or_give_up, which
  // ends the loop on stop or once kSshConnectTimeoutSeconds have passed.
  int opened = SSH_AGAIN;
  bool given_up = false;
  while (!given_up) {
    opened = ssh_channel_open_forward(channel, target_host.c_str(), target_port, "127.0.0.1", 0);
    if (opened != SSH_AGAIN) {
      break;
    }
    given_up = ssh_detail::wait_or_give_up(session, deadline, stop);
  }
  // Read before the channel is closed and freed, so the message reports the open's error rather
  // than anything from the cleanup calls.
  const std::string error = ssh_get_error(session);
  if (opened == SSH_OK) {
    ssh_channel_close(channel);
  }
  ssh_channel_free(channel);
  if (opened == SSH_OK) {
    return {};
  }
  // Causes are told in order: a cancel first, then the deadline, then the server's own refusal
  // with libssh's text.
  if (given_up && stop && stop()) {
    return std::unexpected(TunnelFailure{std::string(kConnectCancelledText), {}});
  }
  const std::string target = host_and_port(target_host, target_port);
  if (given_up) {
    return std::unexpected(TunnelFailure{"The SSH server " +
                                             host_and_port(settings.host, settings.port) +
                                             " did not reach " + target + " in time",
                                         {}});
  }
  return std::unexpected(TunnelFailure{"The SSH server " +
                                           host_and_port(settings.host, settings.port) +
                                           " could not reach " + target + ": " + error,
                                       {}});
}

}  // namespace

SshTunnel::SshTunnel(std::unique_ptr<ssh_detail::Forwarder> forwarder)
    : forwarder_(std::move(forwarder)) {}

SshTunnel::~SshTunnel() = default;

std::expected<std::unique_ptr<SshTunnel>, TunnelFailure> SshTunnel::open(
    const SshSettings& settings, const std::string& target_host, std::uint16_t target_port,
    std::uint32_t dead_peer_seconds, const StopConnecting& stop) {
  if (settings.host.empty()) {
    return std::unexpected(TunnelFailure{"The SSH host is empty", {}});
  }
  auto session = ssh_detail::log_in(settings, dead_peer_seconds, stop);
  if (!session) {
    return std::unexpected(std::move(session.error()));
  }
  if (auto reached = check_target(session->get(), settings, target_host, target_port, stop);
      !reached) {
    return std::unexpected(std::move(reached.error()));
  }
  // The session moves into the forwarder here; from now on only the forwarding thread uses it.
  auto forwarder = ssh_detail::Forwarder::start(std::move(*session), target_host, target_port,
                                                dead_peer_seconds);
  if (!forwarder) {
    return std::unexpected(TunnelFailure{std::move(forwarder.error()), {}});
  }
  // Uses new rather than make_unique because the constructor is private.
  return std::unique_ptr<SshTunnel>(new SshTunnel(std::move(*forwarder)));
}

std::uint16_t SshTunnel::local_port() const { return forwarder_->port(); }

std::optional<std::string> SshTunnel::lost() const { return forwarder_->lost(); }

int SshTunnel::ssh_socket() const { return forwarder_->ssh_socket(); }

}  // namespace db_client
