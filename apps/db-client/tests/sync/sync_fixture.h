// The fixture of the tests with real client processes (sync_client) on one workspace
// folder, and the questions they ask the clients.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "sync/client_process.h"

namespace sync_test {

using namespace std::chrono_literals;
using Fields = std::vector<std::string>;

class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("db-client-sync-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    installations_ = folder_.string() + "-installations";
    std::filesystem::remove_all(folder_);
    std::filesystem::remove_all(installations_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    std::filesystem::remove_all(installations_);
  }

  // A client of the installation `installation` (a fresh one for each start by default),
  // started with `flags`.
  ClientProcess start(const std::string& installation = "", const Fields& flags = {"--empty"}) {
    const std::string name =
        installation.empty() ? "fresh-" + std::to_string(++fresh_installations_) : installation;
    auto client = ClientProcess::start(folder_, installations_ / name, flags);
    if (!client) {
      ADD_FAILURE() << client.error();
      std::abort();
    }
    return std::move(*client);
  }

  std::filesystem::path folder_;
  std::filesystem::path installations_;
  int fresh_installations_ = 0;
};

// Asks `command` until `wanted` holds for the answer, at most `attempts` times 20 ms apart
// (changes travel in milliseconds; the bound only keeps a broken build from hanging).
inline Fields wait_for(ClientProcess& client, const Fields& command,
                       const std::function<bool(const Fields&)>& wanted, int attempts = 500) {
  Fields last;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    auto answer = client.ask(command);
    if (!answer) {
      ADD_FAILURE() << answer.error();
      return {};
    }
    last = *answer;
    if (wanted(last)) {
      return last;
    }
    std::this_thread::sleep_for(20ms);
  }
  ADD_FAILURE() << command[0] << " never showed what was expected";
  return last;
}

inline bool lists(const Fields& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// The editor's text (field 0) and the document's (field 1).
inline std::string editor_text(ClientProcess& client) {
  auto answer = client.ask({"text"});
  return answer && !answer->empty() ? (*answer)[0] : "<no answer>";
}

inline Fields text_is(ClientProcess& client, const std::string& expected) {
  return wait_for(client, {"text"}, [&](const Fields& text) {
    return text.size() == 2 && text[0] == expected && text[1] == expected;
  });
}

// The profile's id, once `client` lists a profile called `name`.
inline std::string profile_id(ClientProcess& client, const std::string& name) {
  const Fields profiles = wait_for(client, {"profiles"}, [&](const Fields& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string& entry) { return entry.ends_with("=" + name); });
  });
  for (const std::string& entry : profiles) {
    if (entry.ends_with("=" + name)) {
      return entry.substr(0, entry.find('='));
    }
  }
  return {};
}

// Every file under `folder` that holds `needle` somewhere in its bytes.
inline std::vector<std::string> files_holding(const std::filesystem::path& folder,
                                              const std::string& needle) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) {
      continue;
    }
    std::ifstream stream(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)), {});
    if (bytes.find(needle) != std::string::npos) {
      found.push_back(entry.path().filename().string());
    }
  }
  return found;
}

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Puts `bytes` at `path` the way sync tools and restores do: written beside it, then renamed
// over it.
inline void rename_copy_over(const std::filesystem::path& path, const std::string& bytes) {
  const auto beside = path.parent_path() / "copy.tmp";
  std::ofstream(beside, std::ios::binary) << bytes;
  std::filesystem::rename(beside, path);
}

}  // namespace sync_test
