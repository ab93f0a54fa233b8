// Keystroke latency in the SQL editor of the sample workspace: 1,000 key presses are sent to
// the real editor (a QsciScintilla in a host window on Qt's offscreen platform), and each is
// timed from the key event to the end of the frame that shows it (frame sync, layout when
// asked, and the paint). Prints the median and the 99th percentile.
//
//   QT_QPA_PLATFORM=offscreen typing
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/startup.h"
#include "framework/ui/host.h"
#include "framework/ui/theme.h"

namespace {

constexpr int kKeys = 1000;

// Runs the event loop until the host has no frame pending and has painted.
void settle(wexo_ui::HostWidget& host) {
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  } while (host.frame_pending());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  wexo_ui::Application application(argc, argv);
  wexo_ui::HostWidget host(db_client::build_sample_workspace({}), wexo_ui::Theme::light());
  host.resize(1280, 800);
  host.show();
  settle(host);
  auto& app = static_cast<db_client::DbClientApp&>(host.root());
  const wexo_ui::Rect editor = app.layout().editor;
  QWidget* target = host.childAt(static_cast<int>(editor.x0 + 40), static_cast<int>(editor.y0 + 20));
  if (target == nullptr) {
    std::fprintf(stderr, "typing: no editor widget found\n");
    return 1;
  }
  QTest::mouseClick(target, Qt::LeftButton);
  settle(host);

  std::vector<double> latencies;
  latencies.reserve(kKeys);
  const char letters[] = "select name from tracks where unit_price > 1 ";
  for (int index = 0; index < kKeys; ++index) {
    const char letter = letters[index % (sizeof(letters) - 1)];
    const auto start = std::chrono::steady_clock::now();
    QTest::keyClick(target, letter);
    settle(host);
    QCoreApplication::processEvents();
    latencies.push_back(std::chrono::duration<double, std::milli>(
                            std::chrono::steady_clock::now() - start)
                            .count());
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("typing: %d keys, median %.2f ms, p99 %.2f ms, editor holds %zu bytes\n", kKeys,
              latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100],
              app.editor().text().size());
  return 0;
}
