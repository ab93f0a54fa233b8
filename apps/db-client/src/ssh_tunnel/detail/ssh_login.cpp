/*
 * Opens and logs in an SSH session in libssh's non-blocking mode, so that a caller-supplied stop
 * callback can abandon it at any point. log_in sets the options, then drives ssh_connect, the
 * host-key check and authenticate in that order. Each libssh step that answers its "again" code is
 * retried by repeat_while_again. Between tries it calls wait_or_give_up, which polls the socket
 * for up to 100 ms and checks both stop and a per-step deadline. Every failure becomes a
 * TunnelFailure worded for a person, reusing the shared refused and timed-out texts where libssh's
 * error shows the cause.
 */
#include "ssh_tunnel/detail/ssh_login.h"

#include <poll.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

#include "model/connection_texts.h"
#include "model/keepalive.h"
#include "ssh_tunnel/detail/host_key.h"

namespace db_client::ssh_detail {
namespace {

using Clock = std::chrono::steady_clock;
// Longest single poll, and so the longest gap between two calls of stop while a step waits.
constexpr auto kPollSlice = std::chrono::milliseconds(100);

TunnelFailure failure(std::string text) { return TunnelFailure{std::move(text), std::nullopt}; }

// Each call starts a fresh deadline, so the connect and the login each get the full
// kSshConnectTimeoutSeconds rather than sharing one.
Clock::time_point step_deadline() {
  return Clock::now() + std::chrono::seconds(kSshConnectTimeoutSeconds);
}

// The libssh call `step` repeated while it answers `again`, waiting for the socket between
// calls; kConnectCancelledText or the timeout text when waiting is given up.
template <typename Step>
std::expected<int, std::string> repeat_while_again(ssh_session session, int again,
                                                   const SshSettings& settings,
                                                   const StopConnecting& stop, Step step) {
  // The deadline is fixed once, before the loop. With a 10 s bound, a server that never answers
  // gets about 100 polls of 100 ms before the timeout text.
  const Clock::time_point deadline = step_deadline();
  for (;;) {
    const int outcome = step();
    if (outcome != again) {
      return outcome;
    }
    if (wait_or_give_up(session, deadline, stop)) {
      // stop is asked again to tell a cancel from a passed deadline, since wait_or_give_up returns
      // true for either.
      if (stop && stop()) {
        return std::unexpected(std::string(kConnectCancelledText));
      }
      return std::unexpected(connect_timed_out_text(settings.host, settings.port));
    }
  }
}

// Answers libssh's question for a key file's passphrase with the one given, and notes that
// it was asked; never prompts on a terminal (which libcrypto would do without a callback).
struct PassphraseAnswer {
  // Points at settings.secret, which outlives the import call that uses it.
  const std::string* passphrase = nullptr;
  bool asked = false;
};

// Returns -1 to refuse when no passphrase was given, or when it would not fit in libssh's buffer
// together with its terminating NUL. asked is set first so that read_private_key can tell a
// protected key from an unreadable one.
int answer_passphrase(const char*, char* buffer, size_t length, int, int, void* userdata) {
  auto* answer = static_cast<PassphraseAnswer*>(userdata);
  answer->asked = true;
  if (answer->passphrase->empty() || answer->passphrase->size() >= length) {
    return -1;
  }
  // std::string::copy writes no terminator, so the next line adds it.
  answer->passphrase->copy(buffer, answer->passphrase->size());
  buffer[answer->passphrase->size()] = '\0';
  return 0;
}

struct KeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};

std::expected<std::unique_ptr<ssh_key_struct, KeyFree>, std::string> read_private_key(
    const SshSettings& settings) {
  std::error_code error;
  // The error_code overload keeps is_regular_file from throwing on a path it cannot inspect. Any
  // such error reads as "does not exist".
  if (settings.key_file.empty() || !std::filesystem::is_regular_file(settings.key_file, error)) {
    return std::unexpected("The SSH key file \"" + settings.key_file + "\" does not exist");
  }
  PassphraseAnswer answer{&settings.secret};
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_file(settings.key_file.c_str(), nullptr, answer_passphrase, &answer,
                                  &key) == SSH_OK) {
    return std::unique_ptr<ssh_key_struct, KeyFree>(key);
  }
  // The checks run in this order. Asked with no secret means a passphrase is needed. Asked with a
  // secret means it was wrong. Never asked means the file is not a usable key.
  if (answer.asked && settings.secret.empty()) {
    return std::unexpected("The SSH key file \"" + settings.key_file +
                           "\" is protected by a passphrase: enter it to connect");
  }
  if (answer.asked) {
    return std::unexpected("The passphrase of the SSH key file \"" + settings.key_file +
                           "\" is wrong");
  }
  return std::unexpected("\"" + settings.key_file + "\" is not a private key libssh can read");
}

