/*
 * Runs the sync client program as a child process and talks to it in lines of fields over two
 * pipes. start forks and execs it with its stdin and stdout on the pipes, then waits for a "ready"
 * line before handing the object out. send writes one joined line, and answer reads until a whole
 * line has arrived; bytes past that line stay in buffered_ for the next call. ask pairs the two
 * and requires "ok" as the first field. quit, end_with and kill_hard end the child and set pid_ to
 * -1, after which the destructor does nothing.
 */
#include "sync/client_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "sync/sync_protocol.h"

namespace sync_test {

std::expected<ClientProcess, std::string> ClientProcess::start(
    const std::filesystem::path& folder, const std::filesystem::path& installation,
    const std::vector<std::string>& flags,
    const std::vector<std::pair<std::string, std::string>>& environment) {
  // argv points into words, so words must stay alive until execv in the child.
  std::vector<std::string> words = {SYNC_CLIENT_PROGRAM};
  words.insert(words.end(), flags.begin(), flags.end());
  words.insert(words.end(), {"--workspace", folder.string()});
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  int to_child[2];
  int from_child[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program; dup2 clears that flag on the
  // copies, so only descriptors 0 and 1 carry over.
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
    return std::unexpected("cannot make pipes");
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    return std::unexpected("cannot fork");
  }
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_STATE_HOME", installation.c_str(), 1);
    // The caller's pairs are set last, so they override the two defaults above.
    for (const auto& [name, value] : environment) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    ::execv(SYNC_CLIENT_PROGRAM, argv.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  // The parent closes the child's ends so that the child exiting gives answer() end of file rather
  // than a hang.
  ClientProcess client(pid, to_child[1], from_child[0]);
  auto ready = client.answer(std::chrono::seconds(60));
  // The first line must start with "ready"; a timeout or early exit reports answer's reason.
  if (!ready || ready->empty() || (*ready)[0] != "ready") {
    return std::unexpected("the client did not start: " + (ready ? std::string("unexpected answer")
                                                                   : ready.error()));
  }
  return client;
}

ClientProcess::ClientProcess(pid_t pid, int to_child, int from_child)
    : pid_(pid), to_child_(to_child), from_child_(from_child) {}

// The moved-from object gets pid -1, so its destructor does not quit the child.
ClientProcess::ClientProcess(ClientProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      to_child_(std::exchange(other.to_child_, -1)),
      from_child_(std::exchange(other.from_child_, -1)),
      buffered_(std::move(other.buffered_)) {}

ClientProcess::~ClientProcess() {
  if (pid_ > 0) {
    quit();
  }
}

void ClientProcess::send(const std::vector<std::string>& fields) {
  const std::string line = sync_protocol::join_fields(fields) + "\n";
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t got = ::write(to_child_, line.data() + written, line.size() - written);
    // A failed or empty write stops quietly, and the next answer() reports the ended child.
    if (got <= 0) {
      return;  // the process ended; answer() says so
    }
    written += static_cast<std::size_t>(got);
  }
}

std::expected<std::vector<std::string>, std::string> ClientProcess::answer(
    std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    // One line is returned per call; a read can bring several lines, and the rest stays in
    // buffered_.
    if (const auto end = buffered_.find('\n'); end != std::string::npos) {
      auto fields = sync_protocol::split_fields(std::string_view(buffered_).substr(0, end));
      buffered_.erase(0, end + 1);
      return fields;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return std::unexpected("no answer in time");
    }
    pollfd readable{from_child_, POLLIN, 0};
    // A poll that times out or is interrupted loops back to recompute the time left, so the
    // deadline still holds.
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char buffer[65536];
    const ssize_t got = ::read(from_child_, buffer, sizeof buffer);
    // End of file or a read error means the child closed its output.
    if (got <= 0) {
      return std::unexpected("the client ended");
    }
    buffered_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::expected<std::vector<std::string>, std::string> ClientProcess::ask(
    const std::vector<std::string>& fields, std::chrono::milliseconds wait) {
  send(fields);
  auto fields_back = answer(wait);
  if (!fields_back) {
    return fields_back;
  }
  // The failure text is the command name plus the whole reply rejoined; on success "ok" is
  // dropped, so the reply "ok","3" yields {"3"}.
  if (fields_back->empty() || (*fields_back)[0] != "ok") {
    return std::unexpected(fields[0] + ": " + sync_protocol::join_fields(*fields_back));
  }
  fields_back->erase(fields_back->begin());
  return fields_back;
}

void ClientProcess::kill_hard() {
  if (pid_ <= 0) {
    return;
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  ::close(to_child_);
  ::close(from_child_);
  pid_ = -1;
}

int ClientProcess::quit() {
  if (pid_ <= 0) {
    return -1;
  }
  send({"quit"});
  return wait_for_end();
}

int ClientProcess::end_with(int signal) {
  if (pid_ <= 0) {
    return -1;
  }
  ::kill(pid_, signal);
  return wait_for_end();
}

int ClientProcess::wait_for_end() {
  ::close(to_child_);
  int status = 0;
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      ::close(from_child_);
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::usleep(100'000);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  ::close(from_child_);
  pid_ = -1;
  return -1;
}

}  // namespace sync_test
