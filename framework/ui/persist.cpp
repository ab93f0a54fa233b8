#include "framework/ui/persist.h"

#include <QStandardPaths>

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

std::expected<crdt::Workspace, std::string> open(const OpenRequest& request) {
  const std::filesystem::path folder = workspace_folder(request);
  if (folder.empty()) {
    return std::unexpected(
        "no user data directory for the workspace; choose one with --workspace DIR");
  }
  return crdt::open_workspace(folder);
}

}  // namespace wexo_ui::persist
