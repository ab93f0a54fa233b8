// TCP keepalive timings that report a silent peer within a bound: the first probe after
// `idle_seconds` without traffic, then one every `interval_seconds`, the connection dropped
// after `probes` unanswered ones; `user_timeout_ms` bounds data sent but never acknowledged.
#pragma once

#include <algorithm>
#include <cstdint>

namespace db_client {

struct KeepaliveTimes {
  std::uint32_t idle_seconds = 0;
  std::uint32_t interval_seconds = 0;
  std::uint32_t probes = 0;
  std::uint32_t user_timeout_ms = 0;

  friend bool operator==(const KeepaliveTimes&, const KeepaliveTimes&) = default;
};

// A third of the bound idle, then four probes over the other two thirds (30 s: 10 + 4 × 5);
// at least one second each.
constexpr KeepaliveTimes keepalive_times(std::uint32_t dead_peer_seconds) {
  constexpr std::uint32_t kProbes = 4;
  const std::uint32_t bound = std::max<std::uint32_t>(dead_peer_seconds, 2);
  const std::uint32_t idle = std::max<std::uint32_t>(bound / 3, 1);
  const std::uint32_t interval = std::max<std::uint32_t>((bound - idle) / kProbes, 1);
  return KeepaliveTimes{idle, interval, kProbes, bound * 1000};
}

// Sets keepalive_times(dead_peer_seconds) on a TCP socket (and nothing on -1); a socket that
// refuses an option keeps the system's value for it.
void set_socket_keepalive(int socket, std::uint32_t dead_peer_seconds);

}  // namespace db_client
