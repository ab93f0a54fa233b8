// Two "machines": two workspace folders kept in step by a copier written here, the simplest
// two-way sync tool (it compares size and whole-second modification time, copies with the
// time kept, carries deletions, never carries lock files, and lags by random delays). Three
// real clients type into them, a word of its own at a time, while faults strike their files: a writer killed, an older copy of its snapshot or its log brought back, a byte
// flipped. Each fault shows as a workspace problem in the window of the client it struck, and
// once the clients close and the copier settles, both folders hold every key typed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sync/sync_fixture.h"
#include "sync/sync_protocol.h"

namespace sync_test {
namespace {

constexpr int kClients = 3;
// Words are typed in rounds of `kRound` by each client (4 letters each, see sync_client's
// "tokens"), with a fault after every round. The second client types its letters from the
// CJK block, three bytes each: offsets in bytes, code points and UTF-16 units differ.
constexpr int kRound = 100;
constexpr std::size_t kWordWidth = 4;
constexpr char32_t kCjkZero = 0x4E00;

char32_t letter_zero(int client) {
  return client == 1 ? kCjkZero : U'a';
}

struct Stamp {
  off_t size = 0;
  time_t second = 0;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

std::optional<Stamp> stamp_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return Stamp{status.st_size, status.st_mtim.tv_sec};
}

bool carried(const std::string& name) {
  return name.ends_with(".log") || name.ends_with(".snapshot");
}

// Keeps two folders in step from a thread of its own. A file is copied when its size or
// whole-second time differs from what the copier left on that side at its last pass (so a
// change within one second that keeps the size is missed, as by such tools); changed on both
// sides, the newer wins. A file it had on both sides that is gone from one is deleted from the
// other.
class Copier {
 public:
  Copier(std::filesystem::path one, std::filesystem::path two, unsigned seed)
      : folders_{std::move(one), std::move(two)}, random_(seed) {
    thread_ = std::thread([this] {
      while (running_) {
        {
          std::lock_guard lock(mutex_);
          pass();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(40)));
      }
    });
  }
  ~Copier() { stop(); }

  void stop() {
    running_ = false;
    if (thread_.joinable()) {
      thread_.join();
    }
  }

  // Passes until two in a row find nothing to carry.
  void settle() {
    std::lock_guard lock(mutex_);
    for (int quiet = 0; quiet < 2;) {
      quiet = pass() ? 0 : quiet + 1;
    }
  }

 private:
  int delay(int most) { return static_cast<int>(random_() % static_cast<unsigned>(most + 1)); }

  // One pass over both folders; true when it carried something.
  bool pass() {
    std::set<std::string> names;
    for (const auto& folder : folders_) {
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (carried(entry.path().filename().string())) {
          names.insert(entry.path().filename().string());
        }
      }
    }
    bool carried_any = false;
    for (const std::string& name : names) {
      const std::array<std::optional<Stamp>, 2> now = {stamp_of(folders_[0] / name),
                                                       stamp_of(folders_[1] / name)};
      const auto known = synced_.find(name);
      if (now[0] && now[1]) {
        if (*now[0] == *now[1]) {
          synced_[name] = {*now[0], *now[1]};
          continue;
        }
        const bool changed[2] = {known == synced_.end() || known->second[0] != *now[0],
                                 known == synced_.end() || known->second[1] != *now[1]};
        if (!changed[0] && !changed[1]) {
          continue;
        }
        const int from = changed[0] && changed[1] ? (now[0]->second >= now[1]->second ? 0 : 1)
                                                  : (changed[0] ? 0 : 1);
        carried_any = copy(name, from) || carried_any;
      } else if (known != synced_.end()) {
        // Gone from one side since the last pass: deleted there.
        std::error_code error;
        std::filesystem::remove(folders_[now[0] ? 0 : 1] / name, error);
        synced_.erase(known);
        carried_any = true;
      } else {
        carried_any = copy(name, now[0] ? 0 : 1) || carried_any;
      }
    }
    return carried_any;
  }

  // Copies `name` from folder `from` to the other one, beside it first, then renamed over it.
  // A source that changed while it was copied is copied again at the next pass; one removed
  // meanwhile takes its copy along.
  bool copy(const std::string& name, int from) {
    const auto& source = folders_[from] / name;
    const auto& target = folders_[1 - from] / name;
    const auto beside = folders_[1 - from] / ".copying";
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(3)));
    const auto source_before = stamp_of(source);
    std::error_code error;
    std::filesystem::copy_file(source, beside, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (!error) {
      std::filesystem::last_write_time(beside, std::filesystem::last_write_time(source, error),
                                       error);
    }
    if (!error) {
      std::filesystem::rename(beside, target, error);
    }
    const auto source_now = stamp_of(source);
    const auto target_now = stamp_of(target);
    if (!error && !source_now) {
      std::filesystem::remove(target, error);
    }
    if (error || !source_now || !target_now || source_now != source_before) {
      synced_.erase(name);
      return !error;
    }
    synced_[name] = from == 0 ? std::array{*source_now, *target_now}
                              : std::array{*target_now, *source_now};
    return true;
  }

  std::array<std::filesystem::path, 2> folders_;
  std::map<std::string, std::array<Stamp, 2>> synced_;
  std::mt19937 random_;
  std::mutex mutex_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// How many workspace problems `client`'s window has shown: its status line says "Workspace
