// A one-connection fake server on 127.0.0.1 for tests of what a client sends to a server it
// should not trust: the test's script talks to the accepted connection, and every byte the
// client sent is kept for the test to inspect.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace db_client::testing {

class FakeServer {
 public:
  // Reads what the client sends until `stop_after` bytes or the peer closes or stays silent
  // for half a second; the bytes are also kept for received().
  using Read = std::function<std::string(std::size_t stop_after)>;
  // Writes bytes to the client.
  using Write = std::function<void(const std::string& bytes)>;
  using Script = std::function<void(const Read& read, const Write& write)>;

  // Listens on a free port and runs `script` on the first connection, then closes it.
  explicit FakeServer(Script script);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Every byte the client sent (after the script has ended, when the client is done).
  std::string received();

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

}  // namespace db_client::testing