std::expected<void, TunnelFailure> authenticate(ssh_session session, const SshSettings& settings,
                                                const StopConnecting& stop) {
  std::expected<int, std::string> outcome = std::unexpected(std::string());
  std::string refused;
  switch (settings.auth) {
    case SshAuth::Agent: {
      // Without this variable no agent can be reached, so the login is refused here with a text
      // naming the cause.
      const char* agent = std::getenv("SSH_AUTH_SOCK");
      if (agent == nullptr || *agent == '\0') {
        return std::unexpected(failure("No SSH agent is running (SSH_AUTH_SOCK is not set)"));
      }
      outcome = repeat_while_again(session, SSH_AUTH_AGAIN, settings, stop,
                                   [&] { return ssh_userauth_agent(session, nullptr); });
      refused = "accepted none of the SSH agent's keys";
      break;
    }
    case SshAuth::KeyFile: {
      // The key file is read and decrypted before any authentication request, so a missing file or
      // a wrong passphrase is reported without a round trip to the server.
      auto key = read_private_key(settings);
      if (!key) {
        return std::unexpected(failure(std::move(key.error())));
      }
      outcome = repeat_while_again(session, SSH_AUTH_AGAIN, settings, stop, [&] {
        return ssh_userauth_publickey(session, nullptr, key->get());
      });
      refused = "refused the key in \"" + settings.key_file + "\"";
      break;
    }
    case SshAuth::Password:
      if (settings.secret.empty()) {
        return std::unexpected(failure("Enter the SSH password to connect"));
      }
      outcome = repeat_while_again(session, SSH_AUTH_AGAIN, settings, stop, [&] {
        return ssh_userauth_password(session, nullptr, settings.secret.c_str());
      });
      refused = "refused the password";
      break;
  }
  if (!outcome) {
    return std::unexpected(failure(std::move(outcome.error())));
  }
  if (*outcome == SSH_AUTH_SUCCESS) {
    return {};
  }
  // When the user is empty, log_in leaves SSH_OPTIONS_USER unset, so the text says "your user"
  // instead of a name.
  const std::string who = settings.user.empty() ? std::string("your user") : settings.user;
  // SSH_AUTH_ERROR is a connection or protocol error and is reported with libssh's text. Any other
  // result is the server declining the credential.
  if (*outcome == SSH_AUTH_ERROR) {
    return std::unexpected(failure("SSH login as " + who + " failed: " +
                                   std::string(ssh_get_error(session))));
  }
  return std::unexpected(failure("The SSH server " +
                                 host_and_port(settings.host, settings.port) + " " + refused +
                                 " for " + who));
}

// The text of a failed connect or key exchange, worded like the engines' where the cause is
// known.
std::string connect_failure_text(ssh_session session, const SshSettings& settings) {
  // Matched by substring of libssh's error text. For example, "Connection refused" gets the same
  // wording the engines use for a refused connection.
  const std::string_view text = ssh_get_error(session);
  if (text.find("Connection refused") != std::string_view::npos) {
    return connection_refused_text(settings.host, settings.port);
  }
  if (text.find("timed out") != std::string_view::npos ||
      text.find("Timeout") != std::string_view::npos) {
    return connect_timed_out_text(settings.host, settings.port);
  }
  return "SSH connection to " + host_and_port(settings.host, settings.port) +
         " failed: " + std::string(text);
}

}  // namespace

