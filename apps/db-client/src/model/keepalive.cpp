/*
 * Applies keepalive_times to a socket with setsockopt, ignoring each option's result, so any
 * option the socket refuses simply stays unset.
 */
#include "model/keepalive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace db_client {

void set_socket_keepalive(int socket, std::uint32_t dead_peer_seconds) {
  // Negative values, not only -1, are skipped.
  if (socket < 0) {
    return;
  }
  // Example: 7 seconds gives idle 2, interval (7 - 2) / 4 = 1, 4 probes and a 7000 ms user
  // timeout.
  const KeepaliveTimes times = keepalive_times(dead_peer_seconds);
  const int on = 1;
  const int idle = static_cast<int>(times.idle_seconds);
  const int interval = static_cast<int>(times.interval_seconds);
  const int probes = static_cast<int>(times.probes);
  const unsigned user_timeout = times.user_timeout_ms;
  (void)setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  (void)setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  (void)setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  (void)setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  (void)setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout, sizeof user_timeout);
}

}  // namespace db_client
