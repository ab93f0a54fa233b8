// Opening an SSH session that another thread can abandon: the connection and key exchange,
// the host key against known_hosts, and the login.
#pragma once

#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "model/connection_profile.h"
#include "model/ssh_settings.h"
#include "ssh_tunnel/ssh_tunnel.h"

namespace db_client::ssh_detail {

struct SessionCloser {
  void operator()(ssh_session session) const;
};
using SessionHandle = std::unique_ptr<ssh_session_struct, SessionCloser>;

// A session logged in to settings.host:settings.port, in non-blocking mode, its socket carrying
// TCP keepalives and its blocking calls bounded by dead_peer_seconds. Failures as described
// at SshTunnel::open.
std::expected<SessionHandle, TunnelFailure> log_in(const SshSettings& settings,
                                                   std::uint32_t dead_peer_seconds,
                                                   const StopConnecting& stop);

// Waits up to 100 ms for the session's socket to have something to read (or to take what
// libssh has to write); true when stop() answered true or the deadline passed.
bool wait_or_give_up(ssh_session session, std::chrono::steady_clock::time_point deadline,
                     const StopConnecting& stop);

}  // namespace db_client::ssh_detail
