/*
 * Implements FakeServer. The constructor binds a loopback listener to port 0 so the kernel picks a
 * free port, which getsockname reads back. It then starts one thread that accepts a single client,
 * runs the script with read and write callbacks, reads whatever the client still sends, and closes
 * the connection. received_ is shared between that thread and the test and is guarded by mutex_.
 */
#include "fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace db_client::testing {

FakeServer::FakeServer(Script script) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 4) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::abort();  // a test machine without loopback sockets cannot run these tests
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this, script = std::move(script)] {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) {
      return;
    }
    // The size check comes before each recv of up to 4096 bytes, so one call can return more than
    // stop_after. It stops on a 500 ms silence, a closed peer or an error.
    const Read read = [&](std::size_t stop_after) {
      std::string bytes;
      pollfd readable{client, POLLIN, 0};
      while (bytes.size() < stop_after && ::poll(&readable, 1, 500) > 0) {
        char buffer[4096];
        const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
        if (count <= 0) {
          break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
      }
      const std::lock_guard lock(mutex_);
      received_ += bytes;
      return bytes;
    };
    const Write write = [&](const std::string& bytes) {
      (void)::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    };
    script(read, write);
    read(1 << 20);  // whatever the client still sends before it gives up
    ::close(client);
  });
}

// The thread is joined before the listener is closed, so it never uses a descriptor that was
// closed under it.
FakeServer::~FakeServer() {
  ::shutdown(listener_, SHUT_RDWR);  // ends an accept that never got a client
  thread_.join();
  ::close(listener_);
}

std::string FakeServer::received() {
  const std::lock_guard lock(mutex_);
  return received_;
}

}  // namespace db_client::testing
