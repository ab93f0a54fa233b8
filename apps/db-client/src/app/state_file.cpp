/*
 * Keeps small key and value records in files that are read whole and replaced whole. The reader
 * splits each line at its first tab, so a value may itself hold tabs: "a\tb\tc" gives key "a" and
 * value "b\tc". The writer builds the whole text first, writes it to a temporary file beside the
 * target and renames that file over the target, so the old contents stay until the new ones are
 * complete.
 */
#include "app/state_file.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace db_client {

std::vector<StateLine> read_state_lines(const std::filesystem::path& file) {
  std::vector<StateLine> lines;
  // A file that is missing or cannot be opened reads as no lines, never as an error.
  std::ifstream in(file);
  std::string text;
  while (std::getline(in, text)) {
    const std::size_t tab = text.find('\t');
    // A line with no tab, or with an empty key, is dropped.
    if (tab == std::string::npos || tab == 0) {
      continue;
    }
    lines.push_back({text.substr(0, tab), text.substr(tab + 1)});
  }
  return lines;
}

std::expected<void, std::string> replace_state_lines(const std::filesystem::path& file,
                                                     const std::vector<StateLine>& lines) {
  std::ostringstream text;
  for (const StateLine& line : lines) {
    text << line.key << '\t' << line.value << '\n';
  }
  std::error_code error;
  const std::filesystem::path folder = file.parent_path();
  std::filesystem::create_directories(folder, error);
  if (error) {
    return std::unexpected("cannot create " + folder.string() + ": " + error.message());
  }
  // One temporary file per process, so two programs writing at once never mix lines.
  std::filesystem::path temporary = file;
  // For a file "last" in process 4711, the temporary is "last.4711.tmp".
  temporary += "." + std::to_string(::getpid()) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text.str();
    // The stream's state is checked only after the flush, so a failed write is caught here and not
    // only when the stream closes.
    out.flush();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return std::unexpected("cannot write " + temporary.string());
    }
  }
  // The rename replaces an existing file, and it happens only after the new text is fully written.
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return std::unexpected("cannot replace " + file.string() + ": " + error.message());
  }
  return {};
}

}  // namespace db_client
