// Driving the worker through an SSH tunnel in the tunnel tests, as the workspace would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "model/connection_profile.h"
#include "worker/worker_handle.h"

namespace db_client::testing {

inline ConnectionProfile through_ssh(ConnectionProfile profile, const SshSettings& settings) {
  profile.ssh = settings;
  return profile;
}

// The first reply to what was sent, waiting at most `limit`; nullopt when none came.
inline std::optional<WorkerReply> reply_within(WorkerHandle& worker, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    std::vector<WorkerReply> replies = worker.poll_drain();
    if (!replies.empty()) {
      return std::move(replies.front());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// Waits until `running` says the statement of query `query_id` runs on the server, cancels
// it, and answers its reply.
inline SqlFinished cancel_once_running(WorkerHandle& worker, const ProfileId& profile_id,
                                       std::uint64_t query_id,
                                       const std::function<bool()>& running) {
  bool seen = false;
  for (int attempt = 0; attempt < 1000 && !seen; ++attempt) {
    seen = running();
    if (!seen) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_TRUE(seen) << "the statement never ran on the server";
  EXPECT_TRUE(worker.cancel(profile_id, query_id));
  auto reply = reply_within(worker, std::chrono::seconds(20));
  if (!reply || !std::holds_alternative<SqlFinished>(*reply)) {
    ADD_FAILURE() << "the cancelled statement was not answered";
    return SqlFinished{};
  }
  return std::get<SqlFinished>(std::move(*reply));
}

}  // namespace db_client::testing
