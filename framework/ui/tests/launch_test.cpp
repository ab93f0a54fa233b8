/*
 * Tests the launcher's argument parsing, and then runs the launch probe program as a separate
 * process with no display. Argument tests call launch::parse_args through `parse` with a fixed set
 * of application flags. They check that framework flags fill their own fields and that unknown or
 * malformed input is refused with a message that quotes it. Process tests give every run a
 * temporary directory for screenshots, workspaces and the XDG data and state folders. They then
 * read back the written image, the exit code, the error output, or the saved shared document.
 */
#include "framework/ui/launch.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/crdt/store.h"
#include "test_application.h"

namespace wexo_ui {
namespace {

std::expected<LaunchArgs, std::string> parse(std::vector<std::string_view> arguments) {
  // The only application flags these tests know about. Anything else that is not a framework flag
  // counts as unknown.
  const std::vector<std::string> recognised = {"--empty", "--status", "--connect", "--confirm"};
  return launch::parse_args(arguments, recognised);
}

TEST(LaunchArgsTest, ParsesApplicationAndFrameworkFlags) {
  // Mixes the two value forms, "--width 819" and "--workspace=/tmp/ws", with application flags
  // placed between them.
  const auto args = parse({"--status", "--width", "819", "--workspace=/tmp/ws", "--empty",
                           "--screenshot", "/tmp/shot.png"});
  ASSERT_TRUE(args.has_value()) << args.error();
  EXPECT_TRUE(args->has("--empty"));
  EXPECT_TRUE(args->has("--status"));
  EXPECT_FALSE(args->has("--connect"));
  // Framework flags fill their own fields and never appear in `flags`, so has() reports them as
  // absent.
  EXPECT_FALSE(args->has("--width"));
  // Application flags keep the order they were given in.
  EXPECT_EQ(args->flags, (std::vector<std::string>{"--status", "--empty"}));
  EXPECT_EQ(args->initial_width, 819U);
  EXPECT_EQ(args->workspace, std::filesystem::path("/tmp/ws"));
  EXPECT_EQ(args->screenshot, std::filesystem::path("/tmp/shot.png"));

  // No arguments at all are accepted: no width, and no flags set.
  const auto none = parse({});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->initial_width.has_value());
  EXPECT_FALSE(none->has("--empty"));
}

TEST(LaunchArgsTest, RefusesWhatItDoesNotKnowWithAMessageNamingIt) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string message_part;
  };
  // The message must quote the exact refused argument, or say which flag is missing a value.
  // "--empty=1" is refused because application flags take no value.
  const Case cases[] = {
      {{"--emtpy"}, "\"--emtpy\""},
      {{"--empty=1"}, "\"--empty=1\""},
      {{"-platform", "xcb"}, "\"-platform\""},
      {{"--width"}, "--width needs a value"},
      {{"--width", "wide"}, "\"wide\""},
      {{"--width", "0"}, "\"0\""},
      {{"--width", "-5"}, "\"-5\""},
      {{"--width", "820px"}, "\"820px\""},
      {{"--width", "99999"}, "\"99999\""},
      {{"--screenshot"}, "--screenshot needs a value"},
      {{"--workspace="}, "--workspace needs a value"},
  };
  for (const Case& test_case : cases) {
    const auto args = parse(test_case.arguments);
    // The first argument names the case when a test fails.
    ASSERT_FALSE(args.has_value()) << test_case.arguments.front();
    EXPECT_NE(args.error().find(test_case.message_part), std::string::npos) << args.error();
  }
}

struct ProbeRun {
  int exit_code = -1;
  std::string error_output;
};

// Runs the launcher probe with `arguments` in `environment`.
ProbeRun run_probe(const QStringList& arguments, const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  // UI_LAUNCH_PROBE holds the path of the probe program to start.
  process.start(QString::fromUtf8(UI_LAUNCH_PROBE), arguments);
  // −1 means no timeout: the test waits for as long as the probe runs.
  process.waitForFinished(-1);
  // A probe that crashes reports −1, which no expected exit code matches.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardError().toStdString()};
}

QProcessEnvironment without_display() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // With these unset, the probe finds no display and has to use its screenshot path or fail.
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  environment.remove("QT_QPA_PLATFORM");
  return environment;
}

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::test_application();
    ASSERT_TRUE(directory.isValid());
  }
  QString path(const char* name) const { return directory.filePath(name); }
  // No display, and the default workspace and state folders inside the test's own directory.
  QProcessEnvironment probe_environment() const {
    QProcessEnvironment environment = without_display();
    // Points the default data and state folders into the temporary directory, so runs neither
    // touch nor see the user's real folders.
    environment.insert("XDG_DATA_HOME", path("data"));
    environment.insert("XDG_STATE_HOME", path("state"));
    return environment;
  }

  QTemporaryDir directory;
};

