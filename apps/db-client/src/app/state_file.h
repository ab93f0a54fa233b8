// Files in the installation's own state folder (never the shared workspace folder): lines of
// two tab-separated texts, read whole and replaced whole through a temporary file and a
// rename, so a reader never sees half of one.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace db_client {

struct StateLine {
  std::string key;    // before the first tab; never empty
  std::string value;  // after it
};

// The file's lines; none when it cannot be read. Lines without a tab, or with nothing before
// it, were not written by replace_state_file and are skipped.
std::vector<StateLine> read_state_lines(const std::filesystem::path& file);

// Replaces `file` with `lines` (each key and value free of tabs and line breaks), creating
// its folder when needed; the failure text when it cannot be written.
std::expected<void, std::string> replace_state_lines(const std::filesystem::path& file,
                                                     const std::vector<StateLine>& lines);

}  // namespace db_client
