#include "framework/ui/persist.h"

#include <QStandardPaths>
#include <cstdlib>

namespace wexo_ui::persist {

std::filesystem::path workspace_folder(const OpenRequest& request) {
  if (request.workspace.has_value()) {
    return *request.workspace;
  }
  // GenericDataLocation rather than AppDataLocation: the folder is named by the application
  // id alone, whatever organisation name Qt was given.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) {
    return {};
  }
  return std::filesystem::path(data.toStdString()) / request.application_id;
}

std::filesystem::path installation_folder(const OpenRequest& request) {
  // Qt names no state location before 6.7: the XDG rule, written out.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state == '/') {
    return std::filesystem::path(state) / request.application_id;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    return {};
  }
  return std::filesystem::path(home) / ".local" / "state" / request.application_id;
}

std::expected<crdt::Workspace, std::string> open(const OpenRequest& request) {
  const std::filesystem::path folder = workspace_folder(request);
  if (folder.empty()) {
    return std::unexpected(
        "no user data directory for the workspace; choose one with --workspace DIR");
  }
  // Without a state folder every start writes as a new writer: safe, only more files.
  return crdt::open_workspace(folder, {installation_folder(request)});
}

}  // namespace wexo_ui::persist
