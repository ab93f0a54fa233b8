// The SSH tunnel's secrets between runs: the key file path in the installation's own state
// (a path on this machine, never in the shared document) and the key's passphrase or the
// SSH password in the system keyring under an entry of its own, read before the database
// password when a connect needs it. Neither reaches the workspace folder, a log or a status.
#include <utility>

#include "app/db_client_app.h"
#include "app/keyring_patience.h"

namespace db_client {

namespace {

bool has_ssh_secret(const ConnectionProfile& profile) {
  return profile.ssh && profile.ssh->auth != SshAuth::Agent;
}

}  // namespace

bool DbClientApp::look_up_ssh_secret(const ConnectionProfile& profile) {
  if (!profile.ssh) {
    return false;
  }
  SshLocal& local = session_.ssh_local[profile.id];
  if (local.key_file.empty() && profile.ssh->auth == SshAuth::KeyFile && ssh_key_files_) {
    local.key_file = ssh_key_files_->recall(profile.id).value_or(std::string());
  }
  if (!has_ssh_secret(profile) || !local.secret.empty() ||
      ssh_secret_looked_up_.contains(profile.id) ||
      keyring_->availability().state == KeyringState::Unavailable) {
    return false;
  }
  session_.drop_connection();
  keyring_->read(profile.id, SecretKind::SshSecret);
  keyring_lookup_ = KeyringLookup{profile.id, Clock::now() + kKeyringPatience, SecretKind::SshSecret};
  session_.status =
      StatusWorking{"Reading the SSH secret of " + profile.name + " from the system keyring…"};
  return true;
}

void DbClientApp::fold_ssh_secret(KeyringRead read) {
  keyring_lookup_.reset();
  ssh_secret_looked_up_.insert(read.profile);
  if (read.password && *read.password) {
    ssh_in_keyring_.insert(read.profile);
    session_.ssh_local[read.profile].secret = std::move(**read.password);
  } else if (read.password) {
    ssh_in_keyring_.erase(read.profile);
  }
  const ConnectionProfile* active = session_.active();
  if (active != nullptr && active->id == read.profile) {
    connect_profile(session_.active_profile);
  }
}

void DbClientApp::keep_ssh_choices(const ConnectionProfile& profile, bool remember) {
  if (!profile.ssh) {
    return;
  }
  if (ssh_key_files_) {
    // A state folder that cannot be written costs only retyping the path after a restart.
    static_cast<void>(ssh_key_files_->remember(
        profile.id, profile.ssh->auth == SshAuth::KeyFile ? profile.ssh->key_file : ""));
  }
  if (remember && has_ssh_secret(profile)) {
    keyring_->store(profile.id, profile.ssh->secret, SecretKind::SshSecret);
    ssh_in_keyring_.insert(profile.id);
  } else if (ssh_in_keyring_.erase(profile.id) > 0) {
    keyring_->erase(profile.id, SecretKind::SshSecret);
  }
  ssh_secret_looked_up_.insert(profile.id);
}

void DbClientApp::forget_ssh(const ProfileId& profile) {
  session_.ssh_local.erase(profile);
  ssh_in_keyring_.erase(profile);
  ssh_secret_looked_up_.erase(profile);
  keyring_->erase(profile, SecretKind::SshSecret);
  if (ssh_key_files_) {
    static_cast<void>(ssh_key_files_->remember(profile, ""));
  }
}

}  // namespace db_client
