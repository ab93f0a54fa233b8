/*
 * Parses the command line and runs the host window from the application's StartupRecord.
 * run_or_exit answers --help before any parsing, parses the rest against the application's own
 * flags, and passes the result to run. run checks for a display, creates the Qt application, opens
 * the workspace through the record's opener, builds the root widget and wraps it in a HostWidget,
 * attaches the workspace and action registry, calls the ready hook, then sizes and shows the
 * window and runs the event loop. After the loop the host is detached from actions and workspace
 * before the workspace is closed, and a close failure turns into exit status 1.
 */
#include "framework/ui/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QImage>
#include <QPixmap>
#include <QSocketNotifier>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>

#include "framework/actions/registry.h"
#include "framework/ui/desktop_theme.h"
#include "framework/ui/host.h"

namespace wexo_ui {

// Linear search over the names exactly as typed, so has("--empty") matches but has("empty") does
// not.
bool LaunchArgs::has(std::string_view flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

App::App(HostWidget& host, wexo_actions::ActionRegistry& registry, crdt::Document* document)
    : host_(host), registry_(registry), document_(document) {}

Widget& App::root() { return host_.root(); }

void App::set_window_title(std::string_view title) {
  // The view is not null-terminated, so its size is passed explicitly.
  host_.setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
}

namespace launch {

namespace {

// Used when the record gives no default_size.
constexpr Size kFallbackSize{1280.0, 800.0};
// A screenshot waits this many frames for the window to settle before it is taken anyway
// (about ten seconds of continuous animation).
constexpr std::uint64_t kScreenshotFrameLimit = 600;

// The write end of the pipe through which a termination signal reaches the event loop.
int signal_pipe_write = -1;

// Does nothing but write() to the pipe, which is allowed inside a signal handler. The result is
// ignored: with a non-blocking pipe that is full, the byte is dropped, but a byte already pending
// still wakes the loop.
void on_termination_signal(int) {
  const char byte = 1;
  (void)::write(signal_pipe_write, &byte, 1);
}

// SIGTERM (logout, shutdown), SIGINT and SIGHUP ask the windows to close as the window
// manager does (a window may stay open to ask about unsaved work first), and the loop ends
// once they have, so the workspace is written and folded as on a normal exit. The handler
// only writes to a pipe; the loop reads it.
std::unique_ptr<QSocketNotifier> quit_on_termination_signals() {
  int ends[2];
  // O_NONBLOCK lets the drain loop stop when the pipe is empty instead of blocking. O_CLOEXEC
  // keeps both ends out of child processes. If the pipe cannot be made, no handlers are installed
  // and the signals keep their default action.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    return nullptr;
  }
  // Set before sigaction below, so the handler never runs while this is still -1.
  signal_pipe_write = ends[1];
  auto notifier = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, [read_end = ends[0]] {
    char bytes[16];
    // Drains every pending byte, so several signals arriving together lead to one close attempt.
    while (::read(read_end, bytes, sizeof bytes) > 0) {
    }
    QApplication::closeAllWindows();
    const QWidgetList windows = QApplication::topLevelWidgets();
    // A window that refused to close keeps the loop running, and a later signal tries again. The
    // explicit quit also matters when quit_on_close is false.
    if (std::ranges::none_of(windows, [](const QWidget* window) { return window->isVisible(); })) {
      QApplication::quit();
    }
  });
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes system calls interrupted by the signal resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    ::sigaction(signal, &action, nullptr);
  }
  return notifier;
}

std::optional<std::uint32_t> parse_width(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only a complete run of digits in 1..65535 is accepted. "800" gives 800, while "800px" fails
  // the end check and "0" or "70000" fail the range. Text too large even for uint32 fails with an
  // error code.
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return value;
}

// Splits "--name=value" into its parts; a plain argument has no value.
std::pair<std::string_view, std::optional<std::string_view>> split_inline_value(
    std::string_view argument) {
  const std::size_t equals = argument.find('=');
  // Only "--" arguments are split, so "-w=3" stays whole. "--width=" yields an empty value, which
  // parse_args then refuses.
  if (!argument.starts_with("--") || equals == std::string_view::npos) {
    return {argument, std::nullopt};
  }
  return {argument.substr(0, equals), argument.substr(equals + 1)};
}

// The application's flags come first, then the framework's own.
void print_usage(std::string_view program, std::span<const std::string> recognised_flags) {
  std::cout << "Usage: " << program << " [options]\n\nOptions:\n";
  for (const std::string& flag : recognised_flags) {
    std::cout << "  " << flag << "\n";
  }
  std::cout << "  --width N          initial window width in pixels\n"
               "  --workspace DIR    folder of the shared workspace\n"
               "  --screenshot FILE  render the first settled frame to FILE (PNG) and exit\n"
               "  --help             show this help and exit\n";
}

bool environment_set(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to the empty string counts as unset.
  return value != nullptr && *value != '\0';
}

std::string program_name(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr) {
    return "program";
  }
  // Keeps only the last path component, e.g. "/usr/bin/app" becomes "app".
  return std::filesystem::path(argv[0]).filename().string();
}

