// Where an application's shared document lives on this device, and opening it.
//
// The document of a workspace is kept in one folder (see crdt/store.h for its files): the
// folder given with --workspace DIR, else "<user data directory>/<application id>", e.g.
// ~/.local/share/so.wexo.db-client on Linux. What this installation remembers of its writers
// lives apart from every workspace folder, in "<user state directory>/<application id>":
// $XDG_STATE_HOME, else ~/.local/state.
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

// The folder of this installation's own state; empty when neither XDG_STATE_HOME nor HOME
// is set.
std::filesystem::path installation_folder(const OpenRequest& request);

// Opens (creating when missing) the workspace folder and loads its document.
std::expected<crdt::Workspace, std::string> open(const OpenRequest& request);

}  // namespace wexo_ui::persist
