// Live sharing between real client processes (sync_client: the program with a command
// reader) on one workspace folder: profiles, saved queries and the editor text flow between
// them; concurrent typing converges; a killed client loses nothing it had written; no
// password reaches the folder. Each client runs as an installation of its own (its state
// folder in the test's temporary directory) unless a case says otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "sync/sync_fixture.h"

namespace sync_test {
namespace {

TEST_F(SyncTest, TwoClientsShareProfilesSavedQueriesAndTheEditor) {
  ClientProcess first = start();
  ClientProcess second = start();
  const std::string password = "pw-Zq8-never-shared";

  ASSERT_TRUE(first.ask({"add", "Orders", password}));
  const std::string id = profile_id(second, "Orders");
  ASSERT_FALSE(id.empty());

  ASSERT_TRUE(second.ask({"rename", id, "Orders EU"}));
  wait_for(first, {"profiles"}, [&](const Fields& entries) { return lists(entries, id + "=Orders EU"); });

  ASSERT_TRUE(first.ask({"type", "0", "SELECT 1;\n-- end"}));
  text_is(second, "SELECT 1;\n-- end");
  // Both type at once, at different places: neither waits for the other's answer.
  first.send({"type", "6", " name"});
  second.send({"type", "16", " of list"});
  ASSERT_TRUE(first.answer());
  ASSERT_TRUE(second.answer());
  const std::string both = "SELECT name 1;\n-- end of list";
  text_is(first, both);
  text_is(second, both);
  // Each caret stays behind its own typing, wherever the other's landed.
  EXPECT_EQ(first.ask({"caret"}).value_or(Fields{""}), Fields{"11"});
  EXPECT_EQ(second.ask({"caret"}).value_or(Fields{""}), Fields{std::to_string(both.size())});

  auto saved = first.ask({"save-query", "Top customers", "SELECT * FROM customers"});
  ASSERT_TRUE(saved && saved->size() == 1);
  const std::string query = (*saved)[0];
  wait_for(second, {"queries"},
           [&](const Fields& entries) { return lists(entries, query + "=Top customers"); });
  ASSERT_TRUE(first.ask({"remove-query", query}));
  wait_for(second, {"queries"}, [&](const Fields& entries) {
    return std::none_of(entries.begin(), entries.end(),
                        [&](const std::string& entry) { return entry.starts_with(query); });
  });

  // While both run, every change ever made sits uncompressed in the logs: the profile's
  // name is found there, its password nowhere.
  EXPECT_FALSE(files_holding(folder_, "Orders EU").empty()) << "the search itself works";
  EXPECT_EQ(files_holding(folder_, password), std::vector<std::string>{}) << "while running";
  EXPECT_EQ(first.quit(), 0);
  EXPECT_EQ(second.quit(), 0);
  EXPECT_EQ(files_holding(folder_, password), std::vector<std::string>{}) << "after closing";
}

// Two clients opening an empty folder at the same moment each make the editor text and the
// profile list they first use before seeing the other's files; what each types and adds
// shows on both, and on a client opening the folder afterwards. Several rounds: whether the
// two openings overlap is up to the scheduler.
TEST_F(SyncTest, ClientsOpeningAnEmptyFolderTogetherKeepEachOthersWrites) {
  // The editor's text and the document's, each holding both.
  auto shows_both = [](const Fields& text) {
    return text.size() == 2 && text[0] == text[1] && text[0].size() == 8 &&
           text[0].find("AAAA") != std::string::npos && text[0].find("BBBB") != std::string::npos;
  };
  auto lists_both = [](const Fields& profiles) {
    auto named = [&](const std::string& name) {
      return std::any_of(profiles.begin(), profiles.end(),
                         [&](const std::string& entry) { return entry.ends_with("=" + name); });
    };
    return profiles.size() == 2 && named("First") && named("Second");
  };
  std::filesystem::create_directories(folder_);
  for (int round = 0; round < 4; ++round) {
    const auto folder = folder_ / ("round-" + std::to_string(round));
    auto opening = [&](const std::string& name) {
      return std::async(std::launch::async, [this, folder, name] {
        return ClientProcess::start(folder, installations_ / name);
      });
    };
    auto first_opening = opening("first-" + std::to_string(round));
    auto second_opening = opening("second-" + std::to_string(round));
    auto first = first_opening.get();
    auto second = second_opening.get();
    ASSERT_TRUE(first && second) << (first ? second.error() : first.error());
    // Answered after a frame: the editor shows the document's text from then on.
    ASSERT_TRUE(first->ask({"backspace", "0"}) && second->ask({"backspace", "0"}));
    first->send({"type", "0", "AAAA"});
    second->send({"type", "0", "BBBB"});
    first->send({"add", "First", ""});
    second->send({"add", "Second", ""});
    for (ClientProcess* client : {&*first, &*second}) {
      ASSERT_TRUE(client->answer() && client->answer());
      wait_for(*client, {"text"}, shows_both);
      wait_for(*client, {"profiles"}, lists_both);
    }
    EXPECT_EQ(first->quit(), 0);
    EXPECT_EQ(second->quit(), 0);
    auto later = ClientProcess::start(folder, installations_ / ("later-" + std::to_string(round)));
    ASSERT_TRUE(later) << later.error();
    EXPECT_TRUE(shows_both(wait_for(*later, {"text"}, shows_both))) << "round " << round;
    EXPECT_TRUE(lists_both(wait_for(*later, {"profiles"}, lists_both))) << "round " << round;
  }
}

// Three clients make random edits at once; all end alike, and so does a client that opens
// the folder afterwards.
TEST_F(SyncTest, ThreeClientsEditingAtOnceConverge) {
  constexpr int kEditsEach = 1000;
  std::vector<ClientProcess> clients;
  for (int index = 0; index < 3; ++index) {
    clients.push_back(start());
  }
  ASSERT_TRUE(clients[0].ask({"add", "Shared", ""}));
  for (ClientProcess& client : clients) {
    ASSERT_FALSE(profile_id(client, "Shared").empty());
  }
  for (std::size_t index = 0; index < clients.size(); ++index) {
    clients[index].send({"edits", std::to_string(kEditsEach), std::to_string(17 + index)});
  }
  for (ClientProcess& client : clients) {
    ASSERT_TRUE(client.answer(600s));
  }
  const Fields heads = wait_for(clients[0], {"heads"}, [&](const Fields& mine) {
    return std::all_of(clients.begin() + 1, clients.end(), [&](ClientProcess& other) {
      return other.ask({"heads"}).value_or(Fields{}) == mine;
    });
  });
  const std::string text = editor_text(clients[0]);
  EXPECT_GT(text.size(), 100u) << "two of three edits insert";
  for (ClientProcess& client : clients) {
    EXPECT_EQ(client.ask({"text"}).value_or(Fields{}), (Fields{text, text}));
  }
  ClientProcess fresh = start();
  EXPECT_EQ(fresh.ask({"heads"}).value_or(Fields{}), heads);
  EXPECT_EQ(fresh.ask({"text"}).value_or(Fields{}), (Fields{text, text}));
}

// A client killed in the middle of typing: everything it had answered for (typed, framed
// and written) reaches the others; they keep editing, and a later client sees it all.
TEST_F(SyncTest, AKilledClientLosesNothingItHadWritten) {
  constexpr int kKeys = 300;
  constexpr int kKilledAfter = 120;
  ClientProcess typist = start();
  ClientProcess other = start();
  ASSERT_TRUE(typist.ask({"add", "Shared", ""}));
  ASSERT_FALSE(profile_id(other, "Shared").empty());
  std::string typed;
  for (int key = 0; key < kKeys; ++key) {
    typist.send({"type", std::to_string(key), std::string(1, static_cast<char>('a' + key % 26))});
  }
  for (int key = 0; key < kKilledAfter; ++key) {
    ASSERT_TRUE(typist.answer());
    typed += static_cast<char>('a' + key % 26);
  }
  typist.kill_hard();
  // What the typist wrote before dying; possibly a few keys more than it had answered for.
  const Fields seen = wait_for(other, {"text"}, [&](const Fields& text) {
    return text.size() == 2 && text[1].starts_with(typed) && text[0] == text[1];
  });
  ASSERT_EQ(seen.size(), 2u);
  const std::string survived = seen[1];
  EXPECT_LE(survived.size(), static_cast<std::size_t>(kKeys));

  ASSERT_TRUE(other.ask({"type", "0", ">> "}));
  text_is(other, ">> " + survived);
  ClientProcess later = start();
  text_is(later, ">> " + survived);
}

// The workspace folder disappears under a running client: the status says so, typing goes
// on in memory, and once the folder is back everything is written to it.
TEST_F(SyncTest, AFolderThatGoesAwayIsReportedAndRefilledWhenBack) {
  ClientProcess client = start();
  ASSERT_TRUE(client.ask({"add", "Shared", ""}));
  ASSERT_FALSE(profile_id(client, "Shared").empty());
  ASSERT_TRUE(client.ask({"type", "0", "kept"}));
  std::filesystem::remove_all(folder_);
  ASSERT_TRUE(client.ask({"type", "4", " in memory"}));
  // The pill turns to its error state; the status line tells what is wrong.
  wait_for(client, {"status"}, [](const Fields& status) {
    return status.size() == 2 && status[0].ends_with("error") &&
           status[1].starts_with("✕ Workspace folder unavailable, changes kept in memory: ") &&
           status[1].find("is missing") != std::string::npos;
  });
  std::filesystem::create_directories(folder_);
  wait_for(client, {"status"}, [](const Fields& status) {
    return status.size() == 2 &&
           status[0].ends_with("Workspace folder available again, all changes saved");
  });
  ClientProcess later = start();
  text_is(later, "kept in memory");
  EXPECT_FALSE(profile_id(later, "Shared").empty());
}

}  // namespace
}  // namespace sync_test