// Disconnects before freeing, so a session that is still connected is closed toward the server
// before its memory goes.
void SessionCloser::operator()(ssh_session session) const {
  ssh_disconnect(session);
  ssh_free(session);
}

bool wait_or_give_up(ssh_session session, Clock::time_point deadline,
                     const StopConnecting& stop) {
  // Checked before polling, so a stop or a passed deadline is seen without waiting another slice.
  if ((stop && stop()) || Clock::now() >= deadline) {
    return true;
  }
  const int socket = ssh_get_fd(session);
  // No socket yet: a short sleep keeps the retry loop from spinning.
  if (socket < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return false;
  }
  // Until the TCP connect completes libssh waits for the socket to become writable; after it,
  // for the server's answer, or for its own output to drain.
  const bool wants_write = (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0 ||
                           ssh_is_connected(session) == 0;
  pollfd waiting{socket, static_cast<short>(POLLIN | (wants_write ? POLLOUT : 0)), 0};
  const int ready = ::poll(&waiting, 1, static_cast<int>(kPollSlice.count()));
  // The socket is writable but nothing can be read, so libssh would just answer "again" at once;
  // the short sleep avoids a busy loop.
  if (ready > 0 && wants_write && (waiting.revents & POLLIN) == 0) {
    // Writable while libssh still waits for an answer: do not spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::expected<SessionHandle, TunnelFailure> log_in(const SshSettings& settings,
                                                   std::uint32_t dead_peer_seconds,
                                                   const StopConnecting& stop) {
  SessionHandle session(ssh_new());
  if (!session) {
    return std::unexpected(failure("out of memory while opening the SSH connection"));
  }
  ssh_session raw = session.get();
  const unsigned int port = settings.port;
  const bool process_config = false;  // the profile alone says where and as whom
  // Clamped to at least one second. For example, a dead_peer_seconds of 0 gives libssh a 1 s
  // timeout.
  const long timeout_seconds = static_cast<long>(std::max<std::uint32_t>(dead_peer_seconds, 1));
  ssh_options_set(raw, SSH_OPTIONS_HOST, settings.host.c_str());
  ssh_options_set(raw, SSH_OPTIONS_PORT, &port);
  ssh_options_set(raw, SSH_OPTIONS_PROCESS_CONFIG, &process_config);
  ssh_options_set(raw, SSH_OPTIONS_TIMEOUT, &timeout_seconds);
  if (!settings.user.empty()) {
    ssh_options_set(raw, SSH_OPTIONS_USER, settings.user.c_str());
  }
  // Both paths are set together, so known_hosts is read from and written to the same $HOME/.ssh
  // directory that check_host_key creates.
  if (const std::string directory = user_ssh_directory(); !directory.empty()) {
    const std::string known_hosts = directory + "/known_hosts";
    ssh_options_set(raw, SSH_OPTIONS_SSH_DIR, directory.c_str());
    ssh_options_set(raw, SSH_OPTIONS_KNOWNHOSTS, known_hosts.c_str());
  }

  // Non-blocking mode is what lets each step below answer SSH_AGAIN and be abandoned through stop.
  // The returned session stays non-blocking.
  ssh_set_blocking(raw, 0);
  auto connected = repeat_while_again(raw, SSH_AGAIN, settings, stop,
                                      [raw] { return ssh_connect(raw); });
  if (!connected) {
    return std::unexpected(failure(std::move(connected.error())));
  }
  // Anything other than SSH_OK after the retries is a connect or key-exchange failure.
  if (*connected != SSH_OK) {
    return std::unexpected(failure(connect_failure_text(raw, settings)));
  }
  // TCP keepalives go on the socket right after connecting, before the host-key check and the
  // login.
  set_socket_keepalive(ssh_get_fd(raw), dead_peer_seconds);
  // The host key is checked before authenticate, so no password or key signature is sent to a
  // server whose key was not accepted.
  if (auto known = check_host_key(raw, settings); !known) {
    return std::unexpected(std::move(known.error()));
  }
  if (auto authenticated = authenticate(raw, settings, stop); !authenticated) {
    return std::unexpected(std::move(authenticated.error()));
  }
  return session;
}

}  // namespace db_client::ssh_detail
