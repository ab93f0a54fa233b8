#include "ssh_tunnel/detail/forwarder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/server.h>  // ssh_send_keepalive, which clients may send too
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "model/connection_texts.h"
#include "model/keepalive.h"

namespace db_client::ssh_detail {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr int kIdlePollMs = 250;
constexpr auto kStopGrace = std::chrono::seconds(1);

bool session_alive(ssh_session session) {
  return ssh_is_connected(session) != 0 &&
         (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

std::uint16_t peer_port(int socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

}  // namespace

// One forwarded connection: a local socket and its channel.
struct Forwarder::Link {
  int local = -1;
  ssh_channel channel = nullptr;
  std::string to_local;  // read from the channel, not yet written to `local`
  std::size_t written = 0;
  bool local_ended = false;   // the local side closed its writing half; EOF sent on
  bool remote_ended = false;  // the channel ended; `local`'s writing half shut down
  bool failed = false;

  bool done() const {
    return failed || (local_ended && remote_ended && written == to_local.size());
  }

  // Writes what waits for the local side; false when the local side is gone.
  bool flush() {
    while (written < to_local.size()) {
      const ssize_t sent = ::send(local, to_local.data() + written, to_local.size() - written,
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      }
      written += static_cast<std::size_t>(sent);
    }
    to_local.clear();
    written = 0;
    return true;
  }

  // Channel → local socket, until the channel has nothing more or the socket is full.
  void from_channel() {
    char buffer[kChunkBytes];
    while (!failed && !remote_ended && written == to_local.size()) {
      if (!flush()) {
        failed = true;
        return;
      }
      const int read = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 0);
      if (read <= 0 && !session_alive(ssh_channel_get_session(channel))) {
        return;  // the loop tells the loss before any local side sees an end
      }
      if (read < 0 && read != SSH_EOF) {
        failed = true;
        return;
      }
      if (read <= 0) {
        if (ssh_channel_is_eof(channel) != 0 || ssh_channel_is_closed(channel) != 0) {
          remote_ended = true;
          (void)::shutdown(local, SHUT_WR);
        }
        return;
      }
      to_local.assign(buffer, static_cast<std::size_t>(read));
      written = 0;
      failed = !flush();
    }
  }

  // Local socket → channel, no more than the channel's window takes, so writing never
  // waits for the far side.
  void to_channel() {
    const std::uint32_t window = ssh_channel_window_size(channel);
    if (window == 0 || local_ended) {
      return;
    }
    char buffer[kChunkBytes];
    const ssize_t read =
        ::recv(local, buffer, std::min<std::size_t>(sizeof buffer, window), MSG_DONTWAIT);
    if (read > 0) {
      failed = ssh_channel_write(channel, buffer, static_cast<std::uint32_t>(read)) < 0;
    } else if (read == 0) {
      local_ended = true;
      failed = ssh_channel_send_eof(channel) == SSH_ERROR;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      failed = true;
    }
  }

  bool wants_local_input() const {
    return !local_ended && !failed && ssh_channel_window_size(channel) > 0;
  }

  // Whether libssh holds bytes for the local side already (so polling must not wait).
  bool has_buffered_input() const {
    return !remote_ended && !failed && written == to_local.size() &&
           ssh_channel_poll(channel, 0) != 0;
  }

  void close() {
    if (channel != nullptr) {
      ssh_channel_close(channel);
      ssh_channel_free(channel);
      channel = nullptr;
    }
    if (local >= 0) {
      (void)::shutdown(local, SHUT_RDWR);
      ::close(local);
      local = -1;
    }
  }
};

Forwarder::Forwarder(SessionHandle session, std::string target_host, std::uint16_t target_port,
                     std::uint32_t dead_peer_seconds)
    : session_(std::move(session)),
      target_host_(std::move(target_host)),
      target_port_(target_port),
      dead_peer_seconds_(dead_peer_seconds) {}

std::expected<std::unique_ptr<Forwarder>, std::string> Forwarder::start(
    SessionHandle session, std::string target_host, std::uint16_t target_port,
    std::uint32_t dead_peer_seconds) {
  std::unique_ptr<Forwarder> forwarder(new Forwarder(std::move(session), std::move(target_host),
                                                     target_port, dead_peer_seconds));
  forwarder->ssh_socket_ = ssh_get_fd(forwarder->session_.get());
  forwarder->listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (forwarder->listener_ < 0 || ::pipe2(forwarder->wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    return std::unexpected(std::string("the tunnel's local socket could not be made"));
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(forwarder->listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(forwarder->listener_, 16) != 0 ||
      ::getsockname(forwarder->listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(std::string("the tunnel's local port could not be opened"));
  }
  forwarder->port_ = ntohs(address.sin_port);
  forwarder->thread_ = std::thread([raw = forwarder.get()] { raw->run(); });
  return forwarder;
}

Forwarder::~Forwarder() {
  if (thread_.joinable()) {
    (void)!::write(wake_pipe_[1], "x", 1);
    const Clock::time_point give_up = Clock::now() + kStopGrace;
    while (!finished_.load() && Clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!finished_.load() && ssh_socket_ >= 0) {
      (void)::shutdown(ssh_socket_, SHUT_RDWR);  // ends a blocking libssh call at once
    }
    thread_.join();
  }
  for (int& descriptor : {std::ref(listener_), std::ref(wake_pipe_[0]), std::ref(wake_pipe_[1])}) {
    if (descriptor >= 0) {
      ::close(descriptor);
      descriptor = -1;
    }
  }
}

std::optional<std::string> Forwarder::lost() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

void Forwarder::run() {
  pthread_setname_np(pthread_self(), "db-ssh-tunnel");
  pump();
  finished_.store(true);
}

bool Forwarder::accept_link(std::vector<Link>& links) {
  const int local = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (local < 0) {
    return true;
  }
  Link link;
  link.local = local;
  link.channel = ssh_channel_new(session_.get());
  if (link.channel == nullptr ||
      ssh_channel_open_forward(link.channel, target_host_.c_str(), target_port_, "127.0.0.1",
                               peer_port(local)) != SSH_OK) {
    // The engine sees its connection closed at once.
    link.close();
    return session_alive(session_.get());
  }
  links.push_back(std::move(link));
  return true;
}

// Forwards until asked to stop or until the SSH connection ends (its cause then goes to
// lost_). Every forwarded connection is closed on return; after a loss the listener is closed
// too, so a new connection is refused at once instead of waiting.
void Forwarder::pump() {
  ssh_session session = session_.get();
  ssh_set_blocking(session, 1);
  ssh_event event = ssh_event_new();
  ssh_event_add_session(event, session);
  const KeepaliveTimes times = keepalive_times(dead_peer_seconds_);
  const auto bound = std::chrono::seconds(std::max<std::uint32_t>(dead_peer_seconds_, 2));
  Clock::time_point last_heard = Clock::now();
  Clock::time_point last_keepalive = last_heard;
  std::vector<Link> links;
  std::optional<std::string> ended;

  for (;;) {
    bool buffered = false;
    for (Link& link : links) {
      link.from_channel();
      buffered = buffered || link.has_buffered_input();
    }
    std::erase_if(links, [](Link& link) {
      if (link.done()) {
        link.close();
        return true;
      }
      return false;
    });
    if (!session_alive(session)) {
      ended = "the SSH server closed the connection";
      break;
    }

    std::vector<pollfd> waiting{{wake_pipe_[0], POLLIN, 0},
                                {listener_, POLLIN, 0},
                                {ssh_socket_, POLLIN, 0}};
    for (const Link& link : links) {
      const bool pending = link.written < link.to_local.size();
      const auto events = static_cast<short>((link.wants_local_input() ? POLLIN : 0) |
                                             (pending ? POLLOUT : 0));
      // A socket waited on for nothing would still report its hang-up at every round.
      waiting.push_back({events == 0 ? -1 : link.local, events, 0});
    }
    if (::poll(waiting.data(), waiting.size(), buffered ? 0 : kIdlePollMs) < 0 && errno != EINTR) {
      ended = "the SSH tunnel failed";
      break;
    }
    if (waiting[0].revents != 0) {
      break;  // asked to stop
    }
    const Clock::time_point now = Clock::now();
    if (waiting[2].revents != 0) {
      last_heard = now;
      ssh_event_dopoll(event, 0);
    }
    for (std::size_t index = 0; index < links.size(); ++index) {
      const short events = waiting[index + 3].revents;
      if ((events & POLLOUT) != 0 && !links[index].flush()) {
        links[index].failed = true;
      }
      if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) {
        links[index].to_channel();
      }
    }
    if (waiting[1].revents != 0 && !accept_link(links)) {
      continue;  // the next round notices the session's end
    }
    if (now - last_heard >= bound) {
      ended = "the SSH server stopped answering";
      break;
    }
    if (now - last_heard >= std::chrono::seconds(times.idle_seconds) &&
        now - last_keepalive >= std::chrono::seconds(times.interval_seconds)) {
      // Sent without waiting for the answer, which the socket's readiness then shows.
      ssh_set_blocking(session, 0);
      ssh_send_keepalive(session);
      ssh_set_blocking(session, 1);
      last_keepalive = now;
    }
  }
  if (ended) {
    // Told before the engine can see its connection end.
    std::lock_guard lock(mutex_);
    lost_ = ended;
  }
  for (Link& link : links) {
    link.close();
  }
  if (ended) {
    ::close(listener_);
    listener_ = -1;
  }
  ssh_event_remove_session(event, session);
  ssh_event_free(event);
}

}  // namespace db_client::ssh_detail
