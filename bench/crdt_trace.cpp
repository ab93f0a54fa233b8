// Replays a real character-by-character editing trace (gzip JSON: startContent, endContent,
// txns[].patches[] = [position, deleted, inserted], positions in code points) into a text
// object, committing every edit as its own change, once and ten times in sequence. For each
// it prints the typing time, the saved size and load time, and then the figures of the
// history: bytes per change, `changes_since` with an empty answer, applying every change into
// a fresh document, and opening a workspace folder that holds the history (time and the
// resident memory the open adds). The same figures follow for a two-writer history made from
// the trace: two replicas take alternate edits and exchange their changes every 50 edits. Two-
// writer histories of several sizes are then merged into a fresh document in causal, reverse,
// shuffled and author-by-author order, and a workspace folder with two writers still running
// (logs not folded) is opened by a third. Resident memory is printed for each merged history
// and each loaded typed trace.
// Usage: crdt_trace <trace.json.gz> [typing|saving|two-writer|running|merge]: every part, or
// one (saving: the typing part without the figures of the typed histories).
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "framework/crdt/document.h"
#include "framework/crdt/store.h"

namespace {

struct Patch {
  std::size_t position = 0;
  std::size_t deleted = 0;
  std::string inserted;
};

struct Trace {
  std::vector<Patch> patches;
  std::string end_content;
  std::size_t end_code_points = 0;  // positions count code points, not bytes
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

std::size_t count_code_points(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  }));
}

// Wall time and this process's CPU time: the machine is shared, so both are printed.
struct Stopwatch {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  std::clock_t cpu = std::clock();

  double wall_seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  }
  double cpu_seconds() const { return static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC; }
  std::string elapsed() const {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f s (cpu %.3f s)", wall_seconds(), cpu_seconds());
    return text;
  }
};

