// A TCP proxy on 127.0.0.1 between a client and a test server, for tests of networks that
// fail: it forwards bytes both ways until frozen (connections stay open but nothing passes,
// as when a network drops every packet), and can close every connection as a server that
// went away would.
#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace db_client::testing {

class TcpProxy {
 public:
  // Listens on a free port of 127.0.0.1 and forwards to 127.0.0.1:`target_port`.
  explicit TcpProxy(std::uint16_t target_port);
  // Closes every connection (so threads blocked on them see the end) and stops.
  ~TcpProxy();
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  std::uint16_t port() const { return port_; }

  // Stops forwarding: connections open and new ones are accepted, but no byte passes.
  void freeze();
  // Forwards again, also what waited while frozen.
  void thaw();
  // Closes every open connection on both sides; new ones are still accepted.
  void close_connections();

 private:
  struct Link {
    int client = -1;
    int server = -1;
  };
  void run();
  void wake();

  int listener_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::uint16_t target_port_ = 0;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<Link> links_;
  bool frozen_ = false;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace db_client::testing
