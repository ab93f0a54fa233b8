// Start-up time of the real program: runs `db-client --workspace DIR --screenshot FILE` on
// the plain start (a fresh workspace directory and installation state folder each time, as
// on a new machine) 20 times and prints the median and the minimum wall time from exec to
// exit. The program connects the sample database and runs its query on the first frame,
// runs frames until the window has settled, writes the PNG and exits, so one run covers
// everything a user waits for before the first useful frame.
//
//   startup PATH-TO-DB-CLIENT
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRuns = 20;

// Milliseconds from spawning `program` to its exit, or a negative value when it failed.
double timed_run(const std::string& program, const std::filesystem::path& directory) {
  const std::string workspace = (directory / "workspace").string();
  const std::string shot = (directory / "shot.png").string();
  // The spawned program inherits it: the installation's state stays in the run's folder.
  setenv("XDG_STATE_HOME", (directory / "state").c_str(), 1);
  std::vector<std::string> words = {program, "--workspace", workspace, "--screenshot", shot};
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return -1.0;
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) {
    return -1.0;
  }
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1.0;
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PATH-TO-DB-CLIENT\n", argv[0]);
    return 2;
  }
  const std::string program = argv[1];
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    std::string pattern = (std::filesystem::temp_directory_path() / "db-client-startup-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    const std::filesystem::path directory = pattern;
    const double milliseconds = timed_run(program, directory);
    std::filesystem::remove_all(directory);
    if (milliseconds < 0.0) {
      std::fprintf(stderr, "run %d of %s failed\n", run + 1, program.c_str());
      return 1;
    }
    times.push_back(milliseconds);
  }
  std::sort(times.begin(), times.end());
  const double median = (times[kRuns / 2 - 1] + times[kRuns / 2]) / 2.0;
  std::printf("db-client --screenshot, default start, %d runs: median %.1f ms, minimum %.1f ms\n",
              kRuns, median, times.front());
  return 0;
}
