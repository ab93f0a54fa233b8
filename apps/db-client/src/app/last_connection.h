// What this installation remembers of each workspace it opened: the connection that was
// active when the program last closed there, so the next plain start selects it again. It
// lives in the installation's own state folder, never in the shared workspace folder, since
// every collaborator has a connection of their own open.
//
// File: "<state folder>/last-connections", one line per workspace, most recent first, at
// most kRememberedWorkspaces: the connection ("sample" for the built-in sample, else its
// profile id text), a tab, the workspace folder's absolute path. The whole file is rewritten
// through a temporary file and a rename, so a reader never sees half of it.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace db_client {

inline constexpr std::size_t kRememberedWorkspaces = 32;
// The remembered text that names the installation's built-in sample.
inline constexpr std::string_view kSampleConnectionKey = "sample";

class LastConnectionMemory {
 public:
  // The memory of `workspace_folder` in `state_folder`; none when either is empty (no home
  // directory) or the folder's path cannot be one line of the file.
  static std::optional<LastConnectionMemory> open(const std::filesystem::path& state_folder,
                                                  const std::filesystem::path& workspace_folder);

  // The connection remembered for this workspace; none when nothing is (or the file cannot
  // be read).
  std::optional<std::string> recall() const;
  // Remembers `connection` for this workspace, first in the file; the failure text when the
  // file cannot be written.
  std::expected<void, std::string> remember(std::string_view connection) const;
  // The installation's state folder the memory lives in.
  std::filesystem::path state_folder() const { return file_.parent_path(); }

 private:
  LastConnectionMemory(std::filesystem::path file, std::string workspace)
      : file_(std::move(file)), workspace_(std::move(workspace)) {}

  std::filesystem::path file_;
  std::string workspace_;  // the absolute path, the line's key
};

}  // namespace db_client