int run(StartupRecord& record, const LaunchArgs& args, const std::string& program, char* argv0) {
  // Any one of the three means there is a screen, or that the user chose a Qt platform explicitly.
  if (!environment_set("DISPLAY") && !environment_set("WAYLAND_DISPLAY") &&
      !environment_set("QT_QPA_PLATFORM")) {
    if (!args.screenshot.has_value()) {
      std::cerr << program
                << ": no display found (DISPLAY and WAYLAND_DISPLAY are unset); use "
                   "--screenshot FILE to render to a PNG, or run under xvfb-run\n";
      return 1;
    }
    // A screenshot needs no screen: render with Qt's offscreen platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  // Static because the Qt application keeps references to argc and argv for its whole life. Only
  // the program path is passed, so the application's flags never reach Qt's own option parsing.
  static int qt_argc = 1;
  static char* qt_argv[] = {argv0, nullptr};
  Application application(qt_argc, qt_argv);
  QApplication::setApplicationName(QString::fromStdString(record.application_id));
  QGuiApplication::setDesktopFileName(QString::fromStdString(record.application_id));
  QApplication::setQuitOnLastWindowClosed(record.switches.quit_on_close);

  std::optional<crdt::Workspace> workspace;
  if (record.persistence_opener) {
    // The opener runs before the root widget is built. A damaged store still opens, with each
    // damage reported as a warning rather than as a failure.
    auto opened = record.persistence_opener({record.application_id, args.workspace});
    if (!opened.has_value()) {
      std::cerr << program << ": " << opened.error() << "\n";
      return 1;
    }
    workspace.emplace(std::move(*opened));
    for (const crdt::StoreDamage& damage : workspace->damage()) {
      std::cerr << program << ": warning: " << damage.file.string() << " is damaged from byte "
                << damage.offset << " (" << damage.reason << "); what came before was loaded\n";
    }
  }

  // launch_factory is preferred over plain_factory. If neither is set, or the chosen one returns
  // null, the program exits with 1.
  std::unique_ptr<Widget> root = record.launch_factory  ? record.launch_factory(args)
                                 : record.plain_factory ? record.plain_factory()
                                                        : nullptr;
  if (root == nullptr) {
    std::cerr << program << ": the application built no root widget\n";
    return 1;
  }

  const StartupSwitches& switches = record.switches;
  const Theme theme = switches.follow_desktop_theme ? desktop_theme() : Theme::light();
  HostWidget host(std::move(root), theme,
                  {.follow_desktop_theme = switches.follow_desktop_theme,
                   .accessibility = switches.accessibility});
  if (workspace.has_value()) {
    host.attach_workspace(&*workspace);
  }
  wexo_actions::ActionRegistry registry;
  // Null when the record has no opener; App and the host then see no shared document.
  crdt::Document* document = workspace.has_value() ? &workspace->document() : nullptr;
  host.attach_actions(&registry, document);
  App app(host, registry, document);
  if (record.ready) {
    // Runs before the resize and show below, so titles and actions are in place for the first
    // frame.
    record.ready(app);
  }

  const Size size = record.default_size ? record.default_size() : kFallbackSize;
  // Only the width can be overridden. With default_size 1000x700 and --width 1600 the window is
  // 1600x700; without default_size and without --width it is 1280x800.
  const double width = args.initial_width.has_value() ? *args.initial_width : size.width;
  host.resize(static_cast<int>(width), static_cast<int>(size.height));

  int exit_status = 0;
  if (args.screenshot.has_value()) {
    // The callback captures host, exit_status and program by reference. This is valid because all
    // three outlive exec(), which is the only place the callback can run. The bool is false when
    // the frame limit ran out first.
    host.call_when_settled(
        [&host, &exit_status, &program, target = *args.screenshot](bool settled) {
          if (!settled) {
            std::cerr << program << ": the window did not settle; taking the screenshot anyway\n";
          }
          // Device pixels, as the screen would show them: on a high-density screen the
          // picture is larger than the window's logical size, so crispness can be judged.
          const QImage image = host.grab().toImage();
          if (!image.save(QString::fromStdString(target.string()), "PNG")) {
            std::cerr << program << ": cannot write the screenshot to " << target.string() << "\n";
            exit_status = 1;
          }
          // exec() returns this status. A failed save therefore yields 1, which the return
          // statement below also prefers over the loop's own status.
          QApplication::exit(exit_status);
        },
        kScreenshotFrameLimit);
    host.show();
  } else if (switches.start_maximized) {
    host.showMaximized();
  } else {
    host.show();
  }
  // Installed just before the loop and held for its lifetime; the handlers are set up only once
  // the window is shown.
  const auto termination = quit_on_termination_signals();
  const int loop_status = QApplication::exec();
  // Detached first, so the host no longer refers to the registry or document while the workspace
  // is being closed.
  host.attach_actions(nullptr, nullptr);
  if (workspace.has_value()) {
    host.attach_workspace(nullptr);
    // A failed save ends with 1 even when the loop or the screenshot succeeded.
    if (auto closed = workspace->close(); !closed.has_value()) {
      std::cerr << program << ": cannot save the workspace: " << closed.error() << "\n";
      return 1;
    }
  }
  return exit_status != 0 ? exit_status : loop_status;
}

}  // namespace

