// Two folders kept in step by a copier like a simple sync tool (it copies a file when size or
// whole-second time differ, newer over older, both ways, and never carries lock files), three
// writers of three installations typing into them, and faults on the way: an older copy of a
// log or snapshot brought back, a byte flipped in place. Once the faults stop and everything
// is carried, both folders hold every edit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "framework/crdt/store.h"

namespace crdt {
namespace {

const ObjectId root = Document::root();

struct Stamp {
  off_t size = 0;
  std::int64_t modified_ns = 0;
};

std::optional<Stamp> stamp_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return Stamp{status.st_size, static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                                   status.st_mtim.tv_nsec};
}

bool carried(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return name.ends_with(".log") || name.ends_with(".snapshot");
}

// Copies `from` to `to` as a sync tool does: beside it, then renamed over it, keeping its time.
void copy_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  const auto beside = to.parent_path() / ".copying";
  std::error_code error;
  std::filesystem::copy_file(from, beside, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error) {
    return;  // gone meanwhile
  }
  std::filesystem::last_write_time(beside, std::filesystem::last_write_time(from, error), error);
  std::filesystem::rename(beside, to, error);
}

// One pass of the copier over both folders.
void copy_differences(const std::filesystem::path& one, const std::filesystem::path& other) {
  for (const auto& [from, to] : {std::pair(one, other), std::pair(other, one)}) {
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
      if (!carried(entry.path())) {
        continue;
      }
      const auto source = stamp_of(entry.path());
      const auto target = stamp_of(to / entry.path().filename());
      if (!source) {
        continue;
      }
      const bool differs =
          !target || target->size != source->size ||
          target->modified_ns / 1'000'000'000 != source->modified_ns / 1'000'000'000;
      if (differs && (!target || source->modified_ns >= target->modified_ns)) {
        copy_over(entry.path(), to / entry.path().filename());
      }
    }
  }
}

// A different character for every edit (one code point, so that edits never split one
// another): CJK ideographs from U+4E00, three UTF-8 bytes each.
std::string token(int step) {
  const std::uint32_t code = 0x4E00 + static_cast<std::uint32_t>(step);
  return {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
          static_cast<char>(0x80 | (code & 0x3F))};
}

std::string text_of(Document& document) {
  auto value = document.get(root, "t");
  if (!value || !std::holds_alternative<ObjectRef>(*value)) {
    return {};
  }
  return *document.text(std::get<ObjectRef>(*value).id);
}

TEST(StoreSoakTest, TwoFoldersKeptInStepByACopierLoseNothingThroughFaults) {
  constexpr int kEditsEach = 3000;
  const auto base =
      std::filesystem::temp_directory_path() / ("crdt-store-soak-" + std::to_string(::getpid()));
  std::filesystem::remove_all(base);
  const std::vector<std::filesystem::path> folders = {base / "one", base / "two"};
  std::mt19937 random(20261213);

  // The text exists before the writers start, so that they share one text object.
  {
    auto setup = open_workspace(folders[0], {base / "setup"});
    ASSERT_TRUE(setup);
    ASSERT_TRUE(setup->document().put_object(root, "t", ObjectKind::Text));
    ASSERT_TRUE(setup->close());
  }
  std::filesystem::create_directories(folders[1]);
  copy_differences(folders[0], folders[1]);

  std::vector<Workspace> writers;
  for (int index = 0; index < 3; ++index) {
    auto opened =
        open_workspace(folders[index % 2], {base / ("installation-" + std::to_string(index))});
    ASSERT_TRUE(opened) << opened.error();
    writers.push_back(std::move(*opened));
  }
  std::map<std::filesystem::path, std::vector<char>> backups;
  std::vector<std::string> tokens;
  std::size_t faults = 0;
  for (int step = 0; step < 3 * kEditsEach; ++step) {
    Workspace& writer = writers[static_cast<std::size_t>(step) % writers.size()];
    Document& document = writer.document();
    const ObjectId text = std::get<ObjectRef>(*document.get(root, "t")).id;
    const std::size_t length = *document.length(text);
    tokens.push_back(token(step));
    ASSERT_TRUE(document.splice_text(text, random() % (length + 1), 0, tokens.back()));
    (void)writer.flush_if_due(Workspace::Clock::now());
    if (step % 7 == 0) {
      for (Workspace& each : writers) {
        (void)each.poll_remote();
      }
    }
    if (step % 50 == 0) {
      copy_differences(folders[0], folders[1]);
    }
    if (step % 300 == 150) {
      // Remember some files as they are now, to bring them back later.
      const auto& folder = folders[random() % 2];
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (carried(entry.path())) {
          std::ifstream stream(entry.path(), std::ios::binary);
          backups[entry.path()] = std::vector<char>(std::istreambuf_iterator<char>(stream), {});
        }
      }
    }
    if (step % 400 == 399 && !backups.empty()) {
      ++faults;
      auto chosen = std::next(backups.begin(), static_cast<long>(random() % backups.size()));
      if (random() % 2 == 0) {
        // An older copy comes back.
        const auto beside = chosen->first.parent_path() / ".restoring";
        std::ofstream(beside, std::ios::binary)
            .write(chosen->second.data(), static_cast<std::streamsize>(chosen->second.size()));
        std::filesystem::rename(beside, chosen->first);
      } else if (std::filesystem::exists(chosen->first) &&
                 std::filesystem::file_size(chosen->first) > 32) {
        // A byte flipped in place.
        std::fstream stream(chosen->first, std::ios::binary | std::ios::in | std::ios::out);
        const auto at = 16 + random() % (std::filesystem::file_size(chosen->first) - 16);
        stream.seekg(static_cast<std::streamoff>(at));
        const char byte = static_cast<char>(stream.get() ^ 0x20);
        stream.seekp(static_cast<std::streamoff>(at));
        stream.put(byte);
      }
    }
  }
  EXPECT_GT(faults, 10u);
  std::size_t problems = 0;
  for (Workspace& writer : writers) {
    (void)writer.poll_remote();
    problems += writer.damage().size();
    ASSERT_TRUE(writer.close());
  }
  EXPECT_GT(problems, 0u) << "the faults were noticed";
  for (int pass = 0; pass < 3; ++pass) {
    copy_differences(folders[0], folders[1]);
  }
  std::vector<std::string> texts;
  for (const auto& folder : folders) {
    auto reader = open_workspace(folder, {base / "reader"});
    ASSERT_TRUE(reader) << reader.error();
    texts.push_back(text_of(reader->document()));
    ASSERT_TRUE(reader->close());
  }
  EXPECT_EQ(texts[0], texts[1]);
  std::size_t missing = 0;
  for (const std::string& token : tokens) {
    missing += texts[0].find(token) == std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(missing, 0u) << "of " << tokens.size() << " edits";
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace crdt
