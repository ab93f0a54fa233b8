// The workspace shared through a team's PostgreSQL (hub_sharing.h): starting the link with
// the right password, merging what it brings each frame, pushing once the frame's edits are
// stored, and saying how the hub is doing in the status.
#include <chrono>
#include <utility>

#include "app/db_client_app.h"
#include "doc/records.h"
#include "framework/ui/host.h"

namespace db_client {

namespace {

// How long the first frame of a member joining with an empty workspace waits for the hub.
constexpr std::chrono::seconds kFirstPullPatience{5};

}  // namespace

std::function<void()> DbClientApp::window_waker(wexo_ui::NativeParent* parent) {
  auto* host = parent != nullptr ? dynamic_cast<wexo_ui::HostWidget*>(&parent->window()) : nullptr;
  if (host == nullptr) {
    return {};
  }
  return [host] { host->request_frame(); };
}

void DbClientApp::share_through_hub(const HubAddress& address, bool share) {
  ConnectionProfile server = new_profile("hub", Engine::Postgres);
  server.host = address.host;
  server.port = address.port;
  server.database = address.database;
  server.user = address.user;
  // The workspace's own profile for that server lends its TLS mode and its password.
  for (const ConnectionProfile& profile : read_connections(*document_)) {
    if (profile.engine == Engine::Postgres && profile.host == address.host &&
        profile.port == address.port && profile.database == address.database &&
        profile.user == address.user) {
      server.tls_mode = profile.tls_mode;
      server.tls_ca_file = profile.tls_ca_file;
      if (const auto password = session_.remembered_passwords.find(profile.id);
          password != session_.remembered_passwords.end()) {
        server.password = password->second;
      }
      break;
    }
  }
  hub_.start(address, std::move(server), share, [this] {
    if (wake_window_) {
      wake_window_();
    }
  });
  session_.status = StatusWorking{"Connecting to the hub at " + address.host + "…"};
}

std::expected<void, std::string> DbClientApp::share_workspace(const ProfileId& profile) {
  const ConnectionProfile* found = nullptr;
  for (const ConnectionProfile& candidate : session_.profiles) {
    if (candidate.id == profile) {
      found = &candidate;
    }
  }
  if (found == nullptr || found->engine != Engine::Postgres) {
    return std::unexpected(std::string("a workspace is shared through a PostgreSQL connection"));
  }
  const HubAddress address{found->user.empty() ? "postgres" : found->user,
                           found->host.empty() ? "localhost" : found->host,
                           found->port == 0 ? std::uint16_t{5432} : found->port,
                           found->database.empty() ? found->user : found->database,
                           ProfileId::random().to_string()};
  if (auto remembered = remember_hub(workspace_folder_, address); !remembered) {
    return std::unexpected(remembered.error());
  }
  share_through_hub(address, true);
  session_.status = StatusInformation{"Others join this workspace with " + join_text(address)};
  return {};
}

std::expected<void, std::string> DbClientApp::join_workspace(std::string_view text) {
  auto address = parse_join_text(text);
  if (!address) {
    session_.status = StatusError{address.error()};
    return std::unexpected(address.error());
  }
  if (auto remembered = remember_hub(workspace_folder_, *address); !remembered) {
    return std::unexpected(remembered.error());
  }
  share_through_hub(*address, false);
  return {};
}

void DbClientApp::fold_hub() {
  if (hub_to_join_) {
    const bool fresh = document_->history_size() == 0;
    share_through_hub(*std::exchange(hub_to_join_, std::nullopt), false);
    if (fresh) {
      hub_.await_first_pull(*document_, kFirstPullPatience);
    }
  }
  if (!hub_.active()) {
    return;
  }
  hub_.merge(*document_);
  if (const auto status = hub_.take_status_change()) {
    const HubAddress& address = *hub_.address();
    switch (status->state) {
      case HubStatus::State::Connecting:
        break;
      case HubStatus::State::Live:
        session_.status = StatusInformation{"Shared through " + address.host + "/" + address.database};
        break;
      case HubStatus::State::ReadOnly:
        session_.status = StatusInformation{status->text};
        break;
      case HubStatus::State::Unreachable:
        session_.status = StatusError{status->text};
        break;
      case HubStatus::State::Refused:
        session_.status = StatusError{"The hub refused this workspace: " + status->text};
        break;
    }
  }
  if (std::vector<std::string> problems = hub_.take_problems(); !problems.empty()) {
    workspace_damage(problems);
  }
}

void DbClientApp::workspace_saved() { hub_.push(*document_); }

}  // namespace db_client
