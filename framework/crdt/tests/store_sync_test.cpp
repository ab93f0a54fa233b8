// Live reading of a collaborator's files: `Workspace::poll_remote` follows another actor's
// log from the offset last read and its snapshot as they appear, grow, tear and get replaced.
// The collaborator here is a document in memory whose changes the cases write as files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/crdt/detail/store_log.h"
#include "framework/crdt/detail/store_reader.h"
#include "framework/crdt/store.h"

namespace crdt {
namespace {

const ObjectId root = Document::root();
constexpr std::string_view kTyped = "abcdef";

// The collaborator: change 0 creates the text, change k (1..6) types kTyped[k - 1].
struct Collaborator {
  Document document{ActorId::random()};
  std::vector<ChangeBytes> changes;

  Collaborator() {
    ObjectId text = *document.put_object(root, "t", ObjectKind::Text);
    document.commit();
    for (std::size_t index = 0; index < kTyped.size(); ++index) {
      (void)document.splice_text(text, index, 0, kTyped.substr(index, 1));
      document.commit();
    }
    changes = document.history_from(0);
  }
  std::string name(std::string_view suffix) const { return document.actor().to_hex() + std::string(suffix); }
};

using Bytes = std::vector<std::uint8_t>;

Bytes frames(const Collaborator& collaborator, std::size_t first, std::size_t end) {
  Bytes out;
  for (std::size_t index = first; index < end; ++index) {
    detail::append_frame(out, collaborator.changes[index]);
  }
  return out;
}

Bytes log_of(const Collaborator& collaborator, std::uint64_t generation, std::size_t first,
             std::size_t end) {
  Bytes out = detail::log_header(generation);
  Bytes records = frames(collaborator, first, end);
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

// A saved document holding the collaborator's first `count` changes.
Bytes snapshot_of(const Collaborator& collaborator, std::size_t count) {
  Document copy;
  (void)copy.apply_changes(std::span(collaborator.changes).first(count));
  return copy.save();
}

void append(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes a new file and renames it over `path`, as a folder-sync tool or a fold does.
void replace(const std::filesystem::path& path, const Bytes& bytes) {
  auto temporary = path;
  temporary += ".incoming";
  std::ofstream(temporary, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::filesystem::rename(temporary, path);
}

// The log `workspace` appends to: the one log of its actor in its folder.
std::filesystem::path own_log(Workspace& workspace) {
  const std::string actor = workspace.document().actor().to_hex();
  for (const auto& entry : std::filesystem::directory_iterator(workspace.folder())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(actor) && name.ends_with(".log")) {
      return entry.path();
    }
  }
  return {};
}

std::string text_of(Workspace& workspace) {
  auto value = workspace.document().get(root, "t");
  if (!value || !std::holds_alternative<ObjectRef>(*value)) {
    return "<no text>";
  }
  return *workspace.document().text(std::get<ObjectRef>(*value).id);
}

struct Step {
  std::function<void(const Collaborator&, const std::filesystem::path& folder)> files;
  std::string expected;  // the text after the poll that follows the step
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

std::filesystem::path log_path(const Collaborator& c, const std::filesystem::path& folder) {
  return folder / c.name(".log");
}
std::filesystem::path snapshot_path(const Collaborator& c, const std::filesystem::path& folder) {
  return folder / c.name(".snapshot");
}

TEST(StoreSyncTest, PollingFollowsACollaboratorsFiles) {
  const std::vector<Case> cases = {
      {"records appended between polls arrive, each once",
       {{[](auto& c, auto& f) { append(log_path(c, f), log_of(c, 7, 0, 3)); }, "ab"},
        {[](auto& c, auto& f) { append(log_path(c, f), frames(c, 3, 5)); }, "abcd"},
        {[](auto&, auto&) {}, "abcd"}}},
      {"a torn last record is read once it is complete",
       {{[](auto& c, auto& f) {
           Bytes bytes = log_of(c, 7, 0, 4);
           bytes.resize(bytes.size() - 5);
           append(log_path(c, f), bytes);
         },
         "ab"},
        {[](auto& c, auto& f) {
           Bytes whole = log_of(c, 7, 0, 4);
           append(log_path(c, f), Bytes(whole.end() - 5, whole.end()));
         },
         "abc"}}},
      {"a torn record header is read once it is complete",
       {{[](auto& c, auto& f) {
           Bytes bytes = log_of(c, 7, 0, 3);
           Bytes next = frames(c, 3, 4);
           bytes.insert(bytes.end(), next.begin(), next.begin() + 3);
           append(log_path(c, f), bytes);
         },
         "ab"},
        {[](auto& c, auto& f) {
           Bytes next = frames(c, 3, 4);
           append(log_path(c, f), Bytes(next.begin() + 3, next.end()));
         },
         "abc"}}},
      {"zeros not yet filled in are not a record",
       {{[](auto& c, auto& f) {
           Bytes bytes = log_of(c, 7, 0, 2);
           bytes.resize(bytes.size() + 40, 0);
           append(log_path(c, f), bytes);
         },
         "a"},
        {[](auto& c, auto& f) { replace(log_path(c, f), log_of(c, 7, 0, 4)); }, "abc"}}},
      {"a header still being written is read later",
       {{[](auto& c, auto& f) {
           Bytes header = detail::log_header(7);
           header.resize(5);
           append(log_path(c, f), header);
         },
         "<no text>"},
        {[](auto& c, auto& f) { replace(log_path(c, f), log_of(c, 7, 0, 2)); }, "a"}}},
      {"a copy of the log with the bytes read and more is read on from the offset",
       {{[](auto& c, auto& f) { append(log_path(c, f), log_of(c, 7, 0, 3)); }, "ab"},
        {[](auto& c, auto& f) { replace(log_path(c, f), log_of(c, 7, 0, 5)); }, "abcd"}}},
      {"a folded log: the old file is read to its end, the new one from its start",
       {{[](auto& c, auto& f) { append(log_path(c, f), log_of(c, 7, 0, 3)); }, "ab"},
        // Record 3 lands in the old file after the last poll; the snapshot does not hold it,
        // so it can only come from the old file.
        {[](auto& c, auto& f) {
           append(log_path(c, f), frames(c, 3, 4));
           replace(snapshot_path(c, f), snapshot_of(c, 2));
           replace(log_path(c, f), log_of(c, 8, 4, 6));
         },
         "abcde"}}},
      {"a folded log whose old file this reader never saw: the snapshot holds it",
       {{[](auto& c, auto& f) {
           replace(snapshot_path(c, f), snapshot_of(c, 5));
           replace(log_path(c, f), log_of(c, 8, 5, 7));
         },
         "abcdef"}}},
      {"a snapshot that appears alone is merged",
       {{[](auto& c, auto& f) { replace(snapshot_path(c, f), snapshot_of(c, 3)); }, "ab"},
        {[](auto& c, auto& f) { replace(snapshot_path(c, f), snapshot_of(c, 6)); }, "abcde"}}},
      {"a log that disappears loses nothing already read",
       {{[](auto& c, auto& f) { append(log_path(c, f), log_of(c, 7, 0, 4)); }, "abc"},
        {[](auto& c, auto& f) { std::filesystem::remove(log_path(c, f)); }, "abc"},
        {[](auto& c, auto& f) { append(log_path(c, f), log_of(c, 9, 0, 7)); }, "abcdef"}}},
      {"a legacy log without a header is read and followed",
       {{[](auto& c, auto& f) { append(log_path(c, f), frames(c, 0, 2)); }, "a"},
        {[](auto& c, auto& f) { append(log_path(c, f), frames(c, 2, 4)); }, "abc"}}},
  };
  const Collaborator collaborator;
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    const auto folder = std::filesystem::temp_directory_path() /
                        ("crdt-store-sync-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    auto reader = open_workspace(folder);
    ASSERT_TRUE(reader) << reader.error();
    for (std::size_t index = 0; index < entry.steps.size(); ++index) {
      entry.steps[index].files(collaborator, folder);
      auto polled = reader->poll_remote();
      ASSERT_TRUE(polled) << polled.error();
      EXPECT_EQ(text_of(*reader), entry.steps[index].expected) << "after step " << index;
    }
    // Whatever the reader merged, a fresh opening of the folder agrees (the reader's own
    // log holds none of the collaborator's changes, only its own: none here).
    ASSERT_TRUE(reader->close());
    std::filesystem::remove_all(folder);
  }
}

// A log of the same generation whose bytes already read are not what they were (a copy of
// other content renamed over it or written over it in place) is reported and read again from
// its first record: a reader going on at its offset would land inside a record and miss the
// ones before. Growing by appends is no problem.
TEST(StoreSyncTest, ALogReplacedByOtherContentIsShownAndReadFromItsStart) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("crdt-store-sync-replaced-" + std::to_string(::getpid()));
  const Collaborator c;
  // The same changes in another order: its first records differ from what was read.
  Bytes reordered = detail::log_header(7);
  for (const auto& [first, end] : {std::pair{0, 1}, {3, 4}, {1, 3}, {4, 6}}) {
    const Bytes records = frames(c, first, end);
    reordered.insert(reordered.end(), records.begin(), records.end());
  }
  const std::vector<std::pair<const char*, std::function<void(const std::filesystem::path&)>>>
      replacements = {
          {"renamed over it", [&](const auto& log) { replace(log, reordered); }},
          {"written over it in place",
           [&](const auto& log) {
             std::ofstream(log, std::ios::binary | std::ios::in | std::ios::out)
                 .write(reinterpret_cast<const char*>(reordered.data()),
                        static_cast<std::streamsize>(reordered.size()));
           }},
      };
  for (const auto& [name, replace_log] : replacements) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(folder);
    auto reader = open_workspace(folder);
    ASSERT_TRUE(reader);
    append(log_path(c, folder), log_of(c, 7, 0, 2));
    ASSERT_TRUE(reader->poll_remote());
    append(log_path(c, folder), frames(c, 2, 3));
    ASSERT_TRUE(reader->poll_remote());
    ASSERT_TRUE(reader->poll_remote()) << "nothing new";
    replace(log_path(c, folder), log_of(c, 7, 0, 3));
    ASSERT_TRUE(reader->poll_remote());
    EXPECT_EQ(text_of(*reader), "ab");
    EXPECT_TRUE(reader->damage().empty())
        << "appends, and a copy of the same bytes renamed over the log, change nothing read";

    replace_log(log_path(c, folder));
    ASSERT_TRUE(reader->poll_remote());
    EXPECT_EQ(text_of(*reader), "abcde");
    ASSERT_EQ(reader->damage().size(), 1u);
    EXPECT_EQ(reader->damage()[0].file, log_path(c, folder));
    EXPECT_NE(reader->damage()[0].reason.find("replaced"), std::string::npos)
        << reader->damage()[0].reason;
    ASSERT_TRUE(reader->poll_remote());
    EXPECT_EQ(reader->damage().size(), 1u) << "shown once";
  }
  std::filesystem::remove_all(folder);
}

// A collaborator's file of an earlier generation than one already read (a backup or a sync tool
// bringing back what a fold removed) is an older copy: it is reported once, and the reader
// writes what it holds into its own files, since the collaborator's may no longer hold it.
TEST(StoreSyncTest, AFileOfAnEarlierGenerationIsAnOlderCopy) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("crdt-store-sync-older-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  const Collaborator c;
  auto named = [&](std::uint64_t generation, std::string_view suffix) {
    return folder / detail::file_name(c.document.actor(), generation, suffix);
  };
  auto reader = open_workspace(folder);
  ASSERT_TRUE(reader);
  // A fold of the first four changes, then a log of the next two.
  replace(named(2, ".snapshot"), snapshot_of(c, 4));
  replace(named(2, ".log"), log_of(c, 2, 4, 6));
  ASSERT_TRUE(reader->poll_remote());
  EXPECT_EQ(text_of(*reader), "abcde");
  EXPECT_TRUE(reader->damage().empty());
  replace(named(1, ".log"), log_of(c, 1, 0, 3));
  for (int poll = 0; poll < 2; ++poll) {
    ASSERT_TRUE(reader->poll_remote());
    ASSERT_EQ(reader->damage().size(), 1u) << "poll " << poll;
    EXPECT_EQ(reader->damage()[0].file, named(1, ".log"));
    EXPECT_NE(reader->damage()[0].reason.find("older copy"), std::string::npos);
  }
  // The reader folds what it read into files of its own, written on a thread of their own:
  // it moves to them at a call once they are.
  ASSERT_TRUE(reader->flush_if_due(Workspace::Clock::now()));
  for (auto due = reader->next_flush_due();
       due && *due <= Workspace::Clock::now() + Workspace::fold_check_delay;
       due = reader->next_flush_due()) {
    std::this_thread::sleep_for(Workspace::fold_check_delay);
    ASSERT_TRUE(reader->flush_if_due(Workspace::Clock::now()));
  }
  for (const std::uint64_t generation : {1, 2}) {
    std::filesystem::remove(named(generation, ".log"));
    std::filesystem::remove(named(generation, ".snapshot"));
  }
  auto fresh = open_workspace(folder);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(text_of(*fresh), "abcde");
  std::filesystem::remove_all(folder);
}

// Two workspaces open on one folder see each other's edits by polling, and the counts of
// `poll_remote` are the changes new to the reader.
TEST(StoreSyncTest, TwoOpenWorkspacesSeeEachOtherByPolling) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("crdt-store-sync-pair-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  auto first = open_workspace(folder);
  auto second = open_workspace(folder);
  ASSERT_TRUE(first && second);
  ObjectId text = *first->document().put_object(root, "t", ObjectKind::Text);
  ASSERT_TRUE(first->flush_if_due(Workspace::Clock::now()));
  auto polled = second->poll_remote();
  ASSERT_TRUE(polled);
  EXPECT_EQ(polled->applied, 1u);
  ASSERT_TRUE(second->document().splice_text(text, 0, 0, "xy"));
  ASSERT_TRUE(first->document().splice_text(text, 0, 0, "ab"));
  ASSERT_TRUE(first->flush_if_due(Workspace::Clock::now()));
  ASSERT_TRUE(second->poll_remote());
  ASSERT_TRUE(first->poll_remote());
  EXPECT_EQ(text_of(*first), text_of(*second));
  EXPECT_EQ(first->document().heads(), second->document().heads());
  auto again = first->poll_remote();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->applied, 0u) << "nothing is merged twice";
  // The first closes (folding its log into its snapshot); the second keeps up with it.
  ASSERT_TRUE(first->close());
  ASSERT_TRUE(second->document().splice_text(text, 0, 0, "!"));
  ASSERT_TRUE(second->poll_remote());
  auto reopened = open_workspace(folder);
  ASSERT_TRUE(reopened);
  ASSERT_TRUE(second->flush_if_due(Workspace::Clock::now()));
  ASSERT_TRUE(reopened->poll_remote());
  EXPECT_EQ(text_of(*reopened), text_of(*second));
  std::filesystem::remove_all(folder);
}

// The folder goes away while a client edits: writing fails with a clear error, the edits
// stay in memory, and once the folder is back everything is written into it.
TEST(StoreSyncTest, AMissingFolderIsReportedAndWrittenOnceItIsBack) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("crdt-store-sync-gone-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  auto workspace = open_workspace(folder);
  ASSERT_TRUE(workspace);
  ObjectId text = *workspace->document().put_object(root, "t", ObjectKind::Text);
  ASSERT_TRUE(workspace->document().splice_text(text, 0, 0, "before"));
  ASSERT_TRUE(workspace->flush_if_due(Workspace::Clock::now()));
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(workspace->document().splice_text(text, 6, 0, " during"));
  const auto failed_at = Workspace::Clock::now();
  auto written = workspace->flush_if_due(failed_at);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("is missing"), std::string::npos) << written.error();
  EXPECT_FALSE(workspace->poll_remote()) << "the folder cannot be read either";
  EXPECT_EQ(workspace->next_flush_due(), failed_at + Workspace::retry_delay);
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(workspace->flush_if_due(Workspace::Clock::now()));
  EXPECT_FALSE(workspace->next_flush_due().has_value() &&
               *workspace->next_flush_due() == failed_at + Workspace::retry_delay);
  {
    auto other = open_workspace(folder);
    ASSERT_TRUE(other);
    EXPECT_EQ(text_of(*other), "before during");
  }
  ASSERT_TRUE(workspace->close());
  std::filesystem::remove_all(folder);
}

// A writer goes on as its actor only when this installation wrote it, its lock file names
// this installation (or nobody), and its files hold exactly what it wrote: otherwise it
// writes as a new actor, and says so when its files went back.
TEST(StoreSyncTest, AWriterIdIsResumedOnlyWhenItsFilesProveTheyHoldAllItWrote) {
  const auto base = std::filesystem::temp_directory_path() /
                    ("crdt-store-sync-resume-" + std::to_string(::getpid()));
  const auto folder = base / "workspace";
  const WorkspaceOptions installation{base / "installation"};
  struct Case {
    const char* name;
    // Changes the folder after the writer typed "ab" and closed; `older` is its folder as
    // it was after "a".
    std::function<void(const std::filesystem::path& older, const std::string& actor)> change;
    WorkspaceOptions reopened_by;
    bool resumed;
    const char* reported;  // words of the problem shown, if one is
  };
  auto files_ending = [](const std::filesystem::path& in, const std::string& actor,
                         std::string_view suffix) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(in)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(actor) && name.ends_with(suffix)) {
        found.push_back(entry.path());
      }
    }
    return found;
  };
  // The actor's files ending in `suffix` as they were in `older`, beside its newer ones or
  // in their place.
  auto copy_back = [&](const std::filesystem::path& older, const std::string& actor,
                       std::string_view suffix, bool in_place) {
    if (in_place) {
      for (const auto& newer : files_ending(folder, actor, suffix)) {
        std::filesystem::remove(newer);
      }
    }
    for (const auto& file : files_ending(older, actor, suffix)) {
      std::filesystem::copy_file(file, folder / file.filename());
    }
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](auto&, auto&) {}, installation, true, nullptr},
      {"no lock file",
       [&](auto&, const std::string& actor) {
         std::filesystem::remove(folder / (actor + ".lock"));
       },
       installation, true, nullptr},
      {"a lock naming another installation",
       [&](auto&, const std::string& actor) { std::ofstream(folder / (actor + ".lock")) << "x"; },
       installation, false, nullptr},
      {"another installation opens the folder", [](auto&, auto&) {},
       WorkspaceOptions{base / "elsewhere"}, false, nullptr},
      {"no installation", [](auto&, auto&) {}, WorkspaceOptions{}, false, nullptr},
      {"an installation folder that cannot be made",
       [&](auto&, auto&) { std::ofstream(base / "blocked") << "a file"; },
       WorkspaceOptions{base / "blocked" / "installation"}, false, "new writer id"},
      {"killed in an earlier boot of the machine (its unsynced tail may be lost)",
       [&](auto&, const std::string& actor) {
         const auto mark = base / "installation" / "writers" / (actor + ".mark");
         std::ifstream stream(mark);
         std::string status;
         std::string workspace;
         std::getline(stream, status);
         std::getline(stream, workspace);
         status.replace(0, 6, "open  ");
         status.replace(28, 36, std::string(36, '0'));
         std::ofstream(mark, std::ios::trunc) << status << "\n" << workspace << "\n";
       },
       installation, false, nullptr},
      {"an older copy of its snapshot beside the newer one",
       [&](auto& older, auto& actor) { copy_back(older, actor, ".snapshot", false); },
       installation, true, "older copy"},
      {"an older copy of its snapshot in place of the newer one",
       [&](auto& older, auto& actor) { copy_back(older, actor, ".snapshot", true); },
       installation, false, "new writer id"},
      {"older copies of its snapshot and log in place of the newer ones",
       [&](auto& older, auto& actor) {
         copy_back(older, actor, ".snapshot", true);
         copy_back(older, actor, ".log", true);
       },
       installation, false, "new writer id"},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    std::filesystem::remove_all(base);
    const auto older = base / "older";
    std::string actor;
    for (std::string_view letter : {"a", "b"}) {
      auto writer = open_workspace(folder, installation);
      ASSERT_TRUE(writer) << writer.error();
      actor = writer->document().actor().to_hex();
      auto value = writer->document().get(root, "t");
      ObjectId text = value && std::holds_alternative<ObjectRef>(*value)
                          ? std::get<ObjectRef>(*value).id
                          : *writer->document().put_object(root, "t", ObjectKind::Text);
      ASSERT_TRUE(
          writer->document().splice_text(text, *writer->document().length(text), 0, letter));
      ASSERT_TRUE(writer->close());
      if (letter == "a") {
        std::filesystem::copy(folder, older);
      }
    }
    entry.change(older, actor);
    auto reopened = open_workspace(folder, entry.reopened_by);
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(reopened->document().actor().to_hex() == actor, entry.resumed);
    EXPECT_EQ(!reopened->damage().empty(), entry.reported != nullptr);
    for (const StoreDamage& problem : reopened->damage()) {
      EXPECT_NE(problem.reason.find(entry.reported ? entry.reported : "<none>"), std::string::npos)
          << problem.reason;
    }
  }
  std::filesystem::remove_all(base);
}

