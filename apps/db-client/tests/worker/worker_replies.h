// Reading a worker's replies in tests against real servers, as the workspace would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include "model/connection_texts.h"
#include "worker/worker_handle.h"

namespace db_client::testing {

// Every reply of what was sent: `Reply` first, then `follow_ups` more (catalog steps).
template <typename Reply>
Reply first_reply(WorkerHandle& worker, std::size_t follow_ups = 0,
                  std::vector<WorkerReply>* rest = nullptr) {
  auto replies = worker.blocking_drain();
  EXPECT_EQ(replies.size(), 1u + follow_ups);
  if (replies.empty() || !std::holds_alternative<Reply>(replies[0])) {
    ADD_FAILURE() << "unexpected reply";
    return Reply{};
  }
  if (rest != nullptr) {
    rest->assign(std::make_move_iterator(replies.begin() + 1),
                 std::make_move_iterator(replies.end()));
  }
  return std::get<Reply>(std::move(replies[0]));
}

// Polls until a reply of type `Reply` has arrived; every reply polled is appended to `seen`.
template <typename Reply>
bool poll_until(WorkerHandle& worker, std::vector<WorkerReply>& seen) {
  for (int attempt = 0; attempt < 3000; ++attempt) {
    bool found = false;
    for (WorkerReply& reply : worker.poll_drain()) {
      found = found || std::holds_alternative<Reply>(reply);
      seen.push_back(std::move(reply));
    }
    if (found) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the reply never arrived";
  return false;
}

// Runs `sql` as query `query_id` and waits for its reply and every catalog step it brings;
// the steps go to `catalog_steps` when given.
inline SqlFinished run_on_worker(WorkerHandle& worker, const ProfileId& profile_id,
                                 std::uint64_t query_id, std::string sql,
                                 std::vector<WorkerReply>* catalog_steps = nullptr) {
  worker.send(ExecuteSql{std::move(sql), profile_id, query_id});
  std::vector<WorkerReply> replies = worker.blocking_drain();
  if (replies.empty() || !std::holds_alternative<SqlFinished>(replies[0])) {
    ADD_FAILURE() << "no SqlFinished";
    return SqlFinished{};
  }
  if (catalog_steps != nullptr) {
    catalog_steps->assign(std::make_move_iterator(replies.begin() + 1),
                          std::make_move_iterator(replies.end()));
  }
  return std::get<SqlFinished>(std::move(replies[0]));
}

// Opens `profile` and waits for its ConnectionOpened and the row counts it announces.
inline void open_on_worker(WorkerHandle& worker, const ConnectionProfile& profile) {
  worker.send(OpenConnection{profile});
  EXPECT_EQ(first_reply<ConnectionOpened>(worker, 1).profile_id, profile.id);
}

// Runs a statement on a connection the network has lost: it fails as a lost connection.
inline void expect_connection_lost(WorkerHandle& worker, const ProfileId& profile_id,
                                   std::uint64_t query_id) {
  const SqlFinished lost = run_on_worker(worker, profile_id, query_id, "SELECT 1");
  ASSERT_FALSE(lost.outcome.has_value());
  EXPECT_EQ(lost.outcome.error(), connection_lost_text(kServerClosedText));
  EXPECT_TRUE(lost.connection_lost);
}

// The structure among a statement's catalog steps, or nullptr.
inline const Catalog* reloaded_structure(const std::vector<WorkerReply>& steps) {
  for (const WorkerReply& step : steps) {
    const auto* loaded = std::get_if<CatalogLoaded>(&step);
    if (loaded != nullptr && loaded->stage == CatalogStage::Structure && loaded->catalog) {
      return &*loaded->catalog;
    }
  }
  return nullptr;
}

}  // namespace db_client::testing
