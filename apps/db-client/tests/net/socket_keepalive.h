// What keepalive settings a connected socket carries, read back from the kernel.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <optional>

#include "model/keepalive.h"

namespace db_client::testing {

// The socket's keepalive timings, or nullopt when keepalives are off or cannot be read.
inline std::optional<KeepaliveTimes> socket_keepalive(int socket) {
  const auto option = [&](int level, int name) -> std::optional<std::uint32_t> {
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(socket, level, name, &value, &length) != 0) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
  };
  const auto enabled = option(SOL_SOCKET, SO_KEEPALIVE);
  const auto idle = option(IPPROTO_TCP, TCP_KEEPIDLE);
  const auto interval = option(IPPROTO_TCP, TCP_KEEPINTVL);
  const auto probes = option(IPPROTO_TCP, TCP_KEEPCNT);
  const auto user_timeout = option(IPPROTO_TCP, TCP_USER_TIMEOUT);
  if (enabled.value_or(0) == 0 || !idle || !interval || !probes || !user_timeout) {
    return std::nullopt;
  }
  return KeepaliveTimes{*idle, *interval, *probes, *user_timeout};
}

}  // namespace db_client::testing
