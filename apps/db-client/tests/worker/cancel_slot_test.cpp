// The CancelSlot decides between a cancel and the end of a statement: only the registered
// query can be cancelled, only once, and never after the worker cleared it.
#include "worker/cancel_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "worker/detail/cancel_senders.h"

namespace db_client {
namespace {

// The slot is observed through a real SQLite connection: a fired handle makes the run it
// was taken for fail with "interrupted".
class CancelSlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = SqliteConnection::open(sample_profile());
    ASSERT_TRUE(opened) << opened.error();
    connection_.emplace(std::move(*opened));
  }

  void register_query(std::uint64_t query_id) {
    slot_.register_target({EngineCancelHandle(connection_->cancel_handle()), profile_, query_id});
  }

  bool next_run_interrupted() {
    auto result = connection_->run("SELECT count(*) FROM tracks");
    return !result && result.error() == "interrupted";
  }

  ProfileId profile_ = ProfileId::random();
  CancelSlot slot_;
  std::optional<SqliteConnection> connection_;
};

TEST_F(CancelSlotTest, CancelsOnlyTheRegisteredQueryAndOnlyOnce) {
  register_query(7);
  EXPECT_FALSE(slot_.cancel(profile_, 8));
  EXPECT_FALSE(slot_.cancel(ProfileId::random(), 7));
  EXPECT_TRUE(slot_.cancel(profile_, 7));
  EXPECT_FALSE(slot_.cancel(profile_, 7));
  EXPECT_TRUE(next_run_interrupted());
}

TEST_F(CancelSlotTest, NothingToCancelAfterTheWorkerCleared) {
  register_query(3);
  slot_.clear(profile_, 3);
  EXPECT_FALSE(slot_.cancel(profile_, 3));
  EXPECT_FALSE(next_run_interrupted());
}

TEST_F(CancelSlotTest, ClearLeavesAnotherQuerysTarget) {
  register_query(4);
  slot_.clear(profile_, 5);
  EXPECT_TRUE(slot_.cancel(profile_, 4));
}

TEST_F(CancelSlotTest, RegisteringReplacesTheEarlierTarget) {
  register_query(1);
  register_query(2);
  EXPECT_FALSE(slot_.cancel(profile_, 1));
  EXPECT_TRUE(slot_.cancel(profile_, 2));
}

// A server's cancel is sent from its own thread; the senders are joined before they are gone,
// so no send still runs inside a client library while the process exits.
TEST(CancelSendersTest, DestroyingWaitsForEverySendStillRunning) {
  std::atomic<int> finished = 0;
  {
    detail::CancelSenders senders;
    for (int send = 0; send < 3; ++send) {
      senders.start([&finished] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ++finished;
      });
    }
    EXPECT_LT(finished.load(), 3) << "start() waited for the send";
  }
  EXPECT_EQ(finished.load(), 3);
}

}  // namespace
}  // namespace db_client
