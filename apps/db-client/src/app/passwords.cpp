// Passwords: where a server profile's password comes from when it connects -- the session's
// memory (typed earlier in this run), the system keyring (remembered on this computer), or
// the password prompt -- and keeping the keyring in step with what the user ticks, unticks
// and removes. A password never reaches the shared document, the status or a log.
#include <chrono>
#include <utility>

#include "app/db_client_app.h"
#include "app/keyring_patience.h"

namespace db_client {

namespace {

// SQLite profiles and sample profiles connect without any password lookup.
bool needs_password(const ConnectionProfile& profile) {
  return profile.engine != Engine::Sqlite && !profile.is_sample;
}

}  // namespace

// connect_profile, fold_keyring and the other password paths dereference keyring_ without checking
// it, so a keyring must be set before they run.
void DbClientApp::use_keyring(std::unique_ptr<PasswordKeyring> keyring) {
  keyring_ = std::move(keyring);
}

void DbClientApp::connect_profile(std::size_t index) {
  if (index >= session_.profiles.size()) {
    return;
  }
  session_.active_profile = index;
  // Closing the prompt and dropping the pending lookup first makes fold_keyring skip any keyring
  // answer still on its way for an earlier request.
  password_prompt_.close();
  keyring_lookup_.reset();
  const ConnectionProfile& profile = session_.profiles[index];
  if (look_up_ssh_secret(profile)) {
    return;
  }
  if (!needs_password(profile) || session_.remembered_passwords.contains(profile.id)) {
    session_.connect();
    return;
  }
  session_.drop_connection();
  // A distrusted profile skips the keyring, because its stored password has already ended in a
  // failed connection, and goes straight to the prompt.
  if (keyring_->availability().state == KeyringState::Unavailable ||
      distrusted_.contains(profile.id)) {
    ask_password(profile);
    return;
  }
  keyring_->read(profile.id, SecretKind::Password);
  // The answer arrives later through fold_keyring, which falls back to asking for the password by
  // hand once give_up_at has passed.
  keyring_lookup_ = KeyringLookup{profile.id, Clock::now() + kKeyringPatience, SecretKind::Password};
  session_.status = StatusWorking{"Reading the password of " + profile.name + " from the system keyring…"};
}

void DbClientApp::ask_password(const ConnectionProfile& profile) {
  keyring_lookup_.reset();
  // The remember box starts ticked when the keyring is known to hold this profile's password.
  password_prompt_.open(profile, in_keyring_.contains(profile.id));
  session_.status = StatusInformation{"Enter the password of " + profile.name + " to connect"};
}

void DbClientApp::fold_keyring() {
  const KeyringAvailability availability = keyring_->availability();
  dialog_.set_keyring(availability);
  password_prompt_.set_keyring(availability);
  for (std::string& failure : keyring_->take_failures()) {
    session_.status = StatusError{std::move(failure)};
  }
  for (KeyringRead& read : keyring_->take_reads()) {
    // Only a read for the profile and kind still being awaited counts.
    if (!keyring_lookup_ || keyring_lookup_->profile != read.profile ||
        keyring_lookup_->kind != read.kind) {
      continue;  // asked for a profile that is no longer waiting for it
    }
    if (read.kind == SecretKind::SshSecret) {
      fold_ssh_secret(std::move(read));
      continue;
    }
    keyring_lookup_.reset();
    const ConnectionProfile* active = session_.active();
    if (active == nullptr || active->id != read.profile) {
      continue;
    }
    // A read that carries a password marks it as kept in the keyring, hands it to the session and
    // connects at once.
    if (read.password && *read.password) {
      in_keyring_.insert(read.profile);
      session_.remember_password(read.profile, std::move(**read.password));
      session_.connect();
    } else {
      // A read that answered with no password clears the in-keyring mark, so the prompt's box
      // starts unticked. A read without any answer leaves the mark as it was.
      if (read.password) {
        in_keyring_.erase(read.profile);
      }
      ask_password(*active);
    }
  }
  if (keyring_lookup_ && keyring_lookup_->kind == SecretKind::SshSecret &&
      Clock::now() >= keyring_lookup_->give_up_at) {
    // No answer in time: the connect goes on without it (and may then fail to log in).
    fold_ssh_secret({keyring_lookup_->profile, std::nullopt, SecretKind::SshSecret});
  }
  // On timeout the prompt opens only for the profile that is still active. The status set by
  // ask_password is then replaced with the timeout message.
  if (keyring_lookup_ && Clock::now() >= keyring_lookup_->give_up_at) {
    if (const ConnectionProfile* active = session_.active();
        active != nullptr && active->id == keyring_lookup_->profile) {
      ask_password(*active);
      session_.status = StatusInformation{"The system keyring did not answer: enter the password of " +
                                          active->name + " to connect"};
    }
    keyring_lookup_.reset();
  }
}

void DbClientApp::finish_password_prompt(DialogOutcome outcome) {
  if (outcome == DialogOutcome::Nothing || !password_prompt_.profile()) {
    return;
  }
  const ProfileId profile = *password_prompt_.profile();
  if (outcome == DialogOutcome::Cancel) {
    password_prompt_.close();
    session_.status = StatusIdle{};
    return;
  }
  // password refers to the prompt's field, which close() empties, so it is stored and handed to
  // the session before the prompt closes.
  const std::string& password = password_prompt_.password();
  if (password_prompt_.remembers_password()) {
    keyring_->store(profile, password, SecretKind::Password);
    in_keyring_.insert(profile);
  } else if (in_keyring_.erase(profile) > 0) {
    keyring_->erase(profile, SecretKind::Password);
  }
  session_.remember_password(profile, password);
  // A freshly typed password lifts the distrust, so later connects may read the keyring again.
  distrusted_.erase(profile);
  password_prompt_.close();
  const ConnectionProfile* active = session_.active();
  if (active != nullptr && active->id == profile) {
    session_.connect();
  }
}

void DbClientApp::forget_password(const ProfileId& profile) {
  session_.remember_password(profile, {});
  in_keyring_.erase(profile);
  distrusted_.erase(profile);
  keyring_->erase(profile, SecretKind::Password);
  forget_ssh(profile);
}

void DbClientApp::distrust_keyring_password(const ConnectionFailed& reply) {
  // Only when the failing profile is active and marked as in the keyring is its session password
  // dropped and the keyring skipped on the next connect.
  if (in_keyring_.contains(reply.profile_id) && is_active(reply.profile_id.to_string())) {
    session_.remember_password(reply.profile_id, {});
    distrusted_.insert(reply.profile_id);
  }
}

}  // namespace db_client
