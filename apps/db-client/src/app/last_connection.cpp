#include "app/last_connection.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace db_client {

namespace {

constexpr std::string_view kFileName = "last-connections";

struct Line {
  std::string connection;
  std::string workspace;
};

std::vector<Line> read_lines(const std::filesystem::path& file) {
  std::vector<Line> lines;
  std::ifstream in(file);
  std::string text;
  while (std::getline(in, text)) {
    const std::size_t tab = text.find('\t');
    if (tab == std::string::npos || tab == 0) {
      continue;  // not a line this file was written with
    }
    lines.push_back({text.substr(0, tab), text.substr(tab + 1)});
  }
  return lines;
}

}  // namespace

std::optional<LastConnectionMemory> LastConnectionMemory::open(
    const std::filesystem::path& state_folder, const std::filesystem::path& workspace_folder) {
  if (state_folder.empty() || workspace_folder.empty()) {
    return std::nullopt;
  }
  std::error_code error;
  // The same folder named another way (relative, through a link) is the same workspace.
  std::string key = std::filesystem::weakly_canonical(workspace_folder, error).string();
  if (error || key.find_first_of("\n\r") != std::string::npos) {
    return std::nullopt;
  }
  return LastConnectionMemory(state_folder / kFileName, std::move(key));
}

std::optional<std::string> LastConnectionMemory::recall() const {
  for (Line& line : read_lines(file_)) {
    if (line.workspace == workspace_) {
      return std::move(line.connection);
    }
  }
  return std::nullopt;
}

std::expected<void, std::string> LastConnectionMemory::remember(std::string_view connection) const {
  std::ostringstream text;
  text << connection << '\t' << workspace_ << '\n';
  std::size_t kept = 1;
  for (const Line& line : read_lines(file_)) {
    if (line.workspace != workspace_ && kept < kRememberedWorkspaces) {
      text << line.connection << '\t' << line.workspace << '\n';
      ++kept;
    }
  }
  std::error_code error;
  const std::filesystem::path folder = file_.parent_path();
  std::filesystem::create_directories(folder, error);
  if (error) {
    return std::unexpected("cannot create " + folder.string() + ": " + error.message());
  }
  // One temporary file per process, so two programs remembering at once never mix lines.
  std::filesystem::path temporary = file_;
  temporary += "." + std::to_string(::getpid()) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text.str();
    out.flush();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return std::unexpected("cannot write " + temporary.string());
    }
  }
  std::filesystem::rename(temporary, file_, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return std::unexpected("cannot replace " + file_.string() + ": " + error.message());
  }
  return {};
}

}  // namespace db_client