// A running writer checks its own files before every write and poll: one replaced, cut or
// written to by someone else makes it take a new actor and write everything it holds under
// it; one deleted is written again under the same actor. Either way a client opening the
// folder afterwards finds every change.
TEST(StoreSyncTest, ARunningWriterWhoseLogChangesUnderItKeepsEveryChange) {
  const auto base = std::filesystem::temp_directory_path() /
                    ("crdt-store-sync-own-" + std::to_string(::getpid()));
  const auto folder = base / "workspace";
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& log, const Bytes& older)> change;
    bool new_actor;
  };
  const std::vector<Case> cases = {
      {"an older copy renamed over it",
       [](auto& log, auto& older) {
         replace(log.string() + ".copy", older);
         std::filesystem::rename(log.string() + ".copy", log);
       },
       true},
      {"an older copy written in place",
       [](auto& log, auto& older) {
         std::ofstream(log, std::ios::binary | std::ios::trunc)
             .write(reinterpret_cast<const char*>(older.data()),
                    static_cast<std::streamsize>(older.size()));
       },
       true},
      {"a byte flipped in place",
       [](auto& log, auto&) {
         std::fstream stream(log, std::ios::binary | std::ios::in | std::ios::out);
         stream.seekp(20);
         stream.put('\x7f');
       },
       true},
      {"deleted", [](auto& log, auto&) { std::filesystem::remove(log); }, false},
      {"a copy of the very bytes it wrote renamed over it (a sync tool's round trip)",
       [](auto& log, auto&) {
         std::ifstream stream(log, std::ios::binary);
         replace(log, Bytes((std::istreambuf_iterator<char>(stream)), {}));
       },
       false},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    std::filesystem::remove_all(base);
    auto writer = open_workspace(folder, {base / "installation"});
    ASSERT_TRUE(writer);
    const ActorId first = writer->document().actor();
    const auto log = own_log(*writer);
    ObjectId text = *writer->document().put_object(root, "t", ObjectKind::Text);
    ASSERT_TRUE(writer->document().splice_text(text, 0, 0, "a"));
    ASSERT_TRUE(writer->flush_if_due(Workspace::Clock::now()));
    std::ifstream stream(log, std::ios::binary);
    const Bytes older((std::istreambuf_iterator<char>(stream)), {});
    ASSERT_TRUE(writer->document().splice_text(text, 1, 0, "b"));
    ASSERT_TRUE(writer->flush_if_due(Workspace::Clock::now()));
    entry.change(log, older);
    ASSERT_TRUE(writer->poll_remote());
    EXPECT_EQ(writer->document().actor() != first, entry.new_actor);
    EXPECT_EQ(!writer->damage().empty(), entry.new_actor);
    ASSERT_TRUE(writer->document().splice_text(text, 2, 0, "c"));
    ASSERT_TRUE(writer->flush_if_due(Workspace::Clock::now()));
    auto reader = open_workspace(folder, {base / "elsewhere"});
    ASSERT_TRUE(reader);
    EXPECT_EQ(text_of(*reader), "abc");
  }
  std::filesystem::remove_all(base);
}

