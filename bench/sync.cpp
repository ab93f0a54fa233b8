// Live-sharing latency between two processes on one local workspace folder: two real
// clients (sync_client, offscreen) share a folder; 200 times one client types a key and the
// other reports when the change is in its document. Each change is timed from the moment
// the typing client has committed and written it (the end of the frame after the key) to
// the moment the other client's document holds it, on the steady clock both processes
// share. The receiving client looks at its document every millisecond, so figures carry up
// to 1 ms of that granularity. Prints the median, 90th percentile and maximum.
//
//   sync [FOLDER]      (default: a fresh folder under the temporary directory)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sync/client_process.h"

namespace {

constexpr int kChanges = 200;

std::int64_t to_ns(const std::vector<std::string>& fields) {
  return fields.empty() ? 0 : std::stoll(fields[0]);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::temp_directory_path() /
                     ("db-client-sync-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  auto sender = sync_test::ClientProcess::start(folder);
  auto receiver = sync_test::ClientProcess::start(folder);
  if (!sender || !receiver) {
    std::fprintf(stderr, "sync: cannot start the clients\n");
    return 1;
  }
  // A profile, so that the editor shows; then wait until the receiver lists it.
  if (!sender->ask({"add", "Bench", ""})) {
    std::fprintf(stderr, "sync: cannot add a connection\n");
    return 1;
  }
  for (int attempt = 0; attempt < 500; ++attempt) {
    auto profiles = receiver->ask({"profiles"});
    if (profiles && !profiles->empty()) {
      break;
    }
    ::usleep(20'000);
  }
  std::vector<double> latencies_ms;
  for (int change = 0; change < kChanges; ++change) {
    // The receiver starts looking before the change exists, so its answer is the arrival.
    receiver->send({"await-length", std::to_string(change + 1)});
    auto committed = sender->ask({"type", std::to_string(change), "x"});
    auto arrived = receiver->answer();
    if (!committed || !arrived || arrived->size() < 2 || (*arrived)[0] != "ok") {
      std::fprintf(stderr, "sync: change %d did not travel\n", change);
      return 1;
    }
    arrived->erase(arrived->begin());
    latencies_ms.push_back(static_cast<double>(to_ns(*arrived) - to_ns(*committed)) / 1e6);
    // Keystrokes of a fast typist rather than one burst.
    ::usleep(10'000);
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  std::printf("changes: %d (one key each, local folder %s)\n", kChanges, folder.c_str());
  std::printf("commit -> other process's document: median %.2f ms, p90 %.2f ms, max %.2f ms\n",
              latencies_ms[latencies_ms.size() / 2], latencies_ms[latencies_ms.size() * 9 / 10],
              latencies_ms.back());
  sender->quit();
  receiver->quit();
  std::filesystem::remove_all(folder);
  return 0;
}
