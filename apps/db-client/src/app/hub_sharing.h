// The workspace shared through a hub (hub/hub_link.h), as the window runs it: the link's
// thread wakes the window when it brought something; the frame merges it; once the frame's
// edits are written to the workspace folder they are pushed. Where the hub is lives beside
// the workspace's files, in "hub.join" (its join text: no password), so the next start of
// this workspace shares it again.
#pragma once

#include <QSocketNotifier>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/crdt/document.h"
#include "hub/hub_link.h"
#include "hub/join_text.h"
#include "model/connection_profile.h"

namespace db_client {

inline constexpr const char* kHubFileName = "hub.join";

class HubSharing {
 public:
  // Keeps the document in step with the hub of `address` from now on, connecting as
  // `server` (its password included); `share` records the workspace on the hub. `wake` is
  // called on the UI thread whenever the link brought something.
  void start(const HubAddress& address, ConnectionProfile server, bool share,
             std::function<void()> wake);
  bool active() const { return link_ != nullptr; }
  const std::optional<HubAddress>& address() const { return address_; }

  // Applies what the hub brought (frame sync); answers how many changes were new.
  std::size_t merge(crdt::Document& document);
  // Merges until the first pull is applied, the hub is found unreachable or refuses, or
  // `limit` passes: a member joining with an empty document takes the team's editor text
  // instead of making one of its own that would compete with it.
  void await_first_pull(crdt::Document& document, std::chrono::milliseconds limit);
  // Hands the hub the stored changes it lacks (after the frame's save).
  void push(crdt::Document& document);
  // The status to show when it changed since the last call: none when it did not.
  std::optional<HubStatus> take_status_change();
  std::vector<std::string> take_problems();

 private:
  std::optional<HubAddress> address_;
  std::unique_ptr<HubLink> link_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::optional<HubStatus> shown_;
};

// The join text remembered in `folder`, or none.
std::optional<HubAddress> remembered_hub(const std::filesystem::path& folder);
// Remembers `address` in `folder` (written beside and renamed over).
std::expected<void, std::string> remember_hub(const std::filesystem::path& folder,
                                              const HubAddress& address);

}  // namespace db_client
