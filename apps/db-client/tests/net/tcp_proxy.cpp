/*
 * Implements TcpProxy. One background thread in run() polls the listener, a wake pipe and, unless
 * frozen, both sockets of every link. freeze, thaw and close_connections change shared state under
 * mutex_, and thaw and close_connections write to the pipe, so a poll blocked with an old watch
 * list returns and rebuilds it. Each accepted client is paired with a new connection to the target
 * port. When either side of a link ends, both sockets close and the link is dropped.
 */
#include "tcp_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace db_client::testing {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Taking the descriptor by reference and setting it to -1 makes a second call do nothing. It also
// lets run's erase_if find closed links by client < 0.
void close_link_socket(int& socket) {
  if (socket >= 0) {
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    socket = -1;
  }
}

// Moves what `from` has to `to`; false once either side has ended.
bool forward(int from, int to) {
  std::array<char, 16384> buffer;
  const ssize_t read = ::recv(from, buffer.data(), buffer.size(), 0);
  if (read <= 0) {
    return false;
  }
  // send may write less than asked, so this loops until all read bytes are out or the receiver
  // fails.
  for (ssize_t sent = 0; sent < read;) {
    const ssize_t written = ::send(to, buffer.data() + sent, read - sent, MSG_NOSIGNAL);
    if (written <= 0) {
      return false;
    }
    sent += written;
  }
  return true;
}

}  // namespace

TcpProxy::TcpProxy(std::uint16_t target_port) : target_port_(target_port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe(wake_pipe_) != 0) {
    std::abort();  // a test machine without loopback sockets cannot run these tests
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

// ending_ is set under the lock before wake, so the next pass of run sees it and returns. Link
// sockets are closed only after the join, since run uses them until then.
TcpProxy::~TcpProxy() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake();
  thread_.join();
  for (Link& link : links_) {
    close_link_socket(link.client);
    close_link_socket(link.server);
  }
  ::close(listener_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

void TcpProxy::wake() {
  const char byte = 0;
  (void)::write(wake_pipe_[1], &byte, 1);
}

// No wake is needed: after any poll returns, run checks frozen_ again under the lock and skips
// forwarding, so bytes that arrive stay unread.
void TcpProxy::freeze() {
  const std::lock_guard lock(mutex_);
  frozen_ = true;
}

void TcpProxy::thaw() {
  {
    const std::lock_guard lock(mutex_);
    frozen_ = false;
  }
  wake();
}

void TcpProxy::close_connections() {
  {
    const std::lock_guard lock(mutex_);
    for (Link& link : links_) {
      close_link_socket(link.client);
      close_link_socket(link.server);
    }
    links_.clear();
  }
  wake();
}

void TcpProxy::run() {
  for (;;) {
    // The listener and the pipe always sit at indexes 0 and 1; link sockets start at index 2.
    std::vector<pollfd> watched{{listener_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    {
      const std::lock_guard lock(mutex_);
      if (ending_) {
        return;
      }
      if (!frozen_) {
        for (const Link& link : links_) {
          watched.push_back({link.client, POLLIN, 0});
          watched.push_back({link.server, POLLIN, 0});
        }
      }
    }
    // No timeout, so only traffic, a new client or a wake byte ends the wait.
    if (::poll(watched.data(), watched.size(), -1) <= 0) {
      continue;
    }
    if ((watched[1].revents & POLLIN) != 0) {
      // Draining the pipe keeps it from staying readable, which would make every later poll return
      // at once.
      char drained[64];
      (void)::read(wake_pipe_[0], drained, sizeof drained);
    }
    const std::lock_guard lock(mutex_);
    if ((watched[0].revents & POLLIN) != 0) {
      // The client is kept only if a fresh socket connects to the target. Otherwise both are
      // closed, and the client sees its connection end.
      Link link{::accept(listener_, nullptr, nullptr), ::socket(AF_INET, SOCK_STREAM, 0)};
      const sockaddr_in target = loopback(target_port_);
      if (link.client >= 0 && link.server >= 0 &&
          ::connect(link.server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        links_.push_back(link);
      } else {
        close_link_socket(link.client);
        close_link_socket(link.server);
      }
    }
    if (frozen_) {
      continue;
    }
    for (std::size_t index = 2; index < watched.size(); ++index) {
      // POLLHUP and POLLERR count too, so a closed peer makes recv return 0 or fail, and forward
      // then closes the link.
      if ((watched[index].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        continue;
      }
      for (Link& link : links_) {
        const bool from_client = link.client == watched[index].fd;
        if (!from_client && link.server != watched[index].fd) {
          continue;
        }
        if (!forward(watched[index].fd, from_client ? link.server : link.client)) {
          close_link_socket(link.client);
          close_link_socket(link.server);
        }
      }
    }
    // Closed links are removed after the range loop rather than inside it, which would invalidate
    // the loop's iterators.
    std::erase_if(links_, [](const Link& link) { return link.client < 0; });
  }
}

}  // namespace db_client::testing
