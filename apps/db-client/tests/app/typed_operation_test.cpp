// The typed operation "db_client.operation": immediate and background completion, the
// single pending operation, cancel, and failures reported from the status.
#include <gtest/gtest.h>

#include "actions/payload.h"
#include "app_harness.h"

namespace db_client {
namespace {

namespace op = db_operation;
using wexo_actions::Completion;

// Every byte of the id is `seed`. Different small seeds give different ids, and the same seed
// gives the same bytes, so a later poll with invocation(n) refers to the operation begun with
// invocation(n).
wexo_actions::InvocationId invocation(std::uint8_t seed) {
  wexo_actions::InvocationId id;
  id.bytes.fill(seed);
  return id;
}

// Polls until the operation is no longer in progress.
wexo_actions::OperationPoll poll_to_end(testing::Harness& workspace,
                                        const wexo_actions::InvocationId& id) {
  // The loop has no bound, so a caller must expect its operation to end. The second argument false
  // polls without asking for a cancel, unlike CancelThroughThePoll's true. The 5 ms sleep lets the
  // background work advance between polls.
  for (;;) {
    wexo_actions::OperationPoll answer = workspace.app().poll_typed_operation(id, false);
    if (!std::holds_alternative<wexo_actions::OperationInProgress>(answer)) {
      return answer;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Only the user's own statements, connects and page loads make the workspace busy: the
// catalog's later steps (or any other request the user did not make) never refuse an operation.
TEST(TypedOperationTest, WorkOfTheWorkersOwnNeverRefusesAnOperation) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  const std::string sample = workspace->active_id();
  app.run_sql("CREATE TABLE scratch (x INTEGER)");
  // Runs frames until the CREATE TABLE's running_query flag clears, so busy() is known to be false
  // before the worker gets its own request.
  while (workspace->session().running_query) {
    workspace->one_frame();
  }
  EXPECT_FALSE(workspace->session().busy());
  // Sends a page request straight to the worker rather than through a user command. outstanding()
  // > 0 then proves the worker has work while busy() still reports false.
  workspace->session().worker.send(
      FetchTablePage{{"main", "tracks"}, workspace->session().active()->id, 1, 0});
  ASSERT_GT(workspace->session().worker.outstanding(), 0u);
  EXPECT_FALSE(workspace->session().busy());
  // Completion::Background answers OperationInProgress at once. The operation's own statement is
  // what turns busy() on.
  const auto begun = app.begin_typed_operation(
      invocation(1), encode_db_operation(op::RunQuery{sample, "SELECT 1"}), Completion::Background);
  ASSERT_TRUE(std::holds_alternative<wexo_actions::OperationInProgress>(begun));
  EXPECT_TRUE(workspace->session().busy()) << "the user's statement is";
  EXPECT_TRUE(std::holds_alternative<wexo_actions::OperationDone>(poll_to_end(*workspace, invocation(1))));
}

TEST(TypedOperationTest, BeginPollAndTheOnePendingOperation) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  const std::string sample = workspace->active_id();

  // Only the "db_client.operation" type is taken up. Any other type answers OperationNotHandled
  // rather than a failure.
  EXPECT_TRUE(std::holds_alternative<wexo_actions::OperationNotHandled>(
      app.begin_typed_operation(invocation(1), {"other.type", "{}"}, Completion::Background)));

  // The type is right but "{" cannot be decoded, so begin fails at once instead of going pending.
  const auto undecodable =
      app.begin_typed_operation(invocation(1), {"db_client.operation", "{"}, Completion::Background);
  ASSERT_TRUE(std::holds_alternative<wexo_actions::OperationFailed>(undecodable));

  const auto browse = app.begin_typed_operation(
      invocation(2), encode_db_operation(op::BrowseTable{sample, "main", "tracks"}),
      Completion::Background);
  ASSERT_TRUE(std::holds_alternative<wexo_actions::OperationInProgress>(browse));
  // A BrowseTable goes pending with kind 1, and the OperationDone it ends with carries the same
  // kind.
  EXPECT_EQ(app.pending_typed_operation()->kind, 1);

  // Only one operation can be pending. A second begin fails immediately, and its id is never
  // recorded, so polling invocation(3) answers OperationForeign rather than a state of its own.
  const auto second = app.begin_typed_operation(
      invocation(3), encode_db_operation(op::RunQuery{sample, "SELECT 1"}), Completion::Background);
  ASSERT_TRUE(std::holds_alternative<wexo_actions::OperationFailed>(second));
  EXPECT_EQ(std::get<wexo_actions::OperationFailed>(second).message,
            "another database operation is already running");
  EXPECT_TRUE(std::holds_alternative<wexo_actions::OperationForeign>(
      app.poll_typed_operation(invocation(3), false)));

  // Ending the browse clears the pending slot and leaves its table page in the session.
  const auto ended = poll_to_end(*workspace, invocation(2));
  ASSERT_TRUE(std::holds_alternative<wexo_actions::OperationDone>(ended));
  EXPECT_EQ(std::get<wexo_actions::OperationDone>(ended).kind, 1);
  EXPECT_FALSE(app.pending_typed_operation().has_value());
  EXPECT_TRUE(workspace->session().table_page.has_value());

  // A bad statement still begins as InProgress because the error only appears when the worker runs
  // it. The Failed answer then copies its message from the session's StatusError text.
  const auto failing = app.begin_typed_operation(
      invocation(4), encode_db_operation(op::RunQuery{sample, "SELECT * FROM nope"}),
      Completion::Background);
  ASSERT_TRUE(std::holds_alternative<wexo_actions::OperationInProgress>(failing));
  const auto failed = poll_to_end(*workspace, invocation(4));
  ASSERT_TRUE(std::holds_alternative<wexo_actions::OperationFailed>(failed));
  EXPECT_EQ(std::get<wexo_actions::OperationFailed>(failed).code, "db_client.operation_failed");
  EXPECT_EQ(std::get<wexo_actions::OperationFailed>(failed).message,
            std::get<StatusError>(workspace->session().status).text);

  // The same failure again is this operation's own, though the status already showed it.
  const auto again = app.begin_typed_operation(
      invocation(6), encode_db_operation(op::RunQuery{sample, "SELECT * FROM nope"}),
      Completion::Background);
  // The status text is identical to the previous failure's, yet this operation is still reported
  // as failed.
  ASSERT_TRUE(std::holds_alternative<wexo_actions::OperationInProgress>(again));
  EXPECT_TRUE(std::holds_alternative<wexo_actions::OperationFailed>(poll_to_end(*workspace, invocation(6))));
  // An earlier failure is not a later operation's.
  const auto browse_after = app.begin_typed_operation(
      invocation(7), encode_db_operation(op::BrowseTable{sample, "main", "albums"}),
      Completion::Background);
  // The StatusError from invocation(6) is still in the session, but the browse ends Done.
  ASSERT_TRUE(std::holds_alternative<wexo_actions::OperationInProgress>(browse_after));
  EXPECT_TRUE(std::holds_alternative<wexo_actions::OperationDone>(poll_to_end(*workspace, invocation(7))));

  // Completion::Immediate answers inside begin itself. Result 999 is not the current one, so the
  // answer is Failed and nothing is left pending.
  const auto immediate = app.begin_typed_operation(
      invocation(5), encode_db_operation(op::ShowResult{sample, 999}), Completion::Immediate);
  ASSERT_TRUE(std::holds_alternative<wexo_actions::OperationFailed>(immediate));
  EXPECT_EQ(std::get<wexo_actions::OperationFailed>(immediate).message,
            "the query result is no longer current");
  EXPECT_FALSE(app.pending_typed_operation().has_value());
}

TEST(TypedOperationTest, CancelThroughThePoll) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  const std::string sample = workspace->active_id();

  ASSERT_TRUE(std::holds_alternative<wexo_actions::OperationInProgress>(app.begin_typed_operation(
      invocation(7), encode_db_operation(op::RunQuery{sample, testing::kLongQuery}),
      Completion::Background)));
  // Lets the worker pick up the long query, so the cancel below meets a statement that is actually
  // running.
  testing::let_worker_start();
  // Polling with true asks for a cancel and answers OperationCancelled at once. The session status
  // only shows "interrupted" after the following pump.
  const auto cancelled = app.poll_typed_operation(invocation(7), true);
  ASSERT_TRUE(std::holds_alternative<wexo_actions::OperationCancelled>(cancelled));
  EXPECT_EQ(std::get<wexo_actions::OperationCancelled>(cancelled).message,
            "Cancellation requested for this query");
  workspace->pump();
  EXPECT_EQ(workspace->session().status, Status{StatusInformation{"Query stopped: interrupted"}});

  ASSERT_TRUE(std::holds_alternative<wexo_actions::OperationInProgress>(app.begin_typed_operation(
      invocation(8), encode_db_operation(op::RunQuery{sample, "SELECT 1"}), Completion::Background)));
  testing::let_worker_start();
  // SELECT 1 has already completed when the cancel is asked for. The cancel fails with
  // db_client.cancel_not_active, but the operation stays pending and still ends Done.
  const auto too_late = app.poll_typed_operation(invocation(8), true);
  ASSERT_TRUE(std::holds_alternative<wexo_actions::OperationFailed>(too_late));
  EXPECT_EQ(std::get<wexo_actions::OperationFailed>(too_late).code, "db_client.cancel_not_active");
  EXPECT_EQ(std::get<wexo_actions::OperationFailed>(too_late).message,
            "The requested query already completed; no newer query was cancelled");
  EXPECT_TRUE(app.pending_typed_operation().has_value()) << "the operation stays pending";
  EXPECT_TRUE(std::holds_alternative<wexo_actions::OperationDone>(poll_to_end(*workspace, invocation(8))));
}

TEST(TypedOperationTest, PublishedSpecsFollowTheWorkspace) {
  auto workspace = testing::sample_workspace();
  std::vector<wexo_actions::OperationSpec> specs = workspace->app().typed_operation_specs();
  // The sample workspace publishes exactly two specs, in this order. "query" is marked destructive
  // yet available.
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[0].name, "query");
  EXPECT_EQ(specs[0].title, "Run SQL");
  EXPECT_TRUE(specs[0].destructive);
  EXPECT_FALSE(specs[0].unavailable.has_value());
  EXPECT_EQ(specs[1].name, "save_query");
  EXPECT_EQ(specs[1].parameter->label, "Query name");
  EXPECT_EQ(specs[1].parameter->initial_text, "Saved query");

  auto empty = testing::empty_workspace();
  specs = empty->app().typed_operation_specs();
  // An empty workspace publishes only "query". It carries an unavailable reason with code and
  // message instead of being left out.
  ASSERT_EQ(specs.size(), 1u) << "no save_query while the editor is empty";
  ASSERT_TRUE(specs[0].unavailable.has_value());
  EXPECT_EQ(specs[0].unavailable->reason_code, "not_connected");
  EXPECT_EQ(specs[0].unavailable->message, "Open a saved connection before running SQL");
}

}  // namespace
}  // namespace db_client