long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Resident memory now, in MiB, after handing freed heap pages back to the system.
double resident_mib() {
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Types the trace `passes` times (each pass appends after the previous passes' text), one
// change per edit, and prints typing, save and load figures. Answers the typing cpu time
// (negative on a mismatch) and leaves the document in `out`.
double type_trace(const Trace& trace, int passes, crdt::Document& out) {
  malloc_trim(0);
  crdt::Document document(crdt::ActorId{{1}});
  auto text = *document.put_object(crdt::Document::root(), "text", crdt::ObjectKind::Text);
  document.commit();
  std::size_t base = 0;
  Stopwatch apply_watch;
  for (int pass = 0; pass < passes; ++pass) {
    for (const Patch& patch : trace.patches) {
      if (!document.splice_text(text, base + patch.position, patch.deleted, patch.inserted)) {
        std::printf("splice failed\n");
        return -1;
      }
      document.commit();
    }
    base += trace.end_code_points;
  }
  double apply_seconds = apply_watch.cpu_seconds();
  std::string apply_time = apply_watch.elapsed();
  std::string expected;
  for (int pass = 0; pass < passes; ++pass) {
    expected += trace.end_content;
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
      "typing x%d: edits %zu\n  apply %s\n  save %s, %zu bytes (%.2f x final text)\n"
      "  load %s, heads and text %s\n  peak RSS %ld MiB\n",
      passes, trace.patches.size() * static_cast<std::size_t>(passes), apply_time.c_str(),
      save_time.c_str(), saved.size(),
      static_cast<double>(saved.size()) / static_cast<double>(expected.size()), load_time.c_str(),
      same ? "identical" : "DIFFER", peak_rss_mib());
  {
    // What a user meets: open the saved document, type one character, save again.
    double resident_before = resident_mib();
    Stopwatch keystroke_watch;
    auto reopened = crdt::Document::load(saved);
    double load_cpu = keystroke_watch.cpu_seconds();
    bool typed = reopened && reopened->splice_text(text, 0, 0, "x").has_value();
    double type_cpu = keystroke_watch.cpu_seconds();
    auto resaved = typed ? reopened->save() : std::vector<std::uint8_t>{};
    std::string keystroke_time = keystroke_watch.elapsed();
    std::printf("  (cpu: load %.3f s, keystroke %.3f s, save %.3f s)\n", load_cpu,
                type_cpu - load_cpu, keystroke_watch.cpu_seconds() - type_cpu);
    double resident_after = resident_mib();
    std::printf("  load + one keystroke + save %s, %zu bytes; loaded document %.1f MiB resident\n",
                keystroke_time.c_str(), resaved.size(), resident_after - resident_before);
    if (!typed) {
      return -1;
    }
  }
  out = std::move(document);
  return same ? apply_seconds : -1;
}

// Two replicas type the trace `passes` times, taking alternate edits, and exchange their new
// changes every 50 edits and at the end of each pass (or after `edit_limit` edits). A
// replica's view lags the other's unexchanged edits, so positions and lengths are clamped to
// its own text. Answers replica one after the last exchange (both must hold the same heads and
// text).
std::optional<crdt::Document> two_writer_history(const Trace& trace, int passes,
                                                 std::size_t edit_limit = SIZE_MAX) {
  crdt::Document first(crdt::ActorId{{1}});
  auto text = *first.put_object(crdt::Document::root(), "text", crdt::ObjectKind::Text);
  crdt::Document second(crdt::ActorId{{2}});
  if (!second.apply_changes(first.changes_since({}))) {
    return std::nullopt;
  }
  crdt::Document* replicas[2] = {&first, &second};
  std::vector<crdt::ChangeBytes> outbox[2];
  auto exchange = [&] {
    for (int side = 0; side < 2; ++side) {
      if (!replicas[1 - side]->apply_changes(outbox[side])) {
        return false;
      }
      outbox[side].clear();
    }
    return true;
  };
  std::size_t edit = 0;
  for (int pass = 0; pass < passes && edit < edit_limit; ++pass) {
    std::size_t base = *first.length(text);
    for (const Patch& patch : trace.patches) {
      if (edit == edit_limit) {
        break;
      }
      int side = static_cast<int>(edit % 2);
      crdt::Document& replica = *replicas[side];
      std::size_t length = *replica.length(text);
      std::size_t position = std::min(base + patch.position, length);
      std::size_t deleted = std::min(patch.deleted, length - position);
      std::size_t before = replica.history_size();
      if (!replica.splice_text(text, position, deleted, patch.inserted)) {
        return std::nullopt;
      }
      if (replica.commit()) {
        auto fresh = replica.history_from(before);
        outbox[side].insert(outbox[side].end(), fresh.begin(), fresh.end());
      }
      if (++edit % 50 == 0 && !exchange()) {
        return std::nullopt;
      }
    }
    if (!exchange()) {
      return std::nullopt;
    }
  }
  if (first.heads() != second.heads() || first.text(text) != second.text(text)) {
    std::printf("two-writer replicas diverge\n");
    return std::nullopt;
  }
  return first;
}

// Prints the figures of a history and consumes it; false when a check fails.
bool report_history(const char* label, crdt::Document document) {
  auto heads = document.heads();
  auto changes = document.changes_since({});
  std::vector<std::size_t> sizes;
  std::size_t total = 0;
  for (const auto& change : changes) {
    sizes.push_back(change.size());
    total += change.size();
  }
  std::sort(sizes.begin(), sizes.end());
  std::printf("%s: %zu changes\n  bytes per change: mean %.1f, median %zu\n", label, changes.size(),
              static_cast<double>(total) / static_cast<double>(changes.size()),
              sizes[sizes.size() / 2]);

  constexpr int calls = 200;
  Stopwatch since_watch;
  std::size_t answered = 0;
  for (int call = 0; call < calls; ++call) {
    answered += document.changes_since(heads).size();
  }
  std::printf("  changes_since(heads), empty answer: %.4f ms per call\n",
              since_watch.wall_seconds() * 1000.0 / calls);
  if (answered != 0) {
    std::printf("  changes_since(heads) answered changes\n");
    return false;
  }

  {
    double resident_before = resident_mib();
    crdt::Document fresh(crdt::ActorId{{9}});
    Stopwatch apply_watch;
    auto applied = fresh.apply_changes(changes);
    std::printf("  apply all into a fresh document: %s (%.3f us per change), %.1f MiB resident\n",
                apply_watch.elapsed().c_str(),
                apply_watch.cpu_seconds() * 1e6 / static_cast<double>(changes.size()),
                resident_mib() - resident_before);
    if (!applied || fresh.heads() != heads) {
      std::printf("  apply all: heads differ\n");
      return false;
    }
  }

  char pattern[] = "/tmp/crdt_trace_XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::printf("  cannot make a temporary folder\n");
    return false;
  }
  std::filesystem::path folder = pattern;
  {
    auto workspace = crdt::open_workspace(folder);
    if (!workspace || !workspace->document().apply_changes(changes) || !workspace->close()) {
      std::printf("  cannot write the workspace folder\n");
      return false;
    }
  }
  std::uintmax_t folder_bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      folder_bytes += entry.file_size();
    }
  }
  changes = {};
  document = crdt::Document(crdt::ActorId{{9}});
  double resident_before = resident_mib();
  Stopwatch open_watch;
  auto workspace = crdt::open_workspace(folder);
  std::string open_time = open_watch.elapsed();
  double resident_after = resident_mib();
  bool same = workspace && workspace->damage().empty() && workspace->document().heads() == heads;
  std::printf("  workspace folder %ju bytes; open %s, adds %.1f MiB resident, heads %s\n",
              folder_bytes, open_time.c_str(), resident_after - resident_before,
              same ? "identical" : "DIFFER");
  workspace = std::unexpected("closed");
  std::filesystem::remove_all(folder);
  return same;
}

