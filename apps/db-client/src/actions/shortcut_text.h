// How the workspace names its keyboard shortcuts in texts: Control off macOS, Command on it
// (Qt reports Command as the control modifier there, so the keys themselves are the same).
#pragma once

#include <string_view>

namespace db_client {

#ifdef __APPLE__
inline constexpr std::string_view kShortcutModifier = "Command";
// The run button's key hints: running, and stopping a running statement.
inline constexpr std::string_view kRunKeyHint = "\xE2\x8C\x98\xE2\x86\xB5";  // ⌘↵
inline constexpr std::string_view kStopKeyHint = "\xE2\x8C\x98.";  // ⌘.
#else
inline constexpr std::string_view kShortcutModifier = "Control";
inline constexpr std::string_view kRunKeyHint = "Ctrl+\xE2\x86\xB5";  // Ctrl+↵
inline constexpr std::string_view kStopKeyHint = "Ctrl+.";
#endif

}  // namespace db_client
