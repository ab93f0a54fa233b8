// Where an application's shared document lives on this device, and opening it.
//
// The document of a workspace is kept in one folder (see crdt/store.h for its files): the
// folder given with --workspace DIR, else "<user data directory>/<application id>", e.g.
// ~/.local/share/so.wexo.db-client on Linux.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "framework/crdt/store.h"

namespace wexo_ui::persist {

struct OpenRequest {
  std::string application_id;                      // names the default folder
  std::optional<std::filesystem::path> workspace;  // --workspace DIR, when given
};

// The folder `open` uses for `request`. Needs a QCoreApplication for the default folder.
std::filesystem::path workspace_folder(const OpenRequest& request);

// Opens (creating when missing) the workspace folder and loads its document.
std::expected<crdt::Workspace, std::string> open(const OpenRequest& request);

}  // namespace wexo_ui::persist
