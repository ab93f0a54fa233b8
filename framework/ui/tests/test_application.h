// The one Qt application the UI tests share (Qt allows one per process). Created on
// first use; tests run on the offscreen platform (see the test's environment).
#pragma once

#include <cstdint>

#include "framework/ui/host.h"

namespace wexo_ui::testing {

inline Application& test_application() {
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  static Application* application = new Application(argc, argv);
  return *application;
}

// Runs the event loop until no frame is pending on `host`; false when it still had one
// pending after `frame_limit` more frames (a host that never goes idle). Waiting is driven
// by the frame timer itself, so this returns as soon as the host stops asking for frames.
[[nodiscard]] inline bool settle(HostWidget& host, std::uint64_t frame_limit = 1000) {
  const std::uint64_t give_up_at = host.frame_count() + frame_limit;
  while (host.frame_pending()) {
    if (host.frame_count() >= give_up_at) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  QCoreApplication::processEvents();
  return true;
}

}  // namespace wexo_ui::testing
