// The framework's diagnostics: one line per event on standard error.
#pragma once

#include <string_view>

namespace wexo_actions {

// Writes "warning: <message>: <detail>" and a newline to standard error.
void log_warning(std::string_view message, std::string_view detail);

}  // namespace wexo_actions
