// Replays a real character-by-character editing trace (gzip JSON: startContent, endContent,
// txns[].patches[] = [position, deleted, inserted], positions in code points) into a text
// object, committing every edit as its own change, and prints apply time, saved size, load
// time and peak memory; then the same for the trace applied ten times in sequence.
// Usage: crdt_trace <trace.json.gz>
#include <malloc.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/crdt/document.h"

namespace {

struct Patch {
  std::size_t position = 0;
  std::size_t deleted = 0;
  std::string inserted;
};

bool read_gzip(const char* path, std::string& out) {
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) {
    return false;
  }
  char buffer[1 << 16];
  int read = 0;
  while ((read = gzread(file, buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<std::size_t>(read));
  }
  bool ok = read == 0;
  gzclose(file);
  return ok;
}

// Wall time and this process's CPU time: the machine is shared, so both are printed.
struct Stopwatch {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  std::clock_t cpu = std::clock();

  std::string elapsed() const {
    double wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    double cpu_seconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    char text[64];
    std::snprintf(text, sizeof text, "%.3f s (cpu %.3f s)", wall_seconds, cpu_seconds);
    return text;
  }
  double cpu_seconds() const { return static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC; }
};

long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Applies the trace `repeats` times (each pass appends after the previous passes' text) and
// prints the figures; answers the apply cpu time, or a negative value on a mismatch.
double run(const std::vector<Patch>& patches, const std::string& end_content, int repeats) {
  // Both runs start cold: memory freed by the JSON parse (or by the previous run) goes back
  // to the system first, so neither run gets pages that are already mapped for free.
  malloc_trim(0);
  crdt::Document document(crdt::ActorId{{1}});
  auto text = *document.put_object(crdt::Document::root(), "text", crdt::ObjectKind::Text);
  document.commit();
  std::size_t base = 0;
  Stopwatch apply_watch;
  for (int pass = 0; pass < repeats; ++pass) {
    for (const Patch& patch : patches) {
      if (!document.splice_text(text, base + patch.position, patch.deleted, patch.inserted)) {
        std::printf("splice failed\n");
        return -1;
      }
      document.commit();
    }
    base += end_content.size();
  }
  double apply_seconds = apply_watch.cpu_seconds();
  std::string apply_time = apply_watch.elapsed();
  std::string expected;
  for (int pass = 0; pass < repeats; ++pass) {
    expected += end_content;
  }
  if (document.text(text) != expected) {
    std::printf("final text differs from endContent\n");
    return -1;
  }
  Stopwatch save_watch;
  auto saved = document.save();
  std::string save_time = save_watch.elapsed();
  Stopwatch load_watch;
  auto loaded = crdt::Document::load(saved);
  std::string load_time = load_watch.elapsed();
  if (!loaded) {
    std::printf("load failed: %s\n", loaded.error().c_str());
    return -1;
  }
  bool same = loaded->heads() == document.heads() && loaded->text(text) == expected;
  std::printf(
      "x%d: edits %zu\n  apply %s\n  save %s, %zu bytes (%.2f x final text)\n"
      "  load %s, heads and text %s\n  peak RSS %ld MiB\n",
      repeats, patches.size() * static_cast<std::size_t>(repeats), apply_time.c_str(),
      save_time.c_str(), saved.size(),
      static_cast<double>(saved.size()) / static_cast<double>(expected.size()), load_time.c_str(),
      same ? "identical" : "DIFFER", peak_rss_mib());
  return same ? apply_seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <trace.json.gz>\n", argv[0]);
    return 2;
  }
  std::string raw;
  if (!read_gzip(argv[1], raw)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<Patch> patches;
  std::string end_content;
  try {
    auto trace = nlohmann::json::parse(raw);
    end_content = trace.at("endContent").get<std::string>();
    for (const auto& txn : trace.at("txns")) {
      for (const auto& patch : txn.at("patches")) {
        patches.push_back({patch.at(0).get<std::size_t>(), patch.at(1).get<std::size_t>(),
                           patch.at(2).get<std::string>()});
      }
    }
  } catch (const nlohmann::json::exception& error) {
    std::fprintf(stderr, "bad trace: %s\n", error.what());
    return 1;
  }
  double once = run(patches, end_content, 1);
  double ten = run(patches, end_content, 10);
  if (once < 0 || ten < 0) {
    return 1;
  }
  std::printf("ten passes / one pass apply cpu time: %.2f\n", ten / once);
  return 0;
}
