// PasswordKeyring: the operating system's keyring as the workspace sees it -- a place outside
// the workspace folder and the shared document where a profile's secrets may be kept between
// runs, keyed by the profile's id and which secret it is (the server's password, or the SSH
// tunnel's key passphrase or password).
//
// Every request answers later: a keyring may have to start, unlock or ask the user, and the
// UI thread never waits for it. Reads answer through take_reads; stores and erasures answer
// only when they fail (take_failures). The implementation over the desktop's keyring lives
// in the app layer; nothing here names a library.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/connection_profile.h"

namespace db_client {

// Whether passwords can be remembered here. Checking until the keyring first answers.
enum class KeyringState : std::uint8_t { Checking, Available, Unavailable };

struct KeyringAvailability {
  KeyringState state = KeyringState::Checking;
  std::string reason;  // why not, for Unavailable (shown to the user); else empty
};

// Which of a profile's secrets an entry holds.
enum class SecretKind : std::uint8_t {
  Password,   // the database server's password
  SshSecret,  // the SSH tunnel's key passphrase or password
};

// The answer to read(profile, kind): the secret, none when the keyring holds none for it,
// or the keyring's failure text.
struct KeyringRead {
  ProfileId profile;
  std::expected<std::optional<std::string>, std::string> password;
  SecretKind kind = SecretKind::Password;
};

class PasswordKeyring {
 public:
  virtual ~PasswordKeyring() = default;

  virtual KeyringAvailability availability() const = 0;
  // Keeps `password` as the profile's secret `kind`, replacing an earlier one.
  virtual void store(const ProfileId& profile, const std::string& password,
                     SecretKind kind) = 0;
  // Deletes the profile's secret `kind`; nothing kept is not a failure.
  virtual void erase(const ProfileId& profile, SecretKind kind) = 0;
  // Asks for the profile's secret `kind`; the answer comes through take_reads.
  virtual void read(const ProfileId& profile, SecretKind kind) = 0;
  // The answers to reads that came since the last call, oldest first.
  virtual std::vector<KeyringRead> take_reads() = 0;
  // The failure texts of stores and erasures since the last call; they never hold a password.
  virtual std::vector<std::string> take_failures() = 0;
  // True while a request has not answered yet.
  virtual bool waiting() const = 0;
};

// The keyring of a workspace that remembers nothing: always unavailable for `reason`.
class NoKeyring final : public PasswordKeyring {
 public:
  explicit NoKeyring(std::string reason) : reason_(std::move(reason)) {}
  KeyringAvailability availability() const override {
    return {KeyringState::Unavailable, reason_};
  }
  void store(const ProfileId&, const std::string&, SecretKind) override {}
  void erase(const ProfileId&, SecretKind) override {}
  void read(const ProfileId& profile, SecretKind kind) override {
    reads_.push_back({profile, std::unexpected(reason_), kind});
  }
  std::vector<KeyringRead> take_reads() override { return std::exchange(reads_, {}); }
  std::vector<std::string> take_failures() override { return {}; }
  bool waiting() const override { return false; }

 private:
  std::string reason_;
  std::vector<KeyringRead> reads_;
};

}  // namespace db_client
