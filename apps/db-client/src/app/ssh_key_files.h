// The SSH key file of each profile, as this installation knows it. A key file is a path on
// this machine, so it never goes into the shared document: it is kept in the installation's
// own state folder, and a restart connects through the tunnel without asking for it again.
//
// File: "<state folder>/ssh-key-files", one line per profile: its id text, a tab, the path.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/connection_profile.h"

namespace db_client {

class SshKeyFiles {
 public:
  // The memory in `state_folder`; none when the folder is unknown (no home directory).
  static std::optional<SshKeyFiles> open(const std::filesystem::path& state_folder);

  // The key file kept for `profile`, if any.
  std::optional<std::string> recall(const ProfileId& profile) const;
  // Keeps `path` for `profile` (an empty path forgets it); a path that cannot be one line of
  // the file is refused with the reason.
  std::expected<void, std::string> remember(const ProfileId& profile, std::string_view path) const;

 private:
  explicit SshKeyFiles(std::filesystem::path file) : file_(std::move(file)) {}
  std::filesystem::path file_;
};

}  // namespace db_client
