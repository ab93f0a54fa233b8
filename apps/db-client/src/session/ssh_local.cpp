// DbSession's memory of each profile's SSH tunnel on this machine, and the host key question.
#include <utility>

#include "session/db_session.h"

namespace db_client {

// The entry is made on first use, and its trusted fingerprint stays, so new credentials keep the
// host's trust.
void DbSession::remember_ssh(const ProfileId& profile_id, std::string key_file,
                             std::string secret) {
  SshLocal& local = ssh_local[profile_id];
  local.key_file = std::move(key_file);
  local.secret = std::move(secret);
}

void DbSession::fill_ssh_local(ConnectionProfile& profile) const {
  const auto local = ssh_local.find(profile.id);
  // Without a tunnel or a remembered entry, the profile is left as it is.
  if (!profile.ssh || local == ssh_local.end()) {
    return;
  }
  profile.ssh->key_file = local->second.key_file;
  profile.ssh->secret = local->second.secret;
  profile.ssh->trusted_fingerprint = local->second.trusted_fingerprint;
}

bool DbSession::trust_host_key() {
  const ConnectionProfile* profile = active();
  if (!host_key_question || profile == nullptr || profile->id != host_key_question->profile_id) {
    return false;
  }
  // Only this fingerprint is trusted; connect() picks it up through profile_to_connect's tunnel
  // fill-in.
  ssh_local[profile->id].trusted_fingerprint = host_key_question->key.fingerprint;
  connect();
  return true;
}

}  // namespace db_client
