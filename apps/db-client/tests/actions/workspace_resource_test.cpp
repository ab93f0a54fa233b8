/*
 * Checks the "database" workspace resource: which actions it lists for a given connection state
 * and editor text, and what payloads those actions encode. Actions are encoded with test arguments
 * and decoded back, so the name trimming, the default name, the fresh id per save, the refusal
 * without a connection and the join text are checked on the decoded values. The last test goes
 * through refresh_action_resources with a ResourceWorkspace and reads the resulting command search
 * catalog, so it needs a refresh after each change to the document.
 */
#include "actions/workspace_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/payload.h"
#include "doc/editor_text.h"
#include "resource_workspace.h"

namespace db_client {
namespace {

// The active connection id used throughout; the same text must come back verbatim inside the
// encoded RunQuery JSON.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Keeps the actions' order, so comparing against a vector checks both which actions exist and
// where each sits.
std::vector<std::string> action_names(const ActionResource& resource) {
  std::vector<std::string> names;
  for (const wexo_actions::ActionSpec& action : resource.actions) {
    names.push_back(action.name);
  }
  return names;
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void. std::get throws if the decoded action is some other alternative, which also fails the
// test.
db_action::SaveQuery saved_by(const wexo_actions::ActionSpec& save, const char* name) {
  wexo_actions::ActionArgs args;
  args.with_text("name", name);
  const auto payload = save.encode(args);
  EXPECT_TRUE(payload.has_value());
  EXPECT_EQ(payload->type_name, kDbActionType);
  const auto action = decode_db_action(payload->json);
  EXPECT_TRUE(action.has_value());
  return std::get<db_action::SaveQuery>(*action);
}

TEST(WorkspaceResource, SavesTheEditorTextUnderTheGivenNameWithAFreshId) {
  const ActionResource resource =
      workspace_resource({.active_id = kId, .connected = true, .editor_text = "SELECT 42"});
  EXPECT_EQ(resource.id, "database");
  EXPECT_EQ(resource.kind, "database.workspace");
  ASSERT_EQ(action_names(resource),
            (std::vector<std::string>{"query", "save_query", "join_workspace"}));
  // Index 1 is the save action because the name list above was asserted in order.
  const wexo_actions::ActionSpec& save = resource.actions[1];
  EXPECT_EQ(save.label, "Save current query");
  EXPECT_FALSE(save.destructive);
  ASSERT_TRUE(save.parameter.has_value());
  EXPECT_EQ(save.parameter->label, "Query name");
  EXPECT_EQ(save.parameter->initial_text, "Saved query");

  // The surrounding spaces are trimmed from the name, while the SQL comes from the editor text
  // given when the resource was built, not from the arguments.
  const db_action::SaveQuery first = saved_by(save, "  Answer  ");
  EXPECT_EQ(first.name, "Answer");
  EXPECT_EQ(first.sql, "SELECT 42");
  EXPECT_TRUE(ProfileId::parse(first.id).has_value());
  // Whitespace alone counts as blank, so the name falls back to the parameter's initial text.
  const db_action::SaveQuery blank = saved_by(save, " \t");
  EXPECT_EQ(blank.name, "Saved query") << "a blank name falls back to the default";
  // Two encodes of the same action give different ids, so the id is made at each encode, not once
  // per resource.
  EXPECT_NE(blank.id, first.id) << "every save is a new saved query";
}

// With no connection and an empty editor, save_query is left out but Run SQL stays listed at index
// 0 and refuses at encode time with a message instead.
TEST(WorkspaceResource, RunSqlNeedsAConnectionAndSaveNeedsText) {
  const ActionResource empty =
      workspace_resource({.active_id = kId, .connected = false, .editor_text = ""});
  ASSERT_EQ(action_names(empty), (std::vector<std::string>{"query", "join_workspace"}));
  const wexo_actions::ActionSpec& run = empty.actions[0];
  EXPECT_EQ(run.label, "Run SQL");
  EXPECT_TRUE(run.destructive) << "the SQL is only known once typed";
  const auto refused = run.encode_text("SELECT 1");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Open a saved connection before running SQL");

  const ActionResource connected =
      workspace_resource({.active_id = kId, .connected = true, .editor_text = ""});
  const auto payload = connected.actions[0].encode_text("SELECT 1");
  ASSERT_TRUE(payload.has_value());
  // The JSON carries the active id as connection_id and the typed text as sql, with nothing else.
  EXPECT_EQ(payload->json, std::string(R"({"RunQuery":{"connection_id":")") + kId +
                               R"(","sql":"SELECT 1"}})");
}

// Join is offered even with no active id; it is taken from the back since the list's length
// depends on the connection and editor state.
TEST(WorkspaceResource, JoiningAsksForTheJoinText) {
  const ActionResource resource =
      workspace_resource({.active_id = "", .connected = false, .editor_text = ""});
  const wexo_actions::ActionSpec& join = resource.actions.back();
  EXPECT_EQ(join.label, "Join a shared workspace…");
  ASSERT_TRUE(join.parameter.has_value());
  const auto payload = join.encode_text("postgresql://ana@db/team?workspace=x");
  ASSERT_TRUE(payload.has_value());
  // The join payload decodes as a db operation, not a db action, and its text comes through
  // unchanged.
  const auto operation = decode_db_operation(payload->json);
  ASSERT_TRUE(operation.has_value());
  EXPECT_EQ(std::get<db_operation::JoinWorkspace>(*operation).join_text,
            "postgresql://ana@db/team?workspace=x");
}

// The command search finds "Save current query" exactly while the editor holds text.
TEST(WorkspaceResource, SearchFindsSavingWhileTheEditorHoldsText) {
  testing_support::ResourceWorkspace workspace;
  ActionResourceState state;
  // Captures the state by reference so each call reads the catalog of the latest refresh; only
  // results keyed "database" are kept, each as "action_name title".
  const auto save_results = [&state] {
    std::vector<std::string> actions;
    for (const wexo_ui::SearchResult& result :
         state.search_catalog().query_page("save", std::nullopt, 10).results) {
      if (result.key == "database") {
        actions.push_back(result.action_address()->action_name + " " + result.entry.title);
      }
    }
    return actions;
  };
  // The workspace starts with an empty document, so the editor holds no text and save_query is not
  // in the catalog.
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  EXPECT_TRUE(save_results().empty());

  write_editor_text(workspace.document, "SELECT 1");
  // The catalog reflects only the last refresh, so the written text shows up in search only after
  // refreshing again.
  ASSERT_TRUE(refresh_action_resources(state, workspace.input()).has_value());
  EXPECT_EQ(save_results(), std::vector<std::string>{"save_query Save current query"});
}

}  // namespace
}  // namespace db_client
