// One sync_client process on a workspace folder, run offscreen and spoken to through its
// stdin and stdout (see sync_client.cpp for the commands).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace sync_test {

class ClientProcess {
 public:
  // Starts `sync_client FLAGS --workspace FOLDER` with QT_QPA_PLATFORM=offscreen and the
  // installation's state in `installation` (XDG_STATE_HOME: one folder per simulated
  // machine, never the user's own), and waits for it to say it is ready.
  // `environment` adds variables (name, value) to the process's.
  static std::expected<ClientProcess, std::string> start(
      const std::filesystem::path& folder, const std::filesystem::path& installation,
      const std::vector<std::string>& flags = {"--empty"},
      const std::vector<std::pair<std::string, std::string>>& environment = {});

  ClientProcess(ClientProcess&& other) noexcept;
  ClientProcess& operator=(ClientProcess&&) = delete;
  // Asks the client to quit and waits for it (killing it when it does not end in time).
  ~ClientProcess();

  // Sends one command without waiting for its answer.
  void send(const std::vector<std::string>& fields);
  // The next answer's fields, or a failure text when none comes within `wait` or the
  // process ended.
  std::expected<std::vector<std::string>, std::string> answer(
      std::chrono::milliseconds wait = std::chrono::seconds(60));
  // Sends a command and answers its fields after "ok"; a failure text for "error" or no answer.
  std::expected<std::vector<std::string>, std::string> ask(
      const std::vector<std::string>& fields,
      std::chrono::milliseconds wait = std::chrono::seconds(60));

  // Ends the process with SIGKILL, as a crash would.
  void kill_hard();
  // Sends `signal` and waits for the process; its exit status, or -1.
  int end_with(int signal);
  // Sends "quit" and waits for the process; its exit status, or -1.
  int quit();

 private:
  ClientProcess(pid_t pid, int to_child, int from_child);
  // Waits (30 s at most, then kills) for the process to end; its exit status, or -1.
  int wait_for_end();

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffered_;
};

}  // namespace sync_test
