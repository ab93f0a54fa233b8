// SystemKeyring: PasswordKeyring over the desktop's keyring through QtKeychain (the Secret
// Service on Linux, the Keychain on macOS, the credential store on Windows).
//
// Each request is one QtKeychain job, started at once and answered by the event loop of the
// UI thread, so nothing here blocks. A job that never answers (a keyring that hangs) only
// keeps waiting() true; the workspace decides how long to wait for it. The object may be
// destroyed while jobs run: their answers are then dropped.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "session/password_keyring.h"

namespace db_client {

class SystemKeyring final : public PasswordKeyring {
 public:
  // Entries are kept under `service` (the keyring's name for this program): a profile's
  // password under its id, its SSH secret under the id and ":ssh". Starts a read of an entry
  // that is never written, whose answer tells availability.
  explicit SystemKeyring(std::string service);
  ~SystemKeyring() override;
  SystemKeyring(const SystemKeyring&) = delete;
  SystemKeyring& operator=(const SystemKeyring&) = delete;

  KeyringAvailability availability() const override;
  void store(const ProfileId& profile, const std::string& password, SecretKind kind) override;
  void erase(const ProfileId& profile, SecretKind kind) override;
  void read(const ProfileId& profile, SecretKind kind) override;
  std::vector<KeyringRead> take_reads() override;
  std::vector<std::string> take_failures() override;
  bool waiting() const override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace db_client