std::expected<LaunchArgs, std::string> parse_args(std::span<const std::string_view> arguments,
                                                  std::span<const std::string> recognised_flags) {
  LaunchArgs args;
  // Each argument is either a framework value flag or one of the application's flags; anything
  // else stops parsing with an error.
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const auto [name, inline_value] = split_inline_value(arguments[index]);
    // When no "=value" was given, this consumes the next argument by advancing index, so that
    // value is not read again as a flag. "--width 800" uses two arguments. "--workspace --width"
    // takes "--width" as the folder.
    auto take_value = [&]() -> std::optional<std::string_view> {
      if (inline_value.has_value()) {
        return inline_value;
      }
      if (index + 1 < arguments.size()) {
        return arguments[++index];
      }
      return std::nullopt;
    };
    if (name == "--width" || name == "--workspace" || name == "--screenshot") {
      const std::optional<std::string_view> value = take_value();
      // Both a missing value ("--width" given last) and an empty one ("--screenshot=") are
      // refused.
      if (!value.has_value() || value->empty()) {
        return std::unexpected(std::string(name) + " needs a value");
      }
      if (name == "--width") {
        args.initial_width = parse_width(*value);
        if (!args.initial_width.has_value()) {
          return std::unexpected("--width needs a whole number of pixels from 1 to 65535, not \"" +
                                 std::string(*value) + "\"");
        }
      } else if (name == "--workspace") {
        args.workspace = std::filesystem::path(*value);
      } else {
        args.screenshot = std::filesystem::path(*value);
      }
      // Repeating a value flag replaces the earlier value.
      continue;
    }
    const bool recognised =
        !inline_value.has_value() &&
        std::find(recognised_flags.begin(), recognised_flags.end(), name) != recognised_flags.end();
    if (!recognised) {
      return std::unexpected("unknown argument \"" + std::string(arguments[index]) + "\"");
    }
    args.flags.emplace_back(name);
  }
  return args;
}

void run_or_exit(StartupRecord record, int argc, char** argv) {
  const std::string program = program_name(argc, argv);
  std::vector<std::string_view> arguments;
  for (int index = 1; index < argc; ++index) {
    arguments.emplace_back(argv[index]);
  }
  // --help is checked over every argument before parsing, so it wins even after an invalid
  // argument or in the place of another flag's value.
  for (const std::string_view argument : arguments) {
    if (argument == "--help") {
      print_usage(program, record.recognised_flags);
      std::exit(0);
    }
  }
  std::expected<LaunchArgs, std::string> args = parse_args(arguments, record.recognised_flags);
  if (!args.has_value()) {
    std::cerr << program << ": " << args.error() << " (see " << program << " --help)\n";
    // Exit status 2 for command-line errors, distinct from run's 1 for start-up failures.
    std::exit(2);
  }
  // With argc 0 there is no program path to hand to Qt.
  char* argv0 = argc > 0 ? argv[0] : nullptr;
  std::exit(run(record, *args, program, argv0));
}

}  // namespace launch

}  // namespace wexo_ui