// problem: …" once one was found, "… (N problems found)" once there are more.
int problems_shown(ClientProcess& client) {
  auto status = client.ask({"status"});
  if (!status || status->size() < 2 ||
      (*status)[1].find("Workspace problem: ") == std::string::npos) {
    return 0;
  }
  const std::string& line = (*status)[1];
  const auto count = line.rfind(" (");
  return count != std::string::npos && line.ends_with(" problems found)")
             ? std::stoi(line.substr(count + 2))
             : 1;
}

std::filesystem::path only_file_of(const std::filesystem::path& folder, const std::string& actor,
                                   std::string_view suffix) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(actor) && name.ends_with(suffix)) {
      return entry.path();
    }
  }
  return {};
}

// The number a word names: its letters are base-26 digits, "a" for 0.
// The code points of UTF-8 `text` (valid, of one to three bytes each).
std::u32string code_points(std::string_view text) {
  std::u32string decoded;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    char32_t point = length == 1 ? lead : lead & (length == 2 ? 0x1F : 0x0F);
    for (std::size_t next = 1; next < length && at + next < text.size(); ++next) {
      point = (point << 6) | (static_cast<unsigned char>(text[at + next]) & 0x3F);
    }
    decoded.push_back(point);
    at += length;
  }
  return decoded;
}

int word_number(std::u32string_view word) {
  int number = 0;
  for (const char32_t letter : word) {
    number = number * 26 + static_cast<int>(letter - (letter >= kCjkZero ? kCjkZero : U'a'));
  }
  return number;
}

class SyncSoakTest : public SyncTest {
 protected:
  void TearDown() override {
    for (const auto& folder : {one(), two()}) {
      std::filesystem::remove_all(folder);
    }
    SyncTest::TearDown();
  }
  std::filesystem::path one() const { return folder_.string() + "-one"; }
  std::filesystem::path two() const { return folder_.string() + "-two"; }
  std::filesystem::path folder_of(int client) const { return client == 1 ? two() : one(); }

  // Client `index` on its folder, once its editor shows the shared connection's text.
  ClientProcess start_client(int index, const std::string& installation) {
    auto client = ClientProcess::start(folder_of(index), installations_ / installation);
    if (!client) {
      ADD_FAILURE() << client.error();
      std::abort();
    }
    profile_id(*client, "Shared");
    wait_for(*client, {"text"},
             [](const Fields& text) { return text.size() == 2 && text[0] == text[1]; });
    return std::move(*client);
  }

  std::string actor_of(ClientProcess& client) {
    auto actor = client.ask({"actor"});
    return actor && !actor->empty() ? (*actor)[0] : std::string("<no answer>");
  }

  void soak(int words_each);

