/*
 * Keeps the installation's last-connections file through the state_file line helpers, keyed by the
 * workspace folder's canonical path. open validates both folders and builds that key. recall
 * answers the connection on the first line whose value is the key. remember writes this
 * workspace's line first, drops its older line, keeps other workspaces' lines up to
 * kRememberedWorkspaces, and replaces the whole file.
 */
#include "app/last_connection.h"

#include <system_error>
#include <vector>

#include "app/state_file.h"

namespace db_client {

namespace {

constexpr std::string_view kFileName = "last-connections";

}  // namespace

std::optional<LastConnectionMemory> LastConnectionMemory::open(
    const std::filesystem::path& state_folder, const std::filesystem::path& workspace_folder) {
  if (state_folder.empty() || workspace_folder.empty()) {
    return std::nullopt;
  }
  std::error_code error;
  // The same folder named another way (relative, through a link) is the same workspace.
  std::string key = std::filesystem::weakly_canonical(workspace_folder, error).string();
  // A path containing a line break would split its line in the file, so it gets no memory.
  if (error || key.find_first_of("\n\r") != std::string::npos) {
    return std::nullopt;
  }
  return LastConnectionMemory(state_folder / kFileName, std::move(key));
}

std::optional<std::string> LastConnectionMemory::recall() const {
  for (StateLine& line : read_state_lines(file_)) {
    if (line.value == workspace_) {
      return std::move(line.key);
    }
  }
  return std::nullopt;
}

std::expected<void, std::string> LastConnectionMemory::remember(std::string_view connection) const {
  std::vector<StateLine> lines{{std::string(connection), workspace_}};
  for (StateLine& line : read_state_lines(file_)) {
    // With the cap at 32, the file keeps the new line plus at most 31 others.
    if (line.value != workspace_ && lines.size() < kRememberedWorkspaces) {
      lines.push_back(std::move(line));
    }
  }
  return replace_state_lines(file_, lines);
}

}  // namespace db_client
