/*
 * Runs one HubLink for a workspace and ties it to the Qt event loop: start replaces any earlier
 * link and sets a QSocketNotifier on the link's wake descriptor, which calls the window's
 * callback. Before start, merge, push and the take_ functions return nothing or do nothing, so
 * callers need not check active first. take_status_change reports a status only when it differs
 * from the last one it returned. The free functions read and write the workspace's hub.join file.
 */
#include "app/hub_sharing.h"

#include <poll.h>

#include <fstream>
#include <utility>

namespace db_client {

void HubSharing::start(const HubAddress& address, ConnectionProfile server, bool share,
                       std::function<void()> wake) {
  // The notifier goes first because it watches the old link's descriptor.
  notifier_.reset();
  link_.reset();
  address_ = address;
  link_ = std::make_unique<HubLink>(std::move(server), address.workspace, share);
  notifier_ = std::make_unique<QSocketNotifier>(link_->wake_descriptor(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, std::move(wake));
}

std::size_t HubSharing::merge(crdt::Document& document) {
  return link_ ? link_->merge(document) : 0;
}

// Each pass waits up to 50 ms for the wake descriptor and then merges whether or not it fired. It
// stops when the link is caught up, the hub is unreachable or refuses, or the limit passes; a zero
// limit merges nothing.
void HubSharing::await_first_pull(crdt::Document& document, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (link_ && !link_->caught_up() && std::chrono::steady_clock::now() < end) {
    pollfd wake{link_->wake_descriptor(), POLLIN, 0};
    ::poll(&wake, 1, 50);
    link_->merge(document);
    const HubStatus::State state = link_->status().state;
    if (state == HubStatus::State::Unreachable || state == HubStatus::State::Refused) {
      return;
    }
  }
}

void HubSharing::push(crdt::Document& document) {
  if (link_) {
    link_->push(document);
  }
}

// The first call after construction always returns the status, since nothing has been shown yet.
std::optional<HubStatus> HubSharing::take_status_change() {
  if (!link_) {
    return std::nullopt;
  }
  HubStatus status = link_->status();
  if (shown_ == status) {
    return std::nullopt;
  }
  shown_ = status;
  return status;
}

std::vector<std::string> HubSharing::take_problems() {
  return link_ ? link_->take_problems() : std::vector<std::string>{};
}

// Only the first line counts; a missing file or an unparseable line both give none.
std::optional<HubAddress> remembered_hub(const std::filesystem::path& folder) {
  std::ifstream file(folder / kHubFileName);
  std::string line;
  if (!std::getline(file, line)) {
    return std::nullopt;
  }
  auto parsed = parse_join_text(line);
  return parsed ? std::optional(std::move(*parsed)) : std::nullopt;
}

std::expected<void, std::string> remember_hub(const std::filesystem::path& folder,
                                              const HubAddress& address) {
  const std::filesystem::path beside = folder / (std::string(kHubFileName) + ".new");
  {
    std::ofstream file(beside, std::ios::trunc);
    file << join_text(address) << '\n';
    if (!file.flush()) {
      return std::unexpected("cannot write " + beside.string());
    }
  }
  std::error_code error;
  std::filesystem::rename(beside, folder / kHubFileName, error);
  if (error) {
    return std::unexpected("cannot write " + (folder / kHubFileName).string() + ": " + error.message());
  }
  return {};
}

}  // namespace db_client