// The author of an encoded change: the 16 bytes after its magic and version.
std::string author_of(const crdt::ChangeBytes& change) {
  return {change.begin() + 2, change.begin() + 18};
}

// Merges `changes` (in causal order) into fresh documents in causal, reverse, shuffled and
// author-by-author order; each must end at `heads` with nothing waiting. False when one
// differs.
bool merge_in_orders(const char* label, const std::vector<crdt::ChangeBytes>& changes,
                     const std::vector<crdt::ChangeHash>& heads) {
  std::vector<crdt::ChangeBytes> reversed(changes.rbegin(), changes.rend());
  std::vector<crdt::ChangeBytes> shuffled = changes;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(24));
  std::vector<crdt::ChangeBytes> by_author = changes;
  std::stable_sort(by_author.begin(), by_author.end(), [](const auto& left, const auto& right) {
    return author_of(left) > author_of(right);
  });
  const std::pair<const char*, const std::vector<crdt::ChangeBytes>*> orders[] = {
      {"causal", &changes},
      {"reverse", &reversed},
      {"shuffled", &shuffled},
      {"author by author", &by_author}};
  std::printf("%s: merging %zu changes into a fresh document\n", label, changes.size());
  double causal_cpu = 0;
  bool same = true;
  for (const auto& [name, ordered] : orders) {
    malloc_trim(0);
    crdt::Document fresh(crdt::ActorId{{9}});
    Stopwatch watch;
    auto applied = fresh.apply_changes(*ordered);
    double cpu = watch.cpu_seconds();
    causal_cpu = causal_cpu == 0 ? cpu : causal_cpu;
    bool ok = applied && fresh.waiting_changes() == 0 && fresh.heads() == heads;
    std::printf("  %-16s %s, %.2f x causal, heads %s\n", name, watch.elapsed().c_str(),
                cpu / std::max(causal_cpu, 1e-6), ok ? "identical" : "DIFFER");
    same = same && ok;
  }
  return same;
}

