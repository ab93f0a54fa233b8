/*
 * Checks the SSH server's host key during login. server_fingerprint turns the key the server sent
 * into an OpenSSH-style "SHA256:" fingerprint, and check_host_key asks libssh how that key
 * compares with known_hosts. A matching key passes. A changed key, or a key of another type, is
 * refused with a warning. An unknown key is written to known_hosts only when the caller passed
 * that same fingerprint back as trusted_fingerprint. Otherwise the attempt fails with an
 * UnknownHostKey question, and a retry made after the user agrees succeeds.
 */
#include "ssh_tunnel/detail/host_key.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "model/connection_texts.h"

namespace db_client::ssh_detail {
namespace {

// Deleter that frees the key from ssh_get_server_publickey on every return path of
// server_fingerprint.
struct KeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};

// "SHA256:" and the unpadded base64 of the key's SHA-256, as ssh-keygen -l prints it.
std::expected<std::string, std::string> server_fingerprint(ssh_session session) {
  ssh_key raw_key = nullptr;
  if (ssh_get_server_publickey(session, &raw_key) != SSH_OK) {
    return std::unexpected(std::string(ssh_get_error(session)));
  }
  // The key is owned from here on, so both hashing failures below still free it.
  std::unique_ptr<ssh_key_struct, KeyFree> key(raw_key);
  unsigned char* hash = nullptr;
  size_t hash_length = 0;
  if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_length) != 0) {
    return std::unexpected(std::string("the server's key could not be hashed"));
  }
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_length);
  // The hash buffer is released before the null check, so it is freed whether or not the text was
  // made.
  ssh_clean_pubkey_hash(&hash);
  if (text == nullptr) {
    return std::unexpected(std::string("the server's key could not be hashed"));
  }
  std::string fingerprint(text);
  ssh_string_free_char(text);
  return fingerprint;
}

// A failure with no host-key question, used for every refusal except the unknown-key case.
TunnelFailure failure(std::string text) { return TunnelFailure{std::move(text), std::nullopt}; }

}  // namespace

std::string user_ssh_directory() {
  const char* home = std::getenv("HOME");
  // An empty HOME is treated like an unset one, so a relative "/.ssh" path is never built.
  if (home == nullptr || *home == '\0') {
    return {};
  }
  return std::string(home) + "/.ssh";
}

std::expected<void, TunnelFailure> check_host_key(ssh_session session,
                                                  const SshSettings& settings) {
  const std::string where = host_and_port(settings.host, settings.port);
  // The fingerprint is computed before the known_hosts lookup because both the changed-key warning
  // and the trust question quote it.
  auto fingerprint = server_fingerprint(session);
  if (!fingerprint) {
    return std::unexpected(failure("The SSH server " + where + " sent no usable host key: " +
                                   fingerprint.error()));
  }
  switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
      return {};
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      return std::unexpected(failure(
          "WARNING: the host key of the SSH server " + where +
          " has changed (it is now " + *fingerprint +
          "). Someone may be intercepting the connection, so it was refused. If the server's "
          "key really was replaced, remove its old line from known_hosts and connect again."));
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
      // Both not-found cases fall through to the trust check below.
      break;
    case SSH_KNOWN_HOSTS_ERROR:
      return std::unexpected(
          failure("known_hosts could not be read: " + std::string(ssh_get_error(session))));
  }
  // Any mismatch, including when no fingerprint has been trusted yet, returns host, port and
  // fingerprint. The caller can then retry with trusted_fingerprint set to that fingerprint.
  if (settings.trusted_fingerprint != *fingerprint) {
    return std::unexpected(TunnelFailure{
        "The SSH server " + where + " is not known yet; its key fingerprint is " +
            *fingerprint + ". Trust this host?",
        UnknownHostKey{settings.host, settings.port, *fingerprint}});
  }
  // libssh creates the file, not its directory.
  if (const std::string directory = user_ssh_directory(); !directory.empty()) {
    (void)::mkdir(directory.c_str(), 0700);
  }
  // Writes the server's current key to known_hosts. The mkdir result above is ignored because an
  // existing directory is the usual case.
  if (ssh_session_update_known_hosts(session) != SSH_OK) {
    return std::unexpected(failure("The host key could not be added to known_hosts: " +
                                   std::string(ssh_get_error(session))));
  }
  return {};
}

}  // namespace db_client::ssh_detail
