/*
 * Tests the widget host by putting a recording root widget inside it and checking frames, input
 * routing, accessibility, pointer shape and input translation. ProbeRoot counts syncs and draws,
 * keeps every event and semantic action it receives, and uses `frames_wanted` to ask for more
 * frames. HostTest gives each test a shown 320×200 host that has already settled, and keeps a raw
 * pointer to the root, which the host owns. Tests change the probe's fields, drive Qt events, let
 * the host settle, and then compare the probe's records with the host's frame counter.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/qt_input.h"
#include "framework/ui/scene.h"
#include "test_application.h"

namespace wexo_ui {
namespace {

// A root that records what the host does to it.
class ProbeRoot final : public Widget {
 public:
  int syncs = 0;
  int draws = 0;
  int frames_wanted = 0;  // further frames to ask for after the next one
  std::vector<InputEvent> events;
  std::vector<std::string> semantic_actions;
  // When unset, every event is answered Ignored, so input passes on to whatever lies beneath.
  std::function<EventResult(const InputEvent&)> consume;

  // Runs once per frame. Each call uses up one of the wanted frames, so a root that wants N frames
  // stops asking after N syncs.
  void frame_sync() override {
    ++syncs;
    if (frames_wanted > 0) {
      --frames_wanted;
    }
  }
  // The host reads this after a sync. It stays true until frame_sync has brought `frames_wanted`
  // down to 0.
  bool needs_another_frame() const override { return frames_wanted > 0; }
  void draw(DrawContext& context) override {
    ++draws;
    // Fills the whole viewport, so every frame covers the window.
    context.scene.fill_rect(context.viewport, context.theme.colors.background);
  }
  EventResult handle_event(const InputEvent& event) override {
    // Records the event before deciding, so tests see everything the host offered, even input the
    // root lets through.
    events.push_back(event);
    return consume ? consume(event) : EventResult::Ignored;
  }
  std::optional<AccessNode> accessibility() const override {
    // The button is marked as an action target. The accessibility test presses it and expects its
    // id to reach perform_semantic_action.
    AccessNode button = AccessNode("probe.button", AccessRole::Button).with_label("Press me");
    button.states.action_target = true;
    return AccessNode("", AccessRole::Application).with_label("Probe").with_children({button});
  }
  // A horizontal divider band between y = 50 and y = 60.
  std::optional<CursorShape> cursor_shape(Point point) const override {
    // The band is half-open: y = 50 gives RowResize and y = 60 does not, which the cursor test
    // checks at both edges.
    if (point.y >= 50 && point.y < 60) {
      return CursorShape::RowResize;
    }
    return std::nullopt;
  }
  bool perform_semantic_action(std::string_view id, const SemanticValue&) override {
    // The value is ignored. Only the id is recorded, and returning true reports the action as
    // handled.
    semantic_actions.emplace_back(id);
    return true;
  }
};

// A native child that counts what reaches it.
class CountingChild final : public QWidget {
 public:
  using QWidget::QWidget;
  int key_presses = 0;
  int mouse_presses = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    ++key_presses;
    // Accepting marks the event as handled here, so the test counts only what the child actually
    // received.
    event->accept();
  }
  void mousePressEvent(QMouseEvent* event) override {
    ++mouse_presses;
    event->accept();
  }
};

// Runs the event loop until `flag` is set; false if it is still unset after a generous
// guard period (a broken host must fail the test, not hang it).
bool wait_for(const bool& flag) {
  bool gave_up = false;
  QTimer guard;
  guard.setSingleShot(true);
  // When the guard fires, its timeout is itself an event, so the blocking processEvents below
  // wakes up and the loop ends.
  QObject::connect(&guard, &QTimer::timeout, [&gave_up] { gave_up = true; });
  guard.start(30'000);
  while (!flag && !gave_up) {
    // WaitForMoreEvents blocks until something arrives, so the loop does not spin while waiting.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return flag;
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::test_application();
    auto root = std::make_unique<ProbeRoot>();
    // Kept before ownership moves into the host. It stays valid only while `host` lives.
    probe = root.get();
    host = std::make_unique<HostWidget>(std::move(root), Theme::light(),
                                        HostOptions{.follow_desktop_theme = false});
    host->resize(320, 200);
    host->show();
    // Every test starts after the first frame has run and nothing is pending.
    ASSERT_TRUE(testing::settle(*host));
  }

  ProbeRoot* probe = nullptr;
  std::unique_ptr<HostWidget> host;
};

TEST_F(HostTest, RunsFrameSyncOncePerFrameAndNoFrameWhileIdle) {
  ASSERT_GE(host->frame_count(), 1U);
  // Exactly one frame_sync per frame, counted from the first frame onward.
  EXPECT_EQ(static_cast<std::uint64_t>(probe->syncs), host->frame_count());
  EXPECT_GE(probe->draws, 1);

  // Idle: nothing asks for a frame, so none runs while the loop keeps going for several
  // animation periods (the witness timer only bounds how long we watch).
  const std::uint64_t idle_frames = host->frame_count();
  bool watched = false;
  // Only bounds how long the idle loop is watched. A timer that always fires needs no wait_for
  // guard.
  QTimer::singleShot(200, [&watched] { watched = true; });
  while (!watched) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  EXPECT_EQ(host->frame_count(), idle_frames);
  EXPECT_FALSE(host->frame_pending());

  // Five events before the frame runs share one frame.
  for (int move = 0; move < 5; ++move) {
    // sendEvent delivers synchronously, so all five moves reach the root before the event loop
    // gets a chance to run a frame.
    QMouseEvent event(QEvent::MouseMove, QPointF(10 + move, 10),
                      host->mapToGlobal(QPointF(10 + move, 10)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(host.get(), &event);
  }
  ASSERT_TRUE(testing::settle(*host));
  EXPECT_EQ(probe->events.size(), 5U);
  // Five moves were handled, but one frame was scheduled for them.
  EXPECT_EQ(host->frame_count(), idle_frames + 1);

  // A root that needs three more frames gets exactly those, then the host goes idle.
  probe->frames_wanted = 3;
  // request_frame runs one frame whose sync takes the count from 3 to 2. needs_another_frame keeps
  // asking until the third sync reaches 0, which gives three frames in all.
  host->request_frame();
  ASSERT_TRUE(testing::settle(*host));
  EXPECT_EQ(host->frame_count(), idle_frames + 1 + 3);
  EXPECT_EQ(static_cast<std::uint64_t>(probe->syncs), host->frame_count());
}

TEST_F(HostTest, RootSeesEveryInputFirstAndOnlyIgnoredInputReachesChildren) {
  // Owned by the host through Qt parenting, so it is destroyed together with the host.
  auto* child = new CountingChild(host.get());
  child->setGeometry(40, 30, 100, 50);
  child->show();
  // The root takes only the 'x' key and the secondary button. Everything else is left for the
  // native child.
  probe->consume = [](const InputEvent& event) {
    if (const auto* key = std::get_if<KeyPress>(&event)) {
      return key->key == Key::character_key('x') ? EventResult::Consumed : EventResult::Ignored;
    }
    if (const auto* press = std::get_if<PointerPress>(&event)) {
      return press->button == PointerButton::Secondary ? EventResult::Consumed
                                                       : EventResult::Ignored;
    }
    return EventResult::Ignored;
  };

  struct Case {
    const char* name;
    std::function<void()> send;
    int key_presses;
    int mouse_presses;
  };
  auto key = [&](Qt::Key qt_key) {
    // Captures `child` by reference, so each case sends to the child that is alive when the case
    // runs.
    return [&, qt_key] { QTest::keyClick(child, qt_key, Qt::NoModifier); };
  };
  auto press = [&](Qt::MouseButton button) {
    return [&, button] { QTest::mousePress(child, button, Qt::NoModifier, QPoint(5, 7)); };
  };
  // The counts are cumulative across cases. The consumed right press leaves the child's key count
  // at 1 from the earlier Y key and its mouse count at 0.
  const Case cases[] = {
      {"consumed key", key(Qt::Key_X), 0, 0},
      {"ignored key", key(Qt::Key_Y), 1, 0},
      {"consumed secondary press", press(Qt::RightButton), 1, 0},
      {"ignored primary press", press(Qt::LeftButton), 1, 1},
  };
  for (const Case& test_case : cases) {
    const std::size_t seen_before = probe->events.size();
    test_case.send();
    EXPECT_EQ(child->key_presses, test_case.key_presses) << test_case.name;
    EXPECT_EQ(child->mouse_presses, test_case.mouse_presses) << test_case.name;
    // The root is checked for every case, including the consumed ones, because it must see input
    // before the child does.
    EXPECT_GT(probe->events.size(), seen_before) << test_case.name << ": the root saw nothing";
  }

  // Positions are in the window's coordinates even when a child was the target.
  const auto* last_press = std::get_if<PointerPress>(&probe->events.back());
  ASSERT_NE(last_press, nullptr);
  // The press went to the child at (5, 7). The child sits at (40, 30), so the root receives window
  // point (45, 37).
  EXPECT_EQ(last_press->position, (Point{45, 37}));
}

TEST_F(HostTest, TypingIntoALineEditPassesTheRootFirst) {
  auto* line_edit = new QLineEdit(host.get());
  line_edit->setGeometry(10, 10, 200, 24);
  line_edit->show();
  probe->consume = [](const InputEvent& event) {
    const auto* key = std::get_if<KeyPress>(&event);
    // Only a key whose text is exactly "x" is consumed. Releases and other events fall through.
    return key != nullptr && key->text == "x" ? EventResult::Consumed : EventResult::Ignored;
  };
  // The root swallows both 'x' presses, so the line edit is left with "abc".
  QTest::keyClicks(line_edit, "axbxc");
  EXPECT_EQ(line_edit->text().toStdString(), "abc");
  std::size_t key_events = 0;
  for (const InputEvent& event : probe->events) {
    key_events += std::holds_alternative<KeyPress>(event) ? 1 : 0;
  }
  // Counts KeyPress events only, so five characters must give five offers, each reaching the root
  // once and no key offered twice.
  EXPECT_EQ(key_events, 5U) << "each key offered to the root exactly once";
}

TEST_F(HostTest, AccessibilityExposesTheNodeTreeAndPerformsItsActions) {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(host.get());
  ASSERT_NE(window, nullptr);
  ASSERT_GE(window->childCount(), 1);
  // The node tree from accessibility() is expected as the window's last child.
  QAccessibleInterface* root_node = window->child(window->childCount() - 1);
  ASSERT_NE(root_node, nullptr);
  EXPECT_EQ(root_node->text(QAccessible::Name).toStdString(), "Probe");
  // AccessRole::Application shows up to Qt as a Pane.
  EXPECT_EQ(root_node->role(), QAccessible::Pane);
  EXPECT_EQ(root_node->parent(), window);
  ASSERT_EQ(root_node->childCount(), 1);

  QAccessibleInterface* button = root_node->child(0);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(QAccessible::Name).toStdString(), "Press me");
  EXPECT_EQ(button->role(), QAccessible::Button);
  EXPECT_EQ(root_node->indexOfChild(button), 0);
  // Comparing pointers checks that a repeated query returns the same interface object, not a new
  // one.
  EXPECT_EQ(button, root_node->child(0)) << "one interface per node, stable across queries";

  QAccessibleActionInterface* actions = button->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
  const std::uint64_t frames = host->frame_count();
  // The press reaches perform_semantic_action before doAction returns, so the next line can check
  // it without running the loop.
  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(probe->semantic_actions, (std::vector<std::string>{"probe.button"}));
  ASSERT_TRUE(testing::settle(*host));
  // A handled action schedules exactly one frame.
  EXPECT_EQ(host->frame_count(), frames + 1) << "an action is followed by a frame";
}

TEST_F(HostTest, PointerShapeFollowsTheRootsAnswerAtThePointer) {
  struct Case {
    double y;
    Qt::CursorShape expected;
  };
  // Inside the band, above it, and both of its edges. 50 is included and 60 is not.
  const Case cases[] = {
      {55, Qt::SplitVCursor}, {10, Qt::ArrowCursor}, {50, Qt::SplitVCursor}, {60, Qt::ArrowCursor}};
  for (const Case& test_case : cases) {
    QTest::mouseMove(host.get(), QPoint(100, static_cast<int>(test_case.y)));
    EXPECT_EQ(host->cursor().shape(), test_case.expected) << "y=" << test_case.y;
  }
}

TEST_F(HostTest, SettledCallbackWaitsForTheRootToStopAskingForFrames) {
  // Four wanted frames: after the fourth sync the root stops asking and the host counts as
  // settled.
  probe->frames_wanted = 4;
  host->request_frame();
  bool called = false;
  bool reported_settled = false;
  int wanted_at_call = -1;
  // The second argument is a frame count. 1000 is far beyond the four frames needed here.
  host->call_when_settled(
      [&](bool settled) {
        called = true;
        reported_settled = settled;
        wanted_at_call = probe->frames_wanted;
      },
      1000);
  ASSERT_TRUE(wait_for(called));
  EXPECT_TRUE(reported_settled);
  // The callback runs only after the root has stopped asking, so it sees 0 frames still wanted.
  EXPECT_EQ(wanted_at_call, 0);

  // A root that never settles is reported as such once the frame limit is reached.
  probe->frames_wanted = 1'000'000;
  host->request_frame();
  called = false;
  // An absolute frame number: five frames past the current count.
  const std::uint64_t limit = host->frame_count() + 5;
  host->call_when_settled(
      [&](bool settled) {
        called = true;
        reported_settled = settled;
      },
      limit);
  ASSERT_TRUE(wait_for(called));
  EXPECT_FALSE(reported_settled);
  EXPECT_GE(host->frame_count(), limit);
  // Lets the root stop asking for frames once the test ends.
  probe->frames_wanted = 0;
}

TEST_F(HostTest, TranslatesQtInputIntoLogicalWindowEvents) {
  // Mouse and wheel events below carry a local position of (0, 0). Their expected positions come
  // from this global point mapped back into the window.
  const QPointF global = host->mapToGlobal(QPointF(12.5, 7.0));
  {
    // With Control held, the event's text is not "n", yet the key is expected as the character
    // 'n', so it must be taken from the Qt key code and not from the text.
    QKeyEvent event(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier, QString(QChar(0x0E)));
    const std::optional<InputEvent> translated = translate_input(event, *host);
    ASSERT_TRUE(translated.has_value());
    const auto& key = std::get<KeyPress>(*translated);
    EXPECT_EQ(key.key, Key::character_key('n'));
    EXPECT_TRUE(key.modifiers.control);
    EXPECT_FALSE(key.modifiers.shift);
    EXPECT_FALSE(key.repeat);
  }
  {
    // The fifth argument marks the event as an auto-repeat. The keypad Enter becomes the named
    // Enter key.
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, "\r", true);
    const std::optional<InputEvent> translated = translate_input(event, *host);
    ASSERT_TRUE(translated.has_value());
    const auto& key = std::get<KeyPress>(*translated);
    EXPECT_EQ(key.key, Key::named(NamedKey::Enter));
    EXPECT_TRUE(key.repeat);
  }
  {
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    const std::optional<InputEvent> translated = translate_input(event, *host);
    ASSERT_TRUE(translated.has_value());
    EXPECT_EQ(std::get<KeyPress>(*translated).key, Key::named(NamedKey::Escape));
  }
  {
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(0, 0), global, Qt::RightButton,
                      Qt::RightButton, Qt::ShiftModifier);
    const std::optional<InputEvent> translated = translate_input(event, *host);
    ASSERT_TRUE(translated.has_value());
    const auto& press = std::get<PointerPress>(*translated);
    EXPECT_EQ(press.button, PointerButton::Secondary);
    // (12.5, 7.0) comes from the global point, not from the local (0, 0) passed to the event.
    EXPECT_EQ(press.position, (Point{12.5, 7.0}));
    EXPECT_TRUE(press.modifiers.shift);
  }
  {
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(0, 0), global, Qt::MiddleButton,
                      Qt::MiddleButton, Qt::NoModifier);
    // A middle-button press has no translation, so translate_input returns nothing.
    EXPECT_FALSE(translate_input(event, *host).has_value());
  }
  {
    // Only an angle delta is given. Qt reports 120 angle units per wheel notch, so −240 becomes −2
    // lines.
    QWheelEvent event(QPointF(0, 0), global, QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    const std::optional<InputEvent> translated = translate_input(event, *host);
    ASSERT_TRUE(translated.has_value());
    const auto& wheel = std::get<Wheel>(*translated);
    EXPECT_EQ(wheel.unit, WheelUnit::Lines);
    EXPECT_DOUBLE_EQ(wheel.y, -2.0);
  }
  {
    // A pixel delta is present, so it wins and the unit is Pixels. The 120 angle delta is not
    // used.
    QWheelEvent event(QPointF(0, 0), global, QPoint(3, 48), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    const std::optional<InputEvent> translated = translate_input(event, *host);
    ASSERT_TRUE(translated.has_value());
    const auto& wheel = std::get<Wheel>(*translated);
    EXPECT_EQ(wheel.unit, WheelUnit::Pixels);
    EXPECT_DOUBLE_EQ(wheel.x, 3.0);
    EXPECT_DOUBLE_EQ(wheel.y, 48.0);
  }
}

}  // namespace
}  // namespace wexo_ui
