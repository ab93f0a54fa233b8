// Documents kept in step through a real hub: convergence, concurrent typing, a hub that goes
// away and comes back, a member that may only read.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "hub/hub_link.h"
#include "hub/pg_statement.h"
#include "hub_test_server.h"
#include "tcp_proxy.h"

namespace db_client {
namespace {

using testing::HubTestServer;
using testing::keep_until;

// One member: a document (as the local store would hold it) and its link.
struct Member {
  Member(const ConnectionProfile& role, const std::string& workspace)
      : link(std::make_unique<HubLink>(role, workspace, false)) {}

  // Returns the Text object under the root key "sql", creating it on first use. Members that each
  // create it would hold separate objects, which is why the ten-member test waits for one member's
  // text to reach everyone before typing.
  crdt::ObjectId text() {
    auto found = document.get(crdt::Document::root(), "sql");
    if (found && std::holds_alternative<crdt::ObjectRef>(*found)) {
      return std::get<crdt::ObjectRef>(*found).id;
    }
    return *document.put_object(crdt::Document::root(), "sql", crdt::ObjectKind::Text);
  }
  // Empty when "sql" is absent, is not an object, or its text cannot be read.
  std::string content() {
    auto found = document.get(crdt::Document::root(), "sql");
    return found && std::holds_alternative<crdt::ObjectRef>(*found)
               ? document.text(std::get<crdt::ObjectRef>(*found).id).value_or("")
               : "";
  }
  // Commits after every letter, so a word of n letters adds n history entries that hub_rows later
  // counts.
  void type(std::size_t at, std::string_view letters) {
    const crdt::ObjectId id = text();
    for (const char letter : letters) {
      ASSERT_TRUE(document.splice_text(id, at++, 0, std::string_view(&letter, 1)).has_value());
      document.commit();
    }
  }
  // A frame: merge what came, then (the store having written) push.
  void step() {
    // Remote changes are merged before this frame's own are pushed; tests make progress only by
    // calling step repeatedly inside keep_until.
    link->merge(document);
    link->push(document);
  }

