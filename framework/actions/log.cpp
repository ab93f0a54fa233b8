/*
 * Writes one warning line to standard error and flushes it at once.
 */
#include "framework/actions/log.h"

#include <iostream>

namespace wexo_actions {

void log_warning(std::string_view message, std::string_view detail) {
  std::cerr << "warning: " << message << ": " << detail << '\n' << std::flush;
}

}  // namespace wexo_actions