  // Waits until `client` shows more than `before` workspace problems.
  void shows_another_problem(ClientProcess& client, int before, const std::string& fault) {
    for (int attempt = 0; attempt < 250; ++attempt) {
      if (problems_shown(client) > before) {
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
    auto status = client.ask({"status"});
    ADD_FAILURE() << fault << " was never shown; the status: "
                  << (status ? sync_protocol::join_fields(*status) : status.error());
  }
};

// Each client types `words_each` words; every six rounds each fault strikes once: a client of
// folder one closed and started again twice, and an older copy of its snapshot brought back; a
// client of folder two, an older copy of its log brought back; a client of folder one killed,
// started again, and a byte of its log flipped.
void SyncSoakTest::soak(int words_each) {
  std::filesystem::create_directories(two());
  {
    auto first = ClientProcess::start(one(), installations_ / "setup");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->ask({"add", "Shared", ""}));
    EXPECT_EQ(first->quit(), 0);
  }
  Copier copier(one(), two(), 20261213);
  const std::vector<std::string> installations = {"client-0", "client-1", "client-2"};
  std::vector<std::optional<ClientProcess>> clients(kClients);
  for (int index = 0; index < kClients; ++index) {
    clients[index].emplace(start_client(index, installations[index]));
  }
  std::mt19937 random(7);
  int words_typed = kClients * words_each;
  std::string older_snapshot;
  std::filesystem::path older_snapshot_path;
  std::string older_log;
  std::filesystem::path older_log_path;
  for (int round = 0; round < words_each / kRound; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int index = 0; index < kClients; ++index) {
      const int first_word = index * words_each + round * kRound;
      clients[index]->send({"tokens", std::to_string(kRound), std::to_string(first_word),
                            std::to_string(random()), std::to_string(letter_zero(index))});
    }
    for (int index = 0; index < kClients; ++index) {
      // A round slows down as the text and the folder grow, the more on a busy machine.
      auto typed = clients[index]->answer(std::chrono::minutes(5));
      ASSERT_TRUE(typed && !typed->empty() && (*typed)[0] == "ok")
          << "client " << index << ": "
          << (typed ? sync_protocol::join_fields(*typed) : typed.error());
    }
    const int target = (round / 2) % kClients;
    const std::filesystem::path folder = folder_of(target);
    auto restart = [&](bool killed) {
      if (killed) {
        clients[target]->kill_hard();
      } else {
        EXPECT_EQ(clients[target]->quit(), 0);
      }
      clients[target].reset();
      clients[target].emplace(start_client(target, installations[target]));
    };
    ClientProcess* client = &*clients[target];
    const std::string actor = actor_of(*client);
    const int before = problems_shown(*client);
    switch (round % 6) {
      case 0:
        // Closing folds into files of the next generation: the snapshot kept is of this one.
        restart(false);
        older_snapshot_path = only_file_of(folder, actor, ".snapshot");
        older_snapshot = read_all(older_snapshot_path);
        break;
      case 1: {
        restart(false);
        client = &*clients[target];
        const int restarted_before = problems_shown(*client);
        ASSERT_FALSE(std::filesystem::exists(older_snapshot_path));
        rename_copy_over(older_snapshot_path, older_snapshot);
        shows_another_problem(*client, restarted_before, "an older copy of the snapshot");
        break;
      }
      case 2:
        older_log_path = only_file_of(folder, actor, ".log");
        older_log = read_all(older_log_path);
        break;
      case 3:
        rename_copy_over(older_log_path, older_log);
        shows_another_problem(*client, before, "an older copy of the log");
        break;
      case 4:
        restart(true);
        break;
      case 5: {
        // A fold since the round (one an event made the client want) leaves an empty log:
        // one more word gives it a record to damage.
        auto log = only_file_of(folder, actor, ".log");
        if (std::filesystem::file_size(log) <= 16u) {
          ASSERT_TRUE(client->ask({"tokens", "1", std::to_string(words_typed++),
                                   std::to_string(random()), std::to_string(letter_zero(target))}));
          log = only_file_of(folder, actor, ".log");
        }
        const auto size = std::filesystem::file_size(log);
        ASSERT_GT(size, 16u) << "records after the header";
        std::fstream stream(log, std::ios::binary | std::ios::in | std::ios::out);
        const auto at = static_cast<std::streamoff>(16 + random() % (size - 16));
        stream.seekg(at);
        const char flipped = static_cast<char>(stream.get() ^ 0x20);
        stream.seekp(at);
        stream.put(flipped);
        stream.close();
        shows_another_problem(*client, before, "a flipped byte");
        break;
      }
    }
  }
  for (auto& client : clients) {
    EXPECT_EQ(client->quit(), 0);
    client.reset();
  }
  copier.stop();
  copier.settle();

  std::vector<std::string> texts;
  for (int index : {0, 1}) {
    ClientProcess fresh = start_client(index, "reader-" + std::to_string(index));
    auto text = fresh.ask({"text"});
    ASSERT_TRUE(text && text->size() == 2);
    texts.push_back((*text)[1]);
  }
  EXPECT_EQ(texts[0], texts[1]);
  const std::u32string letters = code_points(texts[0]);
  ASSERT_EQ(letters.size() % kWordWidth, 0u) << "whole words only";
  std::multiset<int> words;
  for (std::size_t at = 0; at < letters.size(); at += kWordWidth) {
    const std::u32string_view word = std::u32string_view(letters).substr(at, kWordWidth);
    const bool one_alphabet = std::all_of(word.begin(), word.end(), [&](char32_t letter) {
      return (letter >= kCjkZero) == (word.front() >= kCjkZero);
    });
    EXPECT_TRUE(one_alphabet) << "a word of one client, not cut by another's";
    words.insert(word_number(word));
  }
  std::size_t missing = 0;
  for (int word = 0; word < words_typed; ++word) {
    missing += words.count(word) == 1 ? 0 : 1;
  }
  EXPECT_EQ(missing, 0u) << "of " << words_typed << " words, each once";
  EXPECT_EQ(words.size(), static_cast<std::size_t>(words_typed));
}

TEST_F(SyncSoakTest, TwoFoldersKeptInStepByACopierLoseNoWordThroughFaults) {
  soak(600);
}

// The same at full length (several minutes, over ten on two busy cores): run with
// --gtest_also_run_disabled_tests --gtest_filter='SyncSoakTest.*'.
TEST_F(SyncSoakTest, DISABLED_TwoFoldersKeptInStepByACopierLoseNoWordThroughFaultsAtLength) {
  soak(3000);
}

}  // namespace
}  // namespace sync_test