  crdt::Document document;
  std::unique_ptr<HubLink> link;
};

// Rows of the workspace's changes, and how many distinct (actor, counter) keys they have.
std::size_t hub_rows(const HubTestServer& hub, const std::string& extra_condition = "true") {
  // Counts the owner's view of db_client_hub.changes under extra_condition, which is pasted into
  // the SQL. It returns 0 when no row comes back, after the EXPECT has recorded the failure.
  auto connection = PgConnection::open(hub.owner());
  EXPECT_TRUE(connection.has_value());
  auto result = connection->run("SELECT count(*) FROM db_client_hub.changes WHERE " + extra_condition);
  EXPECT_TRUE(result.has_value()) << result.error();
  return result && !result->rows.empty() ? std::stoull(cell_text(result->rows[0][0])) : 0;
}

TEST(HubLink, MembersConvergeAndConcurrentTypingKeepsBoth) {
  DBC_REQUIRE_HUB(hub);
  Member ana(hub.writer(0), hub.workspace());
  Member ben(hub.writer(1), hub.workspace());
  ana.type(0, "select 1");
  auto both = [&] {
    ana.step();
    ben.step();
  };
  // keep_until repeats both frames until the condition holds.
  ASSERT_TRUE(keep_until(both, [&] { return ben.content() == "select 1"; }));
  EXPECT_EQ(ana.link->status().state, HubStatus::State::Live);

  // Both type at once, at both ends.
  ana.type(0, "-- ana\n");
  // Position 8 is the end of "select 1", so ana prepends while ben appends: 7 + 8 + 7 letters make
  // the 22 awaited.
  ben.type(8, ";-- ben");
  ASSERT_TRUE(keep_until(both, [&] {
    return ana.content() == ben.content() && ana.content().size() == 22;
  })) << ana.content() << " / " << ben.content();
  EXPECT_EQ(ana.content(), "-- ana\nselect 1;-- ben");
  // Equal heads show both documents hold the same set of changes, not only the same text.
  EXPECT_EQ(ana.document.heads(), ben.document.heads());

  // A member joining later gets the whole history, and every change is on the hub once.
  Member late(hub.writer(1), hub.workspace());
  ASSERT_TRUE(keep_until([&] { late.step(); }, [&] { return late.content() == ana.content(); }));
  // Each committed letter is one history entry, so equal counts show nothing was stored twice or
  // lost.
  EXPECT_EQ(hub_rows(hub), ana.document.history_size());
}

TEST(HubLink, EditsMadeWhileTheHubIsAwayArriveOnceItIsBack) {
  DBC_REQUIRE_HUB(hub);
  // Only ana goes through the proxy, so her connection can be cut while ben stays connected.
  testing::TcpProxy proxy(hub.owner().port);
  ConnectionProfile through_proxy = hub.writer(0);
  through_proxy.port = proxy.port();
  Member ana(through_proxy, hub.workspace());
  Member ben(hub.writer(1), hub.workspace());
  auto both = [&] {
    ana.step();
    ben.step();
  };
  ana.type(0, "abc");
  ASSERT_TRUE(keep_until(both, [&] { return ben.content() == "abc"; }));

  proxy.freeze();
  proxy.close_connections();
  ASSERT_TRUE(keep_until(both, [&] {
    return ana.link->status().state == HubStatus::State::Unreachable;
  }));
  EXPECT_EQ(ana.link->status().text, kHubUnreachableText);
  ana.type(3, "ANA");
  ben.type(0, "ben");
  // One frame while cut off: ben's edit reaches the hub, ana's cannot.
  both();
  proxy.thaw();
  // Ben typed at 0 and ana after "abc", so the merge reads ben, abc, ANA: 3 + 3 + 3 = 9.
  ASSERT_TRUE(keep_until(both, [&] {
    return ana.content() == ben.content() && ana.content().size() == 9;
  }, std::chrono::seconds(40))) << ana.content() << " / " << ben.content();
  EXPECT_EQ(ana.content(), "benabcANA");
  // Exactly once: every change of the history is one row.
  EXPECT_EQ(hub_rows(hub), ana.document.history_size());
}

TEST(HubLink, AReadOnlyMemberReceivesEverythingAndWritesNothing) {
  DBC_REQUIRE_HUB(hub);
  Member ana(hub.writer(0), hub.workspace());
  Member reader(hub.reader(), hub.workspace());
  ana.type(0, "shared");
  auto both = [&] {
    ana.step();
    reader.step();
  };
  ASSERT_TRUE(keep_until(both, [&] { return reader.content() == "shared"; }));
  // The reader's edit stays in its own document: it sees its prefix plus ana's "!", while ana
  // never gets the prefix.
  reader.type(0, "mine ");
  ana.type(6, "!");
  ASSERT_TRUE(keep_until(both, [&] { return reader.content() == "mine shared!"; }));
  EXPECT_EQ(reader.link->status(),
            (HubStatus{HubStatus::State::ReadOnly, kHubReadOnlyText, {}}));
  EXPECT_EQ(ana.content(), "shared!");
  // The actor column is matched as bytea through a '\x' hex literal of the reader's actor; none of
  // its changes may be stored.
  EXPECT_EQ(hub_rows(hub, "actor = '\\x" + hex(reader.document.actor().bytes) + "'"), 0U);
}

TEST(HubLink, TenMembersEditingAtRandomEndAlikeAndANewcomerOpensTheSame) {
  DBC_REQUIRE_HUB(hub);
  constexpr int kMembers = 10;
  constexpr int kEdits = 1000;
  std::vector<std::unique_ptr<Member>> members;
  for (int index = 0; index < kMembers; ++index) {
    // Members alternate between the two writer roles.
    members.push_back(std::make_unique<Member>(hub.writer(index % 2), hub.workspace()));
  }
  auto all_step = [&] {
    for (auto& member : members) {
      member->step();
    }
  };
  // One text for all: made by one member and seen by every other before anyone types.
  members[0]->type(0, "x");
  ASSERT_TRUE(keep_until(all_step, [&] {
    return std::all_of(members.begin(), members.end(),
                       [](auto& member) { return member->content() == "x"; });
  }));
  // A fixed seed repeats the same edits on every run.
  std::mt19937 random(7);
  for (int edit = 0; edit < kEdits; ++edit) {
    for (auto& member : members) {
      const crdt::ObjectId text = member->text();
      const std::size_t length = *member->document.length(text);
      // at ranges over 0 to length inclusive, so an insert may append; a delete needs at < length
      // and then happens about one time in three.
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, length)(random);
      if (length > 0 && at < length && random() % 3 == 0) {
        ASSERT_TRUE(member->document.splice_text(text, at, 1, "").has_value());
      } else {
        const char letter = static_cast<char>('a' + random() % 26);
        ASSERT_TRUE(member->document.splice_text(text, at, 0, std::string_view(&letter, 1)).has_value());
      }
      member->document.commit();
      // Syncing only every tenth edit lets concurrent edits pile up between frames.
      if (edit % 10 == 0) {
        member->step();
      }
    }
  }
  ASSERT_TRUE(keep_until(all_step, [&] {
    return std::all_of(members.begin(), members.end(), [&](auto& member) {
      return member->document.heads() == members[0]->document.heads() &&
             member->content() == members[0]->content();
    });
  }, std::chrono::seconds(120)));
  // One change per edit per member plus the first "x": 10 × 1000 + 1 = 10001.
  EXPECT_EQ(members[0]->document.history_size(), static_cast<std::size_t>(kMembers * kEdits + 1));
  // The newcomer joins read-only, so it only downloads the full history.
  Member newcomer(hub.reader(), hub.workspace());
  ASSERT_TRUE(keep_until([&] { newcomer.step(); }, [&] {
    return newcomer.document.heads() == members[0]->document.heads();
  }, std::chrono::seconds(60)));
  EXPECT_EQ(newcomer.content(), members[0]->content());
  EXPECT_EQ(hub_rows(hub), members[0]->document.history_size());
}

TEST(HubLink, AJoinTextForAWorkspaceNobodySharedIsRefusedWithTheReason) {
  DBC_REQUIRE_HUB(hub);
  // A fresh random workspace id that no member has shared.
  Member stray(hub.writer(0), ProfileId::random().to_string());
  ASSERT_TRUE(keep_until([&] { stray.step(); }, [&] {
    return stray.link->status().state == HubStatus::State::Refused;
  }));
  EXPECT_NE(stray.link->status().text.find("is shared through this database"), std::string::npos);
}

}  // namespace
}  // namespace db_client
