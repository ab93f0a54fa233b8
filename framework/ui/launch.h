// Program start-up: the record an application hands to the framework, the parsed launch
// flags, and the launcher that owns the window and the event loop.
//
// Flags the framework parses itself, beside the application's own:
//   --width N          initial window width in logical pixels (1..65535)
//   --workspace DIR    folder of the shared workspace, for the persistence opener
//   --screenshot FILE  render the first settled frame to FILE (PNG) and exit 0
//   --help             print the flags and exit 0
// Any other argument is refused (exit status 2).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/crdt/document.h"
#include "framework/ui/geometry.h"
#include "framework/ui/persist.h"
#include "framework/ui/widget.h"

namespace wexo_actions {
class ActionRegistry;
}

namespace wexo_ui {

class HostWidget;

class LaunchArgs {
 public:
  // True when `flag` (e.g. "--empty") was given.
  bool has(std::string_view flag) const;

  std::vector<std::string> flags;  // the application's flags, in command-line order
  std::optional<std::uint32_t> initial_width;
  std::optional<std::filesystem::path> workspace;
  std::optional<std::filesystem::path> screenshot;
};

// The running application as the ready hook sees it.
class App {
 public:
  App(HostWidget& host, wexo_actions::ActionRegistry& registry, crdt::Document* document);

  wexo_actions::ActionRegistry& action_registry_mut() { return registry_; }
  // The root widget the factory built.
  Widget& root();
  void set_window_title(std::string_view title);
  // The shared document opened by the persistence opener; nullptr when the record has none.
  // Local edits are committed and saved at the end of each frame.
  crdt::Document* shared_document() { return document_; }

 private:
  HostWidget& host_;
  wexo_actions::ActionRegistry& registry_;
  crdt::Document* document_;
};

namespace launch {

// Framework behaviours an application can turn on or off.
struct StartupSwitches {
  // Follow the desktop's light or dark palette, also when it changes while running.
  bool follow_desktop_theme = true;
  // Open maximised instead of at the default size.
  bool start_maximized = false;
  // Expose the root's accessibility tree to assistive technology.
  bool accessibility = true;
  // End the program when its window closes.
  bool quit_on_close = true;
};

struct StartupRecord {
  // Reverse-DNS identifier of the application, e.g. "so.wexo.example".
  std::string application_id;
  // The application's own flags, accepted on the command line and reported by LaunchArgs.
  std::vector<std::string> recognised_flags;
  // Builds the root widget without looking at launch flags; used when no launch factory
  // is given.
  std::function<std::unique_ptr<Widget>()> plain_factory;
  // Builds the root widget from the parsed flags.
  std::function<std::unique_ptr<Widget>(const LaunchArgs&)> launch_factory;
  // Runs once the window exists and before it is shown (register actions, set the title).
  std::function<void(App&)> ready;
  // The window size used when --width is not given (its height always applies).
  std::function<Size()> default_size;
  // Opens the persistent workspace (usually persist::open) before the root widget is built;
  // a failure text ends the program with exit status 1. The launcher saves the document's
  // changes at the end of every frame and closes the workspace when the loop ends.
  std::function<std::expected<crdt::Workspace, std::string>(const persist::OpenRequest&)>
      persistence_opener;
  StartupSwitches switches;
};

// Parses `arguments` (without the program name) against the application's flags.
// Failures are one-line messages naming the offending argument.
std::expected<LaunchArgs, std::string> parse_args(std::span<const std::string_view> arguments,
                                                  std::span<const std::string> recognised_flags);

// Builds the window from `record`, runs the event loop and ends the process with its exit
// status; never returns. Without a display (and without --screenshot) it prints one line
// saying so and exits 1.
[[noreturn]] void run_or_exit(StartupRecord record, int argc, char** argv);

}  // namespace launch

}  // namespace wexo_ui
