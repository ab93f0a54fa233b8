// The plain start (no mode flag) as real program processes on one workspace folder: the
// folder's own profiles beside the installation's sample, kept across quitting, and the
// connection active at the last close opened again by the same installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sync/sync_fixture.h"

namespace sync_test {
namespace {

const Fields kPlain = {};
constexpr const char* kSample = "Sample · chinook";

// Waits until `client` lists exactly the profiles `names`, in this order (a client answers
// from its first frame on).
void lists_in_order(ClientProcess& client, const Fields& names) {
  wait_for(client, {"profiles"}, [&](const Fields& entries) {
    Fields listed;
    for (const std::string& entry : entries) {
      listed.push_back(entry.substr(entry.find('=') + 1));
    }
    return listed == names;
  });
}

// Waits until `client`'s active profile, its connection state and status line are `wanted`.
void active_is(ClientProcess& client, const Fields& wanted) {
  wait_for(client, {"active"}, [&](const Fields& active) { return active == wanted; });
}

TEST_F(SyncTest, PlainStartListsTheFoldersProfilesAfterTheSampleAndKeepsItsOwn) {
  {
    ClientProcess other = start("collaborator");
    ASSERT_TRUE(other.ask({"add", "Team orders", ""}));
    EXPECT_EQ(other.quit(), 0);
  }
  {
    ClientProcess mine = start("mine", kPlain);
    lists_in_order(mine, {kSample, "Team orders"});
    ASSERT_TRUE(mine.ask({"add", "My reports", ""}));
    profile_id(mine, "My reports");
    EXPECT_EQ(mine.quit(), 0);
  }
  // In the folder for everyone: the collaborator's --empty start, which lists no sample.
  ClientProcess other = start("collaborator");
  lists_in_order(other, {"Team orders", "My reports"});
  ClientProcess again = start("mine", kPlain);
  lists_in_order(again, {kSample, "Team orders", "My reports"});
}

TEST_F(SyncTest, PlainStartOpensTheConnectionActiveAtTheLastClose) {
  const std::filesystem::path file = folder_.string() + "-notes.db";
  {
    ClientProcess first = start("mine", kPlain);
    ASSERT_TRUE(first.ask({"add-sqlite", "Notes", file.string()}));
    wait_for(first, {"active"}, [](const Fields& active) {
      return active.size() == 3 && active[0] == "Notes" && active[1] == "connected";
    });
    EXPECT_EQ(first.quit(), 0);
  }
  {
    // The file needs no password: it connects by itself.
    ClientProcess second = start("mine", kPlain);
    wait_for(second, {"active"}, [](const Fields& active) {
      return active.size() == 3 && active[0] == "Notes" && active[1] == "connected";
    });
    // A server profile made active here is selected next time, its password asked for (the
    // keyring holds none for it).
    ASSERT_TRUE(second.ask({"add", "Warehouse", ""}));
    wait_for(second, {"active"},
             [](const Fields& active) { return !active.empty() && active[0] == "Warehouse"; });
    EXPECT_EQ(second.quit(), 0);
  }
  {
    ClientProcess third = start("mine", kPlain);
    active_is(third,
              {"Warehouse", "not-connected", "Enter the password of Warehouse to connect"});
    EXPECT_EQ(third.quit(), 0);
  }
  // Another installation has no memory of this folder: its sample is selected, not
  // connected, since the folder has profiles of its own.
  ClientProcess elsewhere = start("elsewhere", kPlain);
  active_is(elsewhere, {kSample, "not-connected", "Ready"});
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace sync_test
