// The one Qt application the UI tests share (Qt allows one per process). Created on
// first use; tests run on the offscreen platform (see the test's environment).
#pragma once

#include "ui/host.h"

namespace wexo_ui::testing {

inline Application& test_application() {
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  static Application* application = new Application(argc, argv);
  return *application;
}

// Runs the event loop until no frame is pending on `host`. Waiting is driven by the
// frame timer itself, so this ends as soon as the host stops asking for frames.
inline void settle(HostWidget& host) {
  while (host.frame_pending()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  QCoreApplication::processEvents();
}

}  // namespace wexo_ui::testing