// Two workspaces on one folder type the first `edits` edits of the trace, taking alternate
// edits, writing their logs and reading each other's every 50 edits; while both still run, a
// third opens the folder. Prints the time that open takes; false when it fails or its heads
// differ from the writers'.
bool open_beside_two_writers(const Trace& trace, std::size_t edits) {
  char pattern[] = "/tmp/crdt_trace_XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    return false;
  }
  std::filesystem::path folder = pattern;
  auto first = crdt::open_workspace(folder);
  auto second = crdt::open_workspace(folder);
  if (!first || !second) {
    return false;
  }
  crdt::Workspace* writers[2] = {&*first, &*second};
  auto text = *first->document().put_object(crdt::Document::root(), "text", crdt::ObjectKind::Text);
  auto exchange = [&] {
    for (crdt::Workspace* writer : writers) {
      if (!writer->flush_if_due(crdt::Workspace::Clock::now())) {
        return false;
      }
    }
    for (crdt::Workspace* writer : writers) {
      for (;;) {
        auto polled = writer->poll_remote();
        if (!polled) {
          return false;
        }
        if (!polled->more_waiting) {
          break;
        }
      }
    }
    return true;
  };
  bool ok = exchange();
  for (std::size_t edit = 0; ok && edit < std::min(edits, trace.patches.size()); ++edit) {
    const Patch& patch = trace.patches[edit];
    crdt::Document& document = writers[edit % 2]->document();
    std::size_t length = *document.length(text);
    std::size_t position = std::min(patch.position, length);
    std::size_t deleted = std::min(patch.deleted, length - position);
    ok = document.splice_text(text, position, deleted, patch.inserted).has_value();
    document.commit();
    if (ok && (edit + 1) % 50 == 0) {
      ok = exchange();
    }
  }
  ok = ok && exchange() && exchange();
  auto heads = first->document().heads();
  ok = ok && second->document().heads() == heads;
  Stopwatch open_watch;
  auto third = crdt::open_workspace(folder);
  std::string open_time = open_watch.elapsed();
  ok =
      ok && third && third->document().heads() == heads && third->document().waiting_changes() == 0;
  std::printf("two writers running, %zu edits: a third opens the folder in %s, heads %s\n", edits,
              open_time.c_str(), ok ? "identical" : "DIFFER");
  third = std::unexpected("closed");
  first = std::unexpected("closed");
  second = std::unexpected("closed");
  std::filesystem::remove_all(folder);
  return ok;
}

std::optional<Trace> read_trace(const char* path) {
  std::string raw;
  if (!read_gzip(path, raw)) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return std::nullopt;
  }
  Trace trace;
  try {
    auto json = nlohmann::json::parse(raw);
    trace.end_content = json.at("endContent").get<std::string>();
    for (const auto& txn : json.at("txns")) {
      for (const auto& patch : txn.at("patches")) {
        trace.patches.push_back({patch.at(0).get<std::size_t>(), patch.at(1).get<std::size_t>(),
                                 patch.at(2).get<std::string>()});
      }
    }
  } catch (const nlohmann::json::exception& error) {
    std::fprintf(stderr, "bad trace: %s\n", error.what());
    return std::nullopt;
  }
  trace.end_code_points = count_code_points(trace.end_content);
  return trace;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <trace.json.gz> [typing|saving|two-writer|running|merge]\n", argv[0]);
    return 2;
  }
  std::string only = argc == 3 ? argv[2] : "";
  auto wanted = [&](const char* part) { return only.empty() || only == part; };
  auto trace = read_trace(argv[1]);
  if (!trace) {
    return 1;
  }
  double typing[2] = {};
  const int passes[2] = {1, 10};
  bool ok = true;
  // "saving": typing, saving and loading only, without the figures of the typed history.
  bool saving_only = only == "saving";
  for (int run = 0; run < 2 && ok && (wanted("typing") || saving_only); ++run) {
    crdt::Document typed;
    typing[run] = type_trace(*trace, passes[run], typed);
    std::string label = "typed history x" + std::to_string(passes[run]);
    ok = typing[run] >= 0 && (saving_only || report_history(label.c_str(), std::move(typed)));
  }
  if (ok && wanted("typing")) {
    std::printf("ten passes / one pass typing cpu time: %.2f\n", typing[1] / typing[0]);
  }
  for (int run = 0; run < 2 && ok && wanted("two-writer"); ++run) {
    Stopwatch make_watch;
    auto history = two_writer_history(*trace, passes[run]);
    std::string label = "two-writer history x" + std::to_string(passes[run]);
    std::printf("%s made in %s\n", label.c_str(), make_watch.elapsed().c_str());
    ok = history && report_history(label.c_str(), std::move(*history));
  }
  for (std::size_t edits : {5'000, 20'000}) {
    ok = ok && (!wanted("running") || open_beside_two_writers(*trace, edits));
  }
  const std::size_t merge_sizes[] = {5'000, 20'000, SIZE_MAX};
  for (std::size_t limit : merge_sizes) {
    if (!ok || !wanted("merge")) {
      break;
    }
    auto history = two_writer_history(*trace, 1, limit);
    if (!history) {
      return 1;
    }
    std::string label = limit == SIZE_MAX
                            ? std::string("two-writer history x1")
                            : "two-writer history of " + std::to_string(limit) + " edits";
    auto changes = history->changes_since({});
    ok = merge_in_orders(label.c_str(), changes, history->heads());
  }
  return ok ? 0 : 1;
}
