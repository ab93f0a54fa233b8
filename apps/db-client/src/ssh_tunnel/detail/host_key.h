// The SSH server's key against the user's known_hosts, as OpenSSH's client checks it.
#pragma once

#include <libssh/libssh.h>

#include <expected>
#include <string>

#include "model/ssh_settings.h"
#include "ssh_tunnel/ssh_tunnel.h"

namespace db_client::ssh_detail {

// $HOME/.ssh, or empty when HOME is not set (libssh then asks the password database).
std::string user_ssh_directory();

// Known: nothing to do. Different from the known key (or of another type than the known
// one): refused with a warning and nothing to click past. Unknown: added to known_hosts
// when its fingerprint is settings.trusted_fingerprint, otherwise a failure carrying the
// question.
std::expected<void, TunnelFailure> check_host_key(ssh_session session,
                                                  const SshSettings& settings);

}  // namespace db_client::ssh_detail