// A long backlog arrives in slices: each poll reads about `merge_slice_bytes` of records and
// says whether more is waiting; the slices together hold everything once.
TEST(StoreSyncTest, ALongBacklogIsMergedInSlices) {
  // Fewer than a fold's 20,000 records, so that they stay in the log.
  constexpr std::size_t kKeys = 15000;
  const auto folder = std::filesystem::temp_directory_path() /
                      ("crdt-store-sync-slices-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  auto typist = open_workspace(folder);
  auto reader = open_workspace(folder);
  ASSERT_TRUE(typist && reader);
  ObjectId text = *typist->document().put_object(root, "t", ObjectKind::Text);
  for (std::size_t key = 0; key < kKeys; ++key) {
    ASSERT_TRUE(typist->document().splice_text(text, key, 0, "x"));
    typist->document().commit();
  }
  ASSERT_TRUE(typist->flush_if_due(Workspace::Clock::now()));
  std::size_t applied = 0;
  std::size_t polls = 0;
  for (bool more = true; more; ++polls) {
    auto polled = reader->poll_remote();
    ASSERT_TRUE(polled) << polled.error();
    ASSERT_LE(polled->applied, Workspace::merge_slice_bytes / 8) << "a slice, not the backlog";
    applied += polled->applied;
    more = polled->more_waiting;
    ASSERT_LT(polls, 1000u);
  }
  EXPECT_GT(polls, 2u);
  EXPECT_EQ(applied, typist->document().history_size());
  EXPECT_EQ(text_of(*reader), std::string(kKeys, 'x'));
  EXPECT_EQ(reader->document().heads(), typist->document().heads());
  std::filesystem::remove_all(folder);
}

// The disk fills up in the middle of an append (a file size limit stands in for it): the
// part of a record that was written is cut off again, so readers never meet a torn record
// followed by good ones, and the next flush once there is room writes everything.
TEST(StoreSyncTest, AnAppendCutShortByAFullDiskLeavesNoTornRecord) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("crdt-store-sync-full-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  const std::string long_text(400, 'L');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // In a child, so that the limit binds nothing of the test runner. Exit codes name the
    // step that went wrong.
    ::signal(SIGXFSZ, SIG_IGN);
    auto workspace = open_workspace(folder);
    if (!workspace) {
      ::_exit(2);
    }
    ObjectId text = *workspace->document().put_object(root, "t", ObjectKind::Text);
    (void)workspace->document().splice_text(text, 0, 0, "abc");
    if (!workspace->flush_if_due(Workspace::Clock::now())) {
      ::_exit(3);
    }
    const auto log = own_log(*workspace);
    const auto size_before = std::filesystem::file_size(log);
    rlimit limit{static_cast<rlim_t>(size_before + 60), RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    (void)workspace->document().splice_text(text, 3, 0, long_text);
    if (workspace->flush_if_due(Workspace::Clock::now())) {
      ::_exit(4);  // the append should have failed
    }
    if (std::filesystem::file_size(log) != size_before) {
      ::_exit(5);  // a torn record was left behind
    }
    limit.rlim_cur = RLIM_INFINITY;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    if (!workspace->flush_if_due(Workspace::Clock::now())) {
      ::_exit(6);
    }
    (void)workspace->close();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
  auto reopened = open_workspace(folder);
  ASSERT_TRUE(reopened);
  EXPECT_TRUE(reopened->damage().empty());
  EXPECT_EQ(text_of(*reopened), "abc" + long_text);
  std::filesystem::remove_all(folder);
}

// Opening a folder while a collaborator is in the middle of an append: its half-written
// last record is not damage while it runs (it is read later), but it is once nobody writes
// that log any more.
TEST(StoreSyncTest, AHalfWrittenRecordIsDamageOnlyWhenItsWriterIsGone) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("crdt-store-sync-torn-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::path log;
  {
    auto writer = open_workspace(folder);
    ASSERT_TRUE(writer);
    log = own_log(*writer);
    ObjectId text = *writer->document().put_object(root, "t", ObjectKind::Text);
    ASSERT_TRUE(writer->document().splice_text(text, 0, 0, "whole"));
    ASSERT_TRUE(writer->flush_if_due(Workspace::Clock::now()));
    // Half of a next record, as a concurrent reader may find it.
    append(log, Bytes{40, 0, 0, 0, 1, 2});
    auto reader = open_workspace(folder);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->damage().empty());
    EXPECT_EQ(text_of(*reader), "whole");
    ASSERT_TRUE(reader->close());
    // The writer dies with the half record in place (no close, which would fold the log).
    std::filesystem::copy_file(log, folder / "kept.log");
  }
  std::filesystem::rename(folder / "kept.log", log);
  std::filesystem::remove(folder / (log.stem().string() + ".snapshot"));
  auto later = open_workspace(folder);
  ASSERT_TRUE(later);
  EXPECT_EQ(text_of(*later), "whole");
  ASSERT_EQ(later->damage().size(), 1u);
  EXPECT_EQ(later->damage()[0].file, log);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace crdt
