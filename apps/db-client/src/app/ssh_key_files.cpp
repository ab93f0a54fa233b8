/*
 * Keeps one state-file line per profile, the key being the profile's id text and the value its key
 * file path. recall returns the first line with that key. remember rereads the file, drops every
 * line of that profile, appends the new one unless the path is empty, and replaces the file's
 * lines, passing on any failure.
 */
#include "app/ssh_key_files.h"

#include <vector>

#include "app/state_file.h"

namespace db_client {

std::optional<SshKeyFiles> SshKeyFiles::open(const std::filesystem::path& state_folder) {
  if (state_folder.empty()) {
    return std::nullopt;
  }
  return SshKeyFiles(state_folder / "ssh-key-files");
}

std::optional<std::string> SshKeyFiles::recall(const ProfileId& profile) const {
  const std::string id = profile.to_string();
  for (StateLine& line : read_state_lines(file_)) {
    if (line.key == id) {
      return std::move(line.value);
    }
  }
  return std::nullopt;
}

std::expected<void, std::string> SshKeyFiles::remember(const ProfileId& profile,
                                                       std::string_view path) const {
  // Tabs and line breaks are refused because they would break the line's key, value and line
  // structure.
  if (path.find_first_of("\t\n\r") != std::string_view::npos) {
    return std::unexpected("a key file path with a tab or a line break cannot be remembered");
  }
  const std::string id = profile.to_string();
  std::vector<StateLine> lines;
  for (StateLine& line : read_state_lines(file_)) {
    if (line.key != id) {
      lines.push_back(std::move(line));
    }
  }
  if (!path.empty()) {
    lines.push_back({id, std::string(path)});
  }
  return replace_state_lines(file_, lines);
}

}  // namespace db_client
