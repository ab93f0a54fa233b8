// What the hub's server refuses (writing under another member's writer id, roles without
// grants) and what clients refuse (changes whose bytes do not match their hash).
#include <gtest/gtest.h>

#include "framework/crdt/change_info.h"
#include "hub/hub_connection.h"
#include "hub/hub_link.h"
#include "hub/pg_statement.h"
#include "hub_test_server.h"

namespace db_client {
namespace {

using testing::HubTestServer;
using testing::keep_until;

// A change of its own: a document that put `value` under "key".
crdt::ChangeBytes change_putting(crdt::Document& document, const std::string& value) {
  EXPECT_TRUE(document.put(crdt::Document::root(), "key", value).has_value());
  document.commit();
  return document.changes_since(std::vector<crdt::ChangeHash>{}).back();
}

HubChange row_of(const crdt::ChangeBytes& bytes) {
  const auto info = crdt::change_info(bytes);
  EXPECT_TRUE(info.has_value());
  return {info->author, info->start, info->hash, bytes};
}

TEST(HubSecurity, AMemberCannotWriteUnderAnotherMembersWriterId) {
  DBC_REQUIRE_HUB(hub);
  auto ana = HubConnection::open(hub.writer(0), hub.workspace(), false, {});
  auto ben = HubConnection::open(hub.writer(1), hub.workspace(), false, {});
  ASSERT_TRUE(ana && ben);
  crdt::Document anas;
  ASSERT_EQ(ana->push(std::vector{row_of(change_putting(anas, "by ana"))}), 1U);

  // Ben sends a change made under Ana's writer id: the id is bound to Ana's role.
  const auto forged = ben->push(std::vector{row_of(change_putting(anas, "by ben"))});
  ASSERT_FALSE(forged.has_value());
  EXPECT_NE(forged.error().find("row-level security"), std::string::npos) << forged.error();

  // Nor may a row claim a writer id its bytes were not written by, or a hash they do not have.
  crdt::Document bens;
  HubChange relabelled = row_of(change_putting(bens, "x"));
  relabelled.actor = anas.actor();
  EXPECT_FALSE(ben->push(std::vector{relabelled}).has_value());
  HubChange misnamed = row_of(change_putting(bens, "y"));
  misnamed.hash.bytes[0] ^= 1;
  EXPECT_FALSE(ben->push(std::vector{misnamed}).has_value());

  // The reader may not write at all.
  auto reader = HubConnection::open(hub.reader(), hub.workspace(), false, {});
  ASSERT_TRUE(reader.has_value());
  EXPECT_TRUE(reader->read_only());
  crdt::Document readers;
  EXPECT_FALSE(reader->push(std::vector{row_of(change_putting(readers, "z"))}).has_value());
}

TEST(HubSecurity, ClientsRefuseAChangeWhoseBytesWereAlteredOnTheHub) {
  DBC_REQUIRE_HUB(hub);
  auto ana = HubConnection::open(hub.writer(0), hub.workspace(), false, {});
  ASSERT_TRUE(ana.has_value());
  crdt::Document anas;
  ASSERT_TRUE(ana->push(std::vector{row_of(change_putting(anas, "genuine"))}).has_value());
  // The hub's owner lifts the server's own checks and alters the stored bytes.
  for (const char* tamper :
       {"ALTER TABLE db_client_hub.changes DROP CONSTRAINT matches_hash",
        "ALTER TABLE db_client_hub.changes NO FORCE ROW LEVEL SECURITY",
        "UPDATE db_client_hub.changes SET change = "
        "overlay(change PLACING convert_to('forged!', 'UTF8') FROM length(change) - 6)"}) {
    const auto done = HubTestServer::run_as(hub.owner(), tamper);
    ASSERT_TRUE(done.has_value()) << done.error();
  }
  crdt::Document bens;
  HubLink ben(hub.writer(1), hub.workspace(), false);
  std::vector<std::string> problems;
  ASSERT_TRUE(keep_until([&] {
    ben.merge(bens);
    ben.push(bens);
    for (std::string& problem : ben.take_problems()) {
      problems.push_back(std::move(problem));
    }
  }, [&] { return !problems.empty(); }));
  EXPECT_NE(problems[0].find("refused"), std::string::npos) << problems[0];
  EXPECT_EQ(bens.history_size(), 0U);
  EXPECT_TRUE(std::holds_alternative<crdt::Nothing>(*bens.get(crdt::Document::root(), "key")));
}

TEST(HubSecurity, ARoleWithoutGrantsIsToldWhichOnesAreMissing) {
  DBC_REQUIRE_HUB(hub);
  for (const char* revoke : {"REVOKE SELECT ON db_client_hub.changes FROM ", "REVOKE USAGE ON SCHEMA db_client_hub FROM "}) {
    const auto revoked = HubTestServer::run_as(hub.owner(), revoke + hub.reader().user);
    ASSERT_TRUE(revoked.has_value()) << revoked.error();
    const auto refused = HubConnection::open(hub.reader(), hub.workspace(), false, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().reached);
    EXPECT_NE(refused.error().text.find("GRANT SELECT ON db_client_hub.changes TO " + hub.reader().user),
              std::string::npos) << refused.error().text;
  }
}

}  // namespace
}  // namespace db_client
