/*
 * Drives DbAction dispatch through an ActionHost whose registry has the db_client.action decoder
 * installed by register_db_action_decoder. Changes must reach the crdt document before dispatch
 * returns. Each dispatch leaves one report carrying the encoded payload, the Database context and
 * the document heads before and after, and each failure logs one warning line to stderr. Typed and
 * encoded payloads take the same decoder, and without the registration nothing is applied.
 */
#include "actions/db_dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "actions/payload.h"
#include "doc/records.h"

namespace db_client {
namespace {

using namespace db_action;

constexpr const char* kIdA = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The decoder is registered in the constructor body, so every test using the fixture starts with
// the db_client.action type known to registry_.
class DbDispatchTest : public testing::Test {
 protected:
  DbDispatchTest() { register_db_action_decoder(registry_); }

  // Declared before host_, so it is constructed first; host_ is built from it.
  wexo_actions::ActionRegistry registry_;
  wexo_actions::ActionHost host_{registry_};
  crdt::Document document_;
};

TEST_F(DbDispatchTest, AppliesBeforeReturningAndReportsTheDatabaseContext) {
  const DbAction add = AddConnection{kIdA, "Orders", "mysql", "h", 3306, "d", "u", "", "prefer", "", "", 0, "", ""};
  const auto dispatched = dispatch_db_action(host_, document_, add);
  ASSERT_TRUE(dispatched.has_value()) << dispatched.error().display();

  const auto profiles = read_connections(document_);
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].name, "Orders");

  // The dispatch is recorded once, and the report's payload equals what encode_db_action gives for
  // the same action.
  ASSERT_EQ(host_.reports().size(), 1u);
  const auto& report = host_.reports()[0];
  EXPECT_EQ(report.payload, encode_db_action(add));
  EXPECT_EQ(report.context,
            (wexo_actions::ActionContext{"org.wexo.Database", "Database", "Add connection"}));
  // Adding a connection changes the document, so its heads must move.
  EXPECT_NE(report.heads_before, report.heads_after);

  // Renaming to the stored name is dispatched and reported, but moves no heads.
  ASSERT_TRUE(dispatch_db_action(host_, document_, RenameConnection{kIdA, "Orders"}).has_value());
  ASSERT_EQ(host_.reports().size(), 2u);
  EXPECT_EQ(host_.reports()[1].heads_before, host_.reports()[1].heads_after);
}

TEST(DbActionContext, TitlesAreTheHumanizedVariantNames) {
  struct Case {
    DbAction action;
    const char* title;
  };
  const Case cases[] = {
      {AddConnection{}, "Add connection"},       {RemoveConnection{}, "Remove connection"},
      {RenameConnection{}, "Rename connection"}, {SaveQuery{}, "Save query"},
      {RemoveQuery{}, "Remove query"},
  };
  for (const Case& item : cases) {
    const auto context = db_action_context(item.action);
    EXPECT_EQ(context.title, item.title);
    EXPECT_EQ(context.resource_type, "org.wexo.Database");
    EXPECT_EQ(context.resource_label, "Database");
  }
}

// A RemoveQuery object without its id fails in the decoder. The host returns a Decode error naming
// the payload type and the reader's message, and writes one warning line. The document root is
// left with no keys.
TEST_F(DbDispatchTest, UndecodablePayloadsAreRefusedWithTheReadersMessage) {
  testing::internal::CaptureStderr();
  const auto outcome =
      host_.dispatch_encoded(document_, {"db_client.action", R"({"RemoveQuery":{}})"}, {});
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), (wexo_actions::ActionError{wexo_actions::ActionError::Kind::Decode,
                                                        "db_client.action", "missing field `id`"}));
  EXPECT_EQ(log,
            "warning: action dispatch failed: failed to decode db_client.action payload: missing "
            "field `id`\n");
  EXPECT_TRUE(document_.keys(crdt::Document::root()).value().empty());
}

TEST_F(DbDispatchTest, EncodedPayloadsTakeTheSameRoad) {
  const std::string json =
      R"({"SaveQuery":["0f8fad5b-d9cb-469f-a165-70867728950e","q","SELECT 1"]})";
  // The array form of SaveQuery goes through the registered decoder and is applied as a typed
  // dispatch would be. read_saved_queries then finds one query whose id parses from the same text.
  ASSERT_TRUE(host_.dispatch_encoded(document_, {"db_client.action", json}, {}).has_value());
  const std::vector<SavedQuery> expected = {{*ProfileId::parse(kIdA), "q", "SELECT 1"}};
  EXPECT_EQ(read_saved_queries(document_), expected);
}

TEST(DbDispatch, WithoutTheDecoderNothingIsApplied) {
  wexo_actions::ActionRegistry registry;
  wexo_actions::ActionHost host(registry);
  crdt::Document document;
  testing::internal::CaptureStderr();
  // The fresh registry has no decoder, so the host refuses the payload as UnknownType and nothing
  // is applied. The warning line repeats the error's display text.
  const auto outcome = dispatch_db_action(host, document, RemoveQuery{kIdA});
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().kind, wexo_actions::ActionError::Kind::UnknownType);
  EXPECT_EQ(log, "warning: action dispatch failed: " + outcome.error().display() + "\n");
}

}  // namespace
}  // namespace db_client
