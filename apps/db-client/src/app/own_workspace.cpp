// The plain start's workspace: the folder's own document beside the installation's built-in
// sample, which is listed first but never written to the shared document, and the
// connection that was active when the program last closed there, selected again.
#include <iterator>
#include <utility>

#include "app/db_client_app.h"
#include "doc/editor_text.h"
#include "doc/records.h"

namespace db_client {

void DbClientApp::list_installation_sample(std::optional<LastConnectionMemory> memory) {
  ConnectionProfile sample = sample_profile();
  sample.connected = false;
  installation_sample_ = std::move(sample);
  if (memory) {
    ssh_key_files_ = SshKeyFiles::open(memory->state_folder());
  }
  last_connection_ = std::move(memory);
}

std::vector<ConnectionProfile> DbClientApp::listed_profiles() const {
  std::vector<ConnectionProfile> profiles;
  if (installation_sample_) {
    profiles.push_back(*installation_sample_);
  }
  std::ranges::move(read_connections(*document_), std::back_inserter(profiles));
  return profiles;
}

bool DbClientApp::open_last_connection() {
  follow_document();
  const std::optional<std::string> remembered =
      last_connection_ ? last_connection_->recall() : std::nullopt;
  remembered_connection_ = remembered.value_or(std::string());
  if (remembered && *remembered != kSampleConnectionKey) {
    for (std::size_t index = 0; index < session_.profiles.size(); ++index) {
      const ConnectionProfile& profile = session_.profiles[index];
      if (profile.is_sample || profile.id.to_string() != *remembered) {
        continue;
      }
      // A file needs no password; a server's comes from the keyring or is asked for once.
      // Either answer is folded by a later frame: neither a file on a slow share nor a
      // keyring that hangs may hold the window.
      connect_profile(index);
      return false;
    }
  }
  const bool only_the_sample = session_.profiles.size() == 1;
  if (remembered != kSampleConnectionKey && !only_the_sample) {
    return false;
  }
  // The sample database is in memory and answers at once, so the first frame shows its data.
  session_.active_profile = 0;
  session_.connect();
  drain_worker_blocking();
  run_sql(std::string(kSampleQuery));
  drain_worker_blocking();
  return true;
}

void DbClientApp::remember_active_connection() {
  const ConnectionProfile* active = session_.active();
  if (!last_connection_ || active == nullptr) {
    return;
  }
  std::string connection =
      active->is_sample ? std::string(kSampleConnectionKey) : active->id.to_string();
  if (connection == remembered_connection_) {
    return;
  }
  // A state folder that cannot be written costs only the next start's selection; nothing in
  // this window depends on it, so the failure is not shown.
  static_cast<void>(last_connection_->remember(connection));
  remembered_connection_ = std::move(connection);
}

}  // namespace db_client