TEST_F(LaunchTest, ScreenshotWritesThePaintedWindowAtTheRequestedSizeWithoutADisplay) {
  // The width comes from --width 300 and the height from the probe's default size of 400×240.
  const ProbeRun run =
      run_probe({"--red", "--width", "300", "--screenshot", path("shot.png")}, probe_environment());
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const QImage image(path("shot.png"));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 300);
  EXPECT_EQ(image.height(), 240);  // the default height
  // (150, 120) is the middle of the 300×240 image.
  EXPECT_EQ(image.pixelColor(150, 120), QColor(220, 0, 0)) << "the root's --red fill";

  const ProbeRun plain = run_probe({"--screenshot", path("plain.png")}, probe_environment());
  ASSERT_EQ(plain.exit_code, 0) << plain.error_output;
  const QImage plain_image(path("plain.png"));
  EXPECT_EQ(plain_image.size(), QSize(400, 240));
  EXPECT_EQ(plain_image.pixelColor(10, 10), QColor(0, 0, 220));
}

TEST_F(LaunchTest, ScreenshotOfAHighDensityScreenKeepsItsDevicePixels) {
  QProcessEnvironment environment = probe_environment();
  // Doubles the device pixels, so a 300×240 window is written as 600×480.
  environment.insert("QT_SCALE_FACTOR", "2");
  const ProbeRun run =
      run_probe({"--red", "--width", "300", "--screenshot", path("shot.png")}, environment);
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const QImage image(path("shot.png"));
  EXPECT_EQ(image.size(), QSize(600, 480));
  // (300, 240) is the middle of the doubled image.
  EXPECT_EQ(image.pixelColor(300, 240), QColor(220, 0, 0));
}

TEST_F(LaunchTest, ExitStatusesTellWhatWentWrong) {
  struct Case {
    QStringList arguments;
    int exit_code;
    std::string message_part;
  };
  // Exit code 2 is for bad arguments. Exit code 1 is for a missing display or a screenshot that
  // cannot be written.
  const Case cases[] = {
      {{}, 1, "--screenshot FILE"},  // no display: one line pointing at the way out
      {{"--bogus"}, 2, "unknown argument \"--bogus\""},
      {{"--screenshot", "/nonexistent-dir/x/shot.png"}, 1, "cannot write the screenshot"},
  };
  for (const Case& test_case : cases) {
    const ProbeRun run = run_probe(test_case.arguments, probe_environment());
    EXPECT_EQ(run.exit_code, test_case.exit_code) << run.error_output;
    EXPECT_NE(run.error_output.find(test_case.message_part), std::string::npos) << run.error_output;
  }
  const ProbeRun no_display = run_probe({}, probe_environment());
  EXPECT_NE(no_display.error_output.find("xvfb-run"), std::string::npos);
  // The no-display message must be a single line, which means exactly one newline.
  EXPECT_EQ(std::count(no_display.error_output.begin(), no_display.error_output.end(), '\n'), 1);
}

TEST_F(LaunchTest, SharedDocumentSurvivesInItsWorkspaceFolder) {
  // Two runs against the same workspace folder. Each adds one to the counter, so the saved
  // document should hold 2.
  for (int run_index = 0; run_index < 2; ++run_index) {
    const ProbeRun run = run_probe(
        {"--count-run", "--workspace", path("workspace"), "--screenshot", path("shot.png")},
        probe_environment());
    ASSERT_EQ(run.exit_code, 0) << run.error_output;
  }
  auto reopened = crdt::open_workspace(path("workspace").toStdString());
  ASSERT_TRUE(reopened.has_value()) << reopened.error();
  // An empty damage list means the reopened workspace had nothing to repair.
  EXPECT_TRUE(reopened->damage().empty());
  const auto runs = reopened->document().get(crdt::Document::root(), "runs");
  ASSERT_TRUE(runs.has_value());
  EXPECT_EQ(*runs, crdt::Value(crdt::Scalar(std::uint64_t{2})));

  // Without --workspace the document lives in the user's data directory, named by the id.
  const ProbeRun default_folder =
      run_probe({"--count-run", "--screenshot", path("shot.png")}, probe_environment());
  ASSERT_EQ(default_folder.exit_code, 0) << default_folder.error_output;
  // Without --workspace the folder is XDG_DATA_HOME followed by the application id.
  auto in_data_dir = crdt::open_workspace(path("data/so.wexo.launch-probe").toStdString());
  ASSERT_TRUE(in_data_dir.has_value()) << in_data_dir.error();
  EXPECT_EQ(in_data_dir->document().get(crdt::Document::root(), "runs").value(),
            crdt::Value(crdt::Scalar(std::uint64_t{1})));
}

}  // namespace
}  // namespace wexo_ui
