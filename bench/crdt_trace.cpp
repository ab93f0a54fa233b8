// Replays a real character-by-character editing trace (gzip JSON: startContent, endContent,
// txns[].patches[] = [position, deleted, inserted], positions in code points) into a text
// object, committing every edit as its own change, and prints apply time, saved size, load
// time and peak memory; then the same for the trace applied ten times in sequence.
// Usage: crdt_trace <trace.json.gz>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "crdt/document.h"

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

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Applies the trace `repeats` times (each pass appends after the previous passes' text) and
// prints the figures; answers the apply time, or a negative value on a mismatch.
double run(const std::vector<Patch>& patches, const std::string& end_content, int repeats) {
  crdt::Document document(crdt::ActorId{{1}});
  auto text = *document.put_object(crdt::Document::root(), "text", crdt::ObjectKind::Text);
  document.commit();
  std::size_t base = 0;
  auto start = std::chrono::steady_clock::now();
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
  double apply_seconds = seconds_since(start);
  std::string expected;
  for (int pass = 0; pass < repeats; ++pass) {
    expected += end_content;
  }
  if (document.text(text) != expected) {
    std::printf("final text differs from endContent\n");
    return -1;
  }
  start = std::chrono::steady_clock::now();
  auto saved = document.save();
  double save_seconds = seconds_since(start);
  start = std::chrono::steady_clock::now();
  auto loaded = crdt::Document::load(saved);
  double load_seconds = seconds_since(start);
  if (!loaded) {
    std::printf("load failed: %s\n", loaded.error().c_str());
    return -1;
  }
  bool same = loaded->heads() == document.heads() && loaded->text(text) == expected;
  std::printf(
      "x%-2d edits %zu  apply %.3f s  save %.3f s  saved %zu bytes (%.2f x final text)  "
      "load %.3f s  heads+text %s  peak RSS %ld MiB\n",
      repeats, patches.size() * static_cast<std::size_t>(repeats), apply_seconds, save_seconds,
      saved.size(), static_cast<double>(saved.size()) / static_cast<double>(expected.size()),
      load_seconds, same ? "identical" : "DIFFER", peak_rss_mib());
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
  std::printf("ten passes / one pass apply time: %.2f\n", ten / once);
  return 0;
}
