// Live-sharing latency between two processes on one local workspace folder: two real
// clients (sync_client, offscreen) share a folder; 200 times one client types a key and the
// other reports when the change is in its document. Each change is timed from the moment
// the typing client has committed and written it (the end of the frame after the key) to
// the moment the other client's document holds it, on the steady clock both processes
// share. The receiving client looks at its document every millisecond, so figures carry up
// to 1 ms of that granularity. Prints the median, 90th percentile and maximum.
//
// Then, in this process, the cost of one large merge on the thread that owns the document:
// a collaborator types 15,000 keys (one change each, fewer than a fold's 20,000); the other
// client's `poll_remote` calls read them from its log in slices (the longest slice and the
// total are printed), and after it closes (folding its log into its snapshot) one more call
// reads the snapshot.
//
// Then a writer typing 25,000 keys through its fold: the longest `flush_if_due` call.
//
// Last, the opening of a folder whose three writers were killed (no fold) after typing
// 19,000 keys each into one text, at once: one opening reads their three logs (its wall time
// and the CPU time it took are printed).
//
//   sync [FOLDER]      (default: a fresh folder under the temporary directory)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/crdt/store.h"
#include "sync/client_process.h"

namespace {

constexpr int kChanges = 200;

std::int64_t to_ns(const std::vector<std::string>& fields) {
  return fields.empty() ? 0 : std::stoll(fields[0]);
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// CPU time this process used so far, in milliseconds: on a busy machine the wall time of a
// step says more about the other processes than about the step.
double cpu_milliseconds() {
  timespec now {};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The large merges a client meets: a collaborator's long log, then its folded snapshot.
int large_merges(const std::filesystem::path& folder) {
  constexpr int kKeys = 15000;
  std::filesystem::remove_all(folder);
  auto typist = crdt::open_workspace(folder);
  auto reader = crdt::open_workspace(folder);
  if (!typist || !reader) {
    std::fprintf(stderr, "sync: cannot open %s\n", folder.c_str());
    return 1;
  }
  crdt::Document& document = typist->document();
  const auto text = *document.put_object(crdt::Document::root(), "t", crdt::ObjectKind::Text);
  for (int key = 0; key < kKeys; ++key) {
    (void)document.splice_text(text, static_cast<std::size_t>(key), 0, "x");
    document.commit();
  }
  (void)typist->flush_if_due(crdt::Workspace::Clock::now());
  double longest_ms = 0;
  double total_ms = 0;
  std::size_t applied = 0;
  int slices = 0;
  for (bool more = true; more; ++slices) {
    const auto start = std::chrono::steady_clock::now();
    auto from_log = reader->poll_remote();
    const double slice_ms = milliseconds_since(start);
    if (!from_log) {
      std::fprintf(stderr, "sync: a large merge failed\n");
      return 1;
    }
    longest_ms = std::max(longest_ms, slice_ms);
    total_ms += slice_ms;
    applied += from_log->applied;
    more = from_log->more_waiting;
  }
  (void)typist->close();
  const auto start = std::chrono::steady_clock::now();
  auto from_snapshot = reader->poll_remote();
  const double snapshot_ms = milliseconds_since(start);
  if (!from_snapshot) {
    std::fprintf(stderr, "sync: reading the folded snapshot failed\n");
    return 1;
  }
  std::printf(
      "a collaborator's %d-change log: %zu changes in %d slices, longest %.1f ms, "
      "total %.1f ms\n",
      kKeys, applied, slices, longest_ms, total_ms);
  std::printf("the poll after that collaborator folded its log into its snapshot: %.1f ms\n",
              snapshot_ms);
  std::filesystem::remove_all(folder);
  return 0;
}

// A writer typing past its fold (20,000 records; 25,000 keys, one flush each): the longest
// `flush_if_due` call, which includes saving the document for the fold, and the fold's whole
// span until the writer moved to its files.
int typing_through_a_fold(const std::filesystem::path& folder) {
  constexpr int kKeys = 25000;
  std::filesystem::remove_all(folder);
  auto writer = crdt::open_workspace(folder);
  if (!writer) {
    std::fprintf(stderr, "sync: cannot open %s\n", folder.c_str());
    return 1;
  }
  crdt::Document& document = writer->document();
  const auto text = *document.put_object(crdt::Document::root(), "t", crdt::ObjectKind::Text);
  double longest_ms = 0;
  for (int key = 0; key < kKeys; ++key) {
    (void)document.splice_text(text, static_cast<std::size_t>(key), 0, "x");
    document.commit();
    const auto start = std::chrono::steady_clock::now();
    (void)writer->flush_if_due(crdt::Workspace::Clock::now());
    longest_ms = std::max(longest_ms, milliseconds_since(start));
  }
  std::printf("typing %d keys through a fold: longest flush %.1f ms\n", kKeys, longest_ms);
  (void)writer->close();
  std::filesystem::remove_all(folder);
  return 0;
}

int killed_writers(const std::filesystem::path& folder) {
  constexpr int kWriters = 3;
  constexpr int kKeys = 19000;
  std::filesystem::remove_all(folder);
  {
    auto setup = crdt::open_workspace(folder);
    if (!setup ||
        !setup->document().put_object(crdt::Document::root(), "t", crdt::ObjectKind::Text)) {
      std::fprintf(stderr, "sync: cannot open %s\n", folder.c_str());
      return 1;
    }
    (void)setup->close();
  }
  int typed[2];
  if (::pipe(typed) != 0) {
    return 1;
  }
  std::vector<pid_t> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t child = ::fork();
    if (child == 0) {
      auto workspace = crdt::open_workspace(folder);
      if (!workspace) {
        ::_exit(1);
      }
      crdt::Document& document = workspace->document();
      const auto text = std::get<crdt::ObjectRef>(*document.get(crdt::Document::root(), "t")).id;
      for (int key = 0; key < kKeys; ++key) {
        (void)document.splice_text(text, static_cast<std::size_t>(key), 0, "x");
        document.commit();
        (void)workspace->flush_if_due(crdt::Workspace::Clock::now());
      }
      (void)workspace->flush_if_due(crdt::Workspace::Clock::now() + crdt::Workspace::sync_delay);
      const char done = 'x';
      (void)::write(typed[1], &done, 1);
      ::pause();
      ::_exit(0);
    }
    writers.push_back(child);
  }
  for (int writer = 0; writer < kWriters; ++writer) {
    char done = 0;
    (void)::read(typed[0], &done, 1);
  }
  for (const pid_t writer : writers) {
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
  }
  ::close(typed[0]);
  ::close(typed[1]);
  const double cpu_before = cpu_milliseconds();
  const auto start = std::chrono::steady_clock::now();
  auto opened = crdt::open_workspace(folder);
  const double open_ms = milliseconds_since(start);
  const double open_cpu_ms = cpu_milliseconds() - cpu_before;
  if (!opened) {
    std::fprintf(stderr, "sync: cannot open the folder of the killed writers\n");
    return 1;
  }
  const auto text =
      std::get<crdt::ObjectRef>(*opened->document().get(crdt::Document::root(), "t")).id;
  std::printf(
      "opening a folder whose %d writers were killed after %d keys each: %.0f ms "
      "(%.0f ms of CPU; %zu characters)\n",
      kWriters, kKeys, open_ms, open_cpu_ms, *opened->document().length(text));
  (void)opened->close();
  std::filesystem::remove_all(folder);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::temp_directory_path() /
                     ("db-client-sync-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  const std::filesystem::path installation = folder.string() + "-installation";
  auto sender = sync_test::ClientProcess::start(folder, installation);
  auto receiver = sync_test::ClientProcess::start(folder, installation);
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
  std::filesystem::remove_all(installation);
  if (const int merged = large_merges(folder); merged != 0) {
    return merged;
  }
  if (const int typed = typing_through_a_fold(folder); typed != 0) {
    return typed;
  }
  return killed_writers(folder);
}
