/*
 * Tests TextInput in two modes. Headless, handle_event and draw work on the model alone and
 * drawing goes to a RecordingScene. Hosted, a HostWidget gives each attached input a QLineEdit,
 * and keys, text and focus pass between that line edit and the model. The helpers build key and
 * pointer events. TextInputHostTest puts a FormRoot in a shown host and waits with settle until no
 * frame is pending, so the line edits exist and are placed before each test.
 */
#include "framework/ui/text_input.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <memory>

#include "framework/ui/fixed_text_renderer.h"
#include "framework/ui/recording_scene.h"
#include "framework/ui/theme.h"
#include "test_application.h"

namespace wexo_ui {
namespace {

// The key code comes from the first byte only (0 for an empty text); the characters typed travel
// whole in text.
KeyPress typed(std::string text) {
  KeyPress press;
  press.key = Key::character_key(static_cast<char32_t>(text.empty() ? 0 : text.front()));
  press.text = std::move(text);
  return press;
}

KeyPress named(NamedKey name) {
  KeyPress press;
  press.key = Key::named(name);
  return press;
}

PointerPress press_at(Point position) {
  PointerPress press;
  press.position = position;
  return press;
}

TEST(TextInputTest, BuildersSetIdInitialValueAndMask) {
  const TextInput port = TextInput::local().with_id("db_connection_port").with_initial_value("5432");
  EXPECT_EQ(port.id(), "db_connection_port");
  EXPECT_EQ(port.text(), "5432");
  EXPECT_FALSE(port.is_masked());
  const TextInput password = TextInput::local().with_id("db_connection_password").masked();
  EXPECT_TRUE(password.is_masked());
  EXPECT_EQ(password.text(), "");
  EXPECT_DOUBLE_EQ(port.content_height(), 13 * 1.25);
}

TEST(TextInputTest, HeadlessTypingEditsTheModelOnlyWhileFocused) {
  struct Case {
    const char* name;
    std::vector<InputEvent> events;
    std::string expected;
  };
  // The frame spans 10..210 by 10..38: (20,20) lies inside it and (300,300) outside.
  const Rect frame{10, 10, 210, 38};
  // Backspace after "é" removes both of its bytes together, and Backspace on an empty text leaves
  // it empty.
  const Case cases[] = {
      {"unfocused keys do nothing", {typed("a")}, "ab"},
      {"press inside focuses", {press_at({20, 20}), typed("c"), typed("\u00e9")}, "abc\u00e9"},
      {"backspace removes a code point",
       {press_at({20, 20}), typed("\u00e9"), named(NamedKey::Backspace)}, "ab"},
      {"backspace on empty text", {press_at({20, 20}), named(NamedKey::Backspace),
                                   named(NamedKey::Backspace), named(NamedKey::Backspace)}, ""},
      {"press outside unfocuses", {press_at({20, 20}), press_at({300, 300}), typed("x")}, "ab"},
  };
  for (const Case& test_case : cases) {
    TextInput input = TextInput::local().with_initial_value("ab");
    input.set_rect(frame);
    for (const InputEvent& event : test_case.events) {
      input.handle_event(event);
    }
    EXPECT_EQ(input.text(), test_case.expected) << test_case.name;
  }

  // A whole text selected (a field reached by Tab) is replaced by the next edit, once.
  const std::pair<InputEvent, const char*> after_select_all[] = {{typed("x"), "x1"},
                                                                 {named(NamedKey::Backspace), "1"}};
  for (const auto& [edit, expected] : after_select_all) {
    TextInput selected = TextInput::local().with_initial_value("localhost");
    selected.set_focused(true);
    selected.select_all();
    selected.handle_event(edit);
    selected.handle_event(typed("1"));
    EXPECT_EQ(selected.text(), expected);
  }

  TextInput input = TextInput::local();
  input.set_focused(true);
  KeyPress control_a = typed("a");
  control_a.modifiers.control = true;
  // Focused, with no line edit: a Control chord, a control character such as Tab and a named key
  // such as Escape are all Ignored and type nothing.
  EXPECT_EQ(input.handle_event(control_a), EventResult::Ignored) << "a shortcut types nothing";
  EXPECT_EQ(input.handle_event(typed("\t")), EventResult::Ignored) << "control characters";
  EXPECT_EQ(input.handle_event(named(NamedKey::Escape)), EventResult::Ignored);
  EXPECT_EQ(input.text(), "");
}

TEST(TextInputTest, SemanticActionFocusesAndSetsTheText) {
  TextInput input = TextInput::local().with_id("db_connection_port").with_initial_value("5432");
  // Actions are matched by id; another input's id returns false and changes nothing.
  EXPECT_FALSE(input.perform_semantic_action("db_connection_host", std::string("x")));
  EXPECT_TRUE(input.perform_semantic_action("db_connection_port", std::monostate{}));
  EXPECT_TRUE(input.focused());
  EXPECT_EQ(input.text(), "5432") << "without a value only the focus moves";
  EXPECT_TRUE(input.perform_semantic_action("db_connection_port", std::string("6543")));
  EXPECT_EQ(input.text(), "6543");
}

TEST(TextInputTest, AccessibilityKeepsMaskedTextOut) {
  TextInput host = TextInput::local().with_id("db_connection_host").with_initial_value("localhost");
  host.set_rect({0, 0, 100, 28});
  const AccessNode node = *host.accessibility();
  EXPECT_EQ(node.id, "db_connection_host");
  EXPECT_EQ(node.role, AccessRole::TextField);
  EXPECT_EQ(node.value, "localhost");
  EXPECT_FALSE(node.states.protected_text);
  EXPECT_EQ(node.bounds, (Rect{0, 0, 100, 28}));

  TextInput password = TextInput::local().with_id("db_connection_password").masked();
  password.set_text("secret");
  const AccessNode hidden = *password.accessibility();
  // A masked input exposes no value and marks its text as protected.
  EXPECT_EQ(hidden.value, std::nullopt);
  EXPECT_TRUE(hidden.states.protected_text);
}

TEST(TextInputTest, HeadlessPaintShowsFrameAndTextOrBullets) {
  const Theme theme = Theme::dark();
  FixedTextRenderer text;
  struct Case {
    bool masked;
    bool focused;
    std::string shown;
  };
  // "café" is 5 bytes but 4 code points, so the mask shows four bullets.
  const Case cases[] = {{false, false, "caf\u00e9"}, {true, true, "\u2022\u2022\u2022\u2022"}};
  for (const Case& test_case : cases) {
    TextInput input = TextInput::local().with_initial_value("caf\u00e9");
    if (test_case.masked) {
      input = std::move(input).masked();
    }
    input.set_rect({10, 10, 210, 38});
    input.set_focused(test_case.focused);
    RecordingScene scene;
    DrawContext context{scene, text, theme, {0, 0, 800, 600}};
    input.draw(context);
    const auto fills = scene.ops_of<RoundedFillOp>();
    ASSERT_EQ(fills.size(), 1U);
    EXPECT_EQ(fills[0].color, theme.colors.code_surface);
    const auto strokes = scene.ops_of<StrokeRectOp>();
    // Focus adds a second stroke, in the accent colour, after the outline.
    ASSERT_EQ(strokes.size(), test_case.focused ? 2U : 1U);
    if (test_case.focused) {
      EXPECT_EQ(strokes[1].color, theme.colors.accent);
    }
    ASSERT_EQ(scene.texts(), (std::vector<std::string>{test_case.shown}));
    // x = frame left 10 + 8; y centres a 15.6-high line in the 28-high frame: 10 + 6.2 = 16.2.
    EXPECT_EQ(scene.ops_of<TextOp>()[0].top_left, (Point{18, 10 + (28 - 15.6) / 2}));
  }
}

// A root holding two inputs, drawing only those it is told to.
class FormRoot final : public Widget {
 public:
  // Both inputs get their rects only in draw, so their line edits are placed after a frame has
  // run.
  TextInput name = TextInput::local().with_id("name").with_initial_value("New connection");
  TextInput password = TextInput::local().with_id("password").masked();
  bool draw_password = true;

  // Passes the parent to both inputs; with nullptr their line edits are removed.
  void attach_native(NativeParent* parent) override {
    name.attach_native(parent);
    password.attach_native(parent);
  }
  void draw(DrawContext& context) override {
    name.set_rect({20, 20, 300, 48});
    name.draw(context);
    if (draw_password) {
      password.set_rect({20, 60, 300, 88});
      password.draw(context);
    }
  }
};

// The index follows findChildren's order; null when there are fewer line edits.
QLineEdit* line_edit_of(HostWidget& host, int index) {
  const QList<QLineEdit*> edits = host.findChildren<QLineEdit*>();
  return index < edits.size() ? edits[index] : nullptr;
}

class TextInputHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::test_application();
    auto root = std::make_unique<FormRoot>();
    form = root.get();
    // With follow_desktop_theme off, the host keeps the light theme whatever the desktop uses.
    host = std::make_unique<HostWidget>(std::move(root), Theme::light(),
                                        HostOptions{.follow_desktop_theme = false});
    host->resize(400, 200);
    host->show();
    host->activateWindow();
    // settle returns false when the host still wants frames after its frame limit.
    ASSERT_TRUE(testing::settle(*host));
  }

  FormRoot* form = nullptr;
  std::unique_ptr<HostWidget> host;
};

TEST_F(TextInputHostTest, NativeLineEditsShowInsideTheFrameWhileDrawn) {
  ASSERT_EQ(host->findChildren<QLineEdit*>().size(), 2);
  QLineEdit* name = line_edit_of(*host, 0);
  QLineEdit* password = line_edit_of(*host, 1);
  ASSERT_NE(name, nullptr);
  ASSERT_NE(password, nullptr);
  EXPECT_TRUE(name->isVisible());
  // The frame 20..300 by 20..48 inset gives x 28, width 280 − 16 = 264, y 21, height 28 − 2 = 26.
  EXPECT_EQ(name->geometry(), QRect(28, 21, 264, 26)) << "inset 8 left and right, 1 up and down";
  EXPECT_EQ(name->text().toStdString(), "New connection");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(password->isVisible());

  // Once the password is no longer drawn, the next settled frame hides its line edit.
  form->draw_password = false;
  host->update();
  ASSERT_TRUE(testing::settle(*host));
  QCoreApplication::processEvents();
  EXPECT_FALSE(password->isVisible()) << "not drawn, not shown";
  EXPECT_TRUE(name->isVisible());
}

TEST_F(TextInputHostTest, TypingIntoTheLineEditUpdatesTheModelAndSetTextTheLineEdit) {
  QLineEdit* name = line_edit_of(*host, 0);
  ASSERT_NE(name, nullptr);
  name->setFocus();
  // keyClicks sends real key events to the line edit, and the model's text follows them.
  QTest::keyClicks(name, "!x");
  EXPECT_EQ(form->name.text(), "New connection!x");
  form->name.set_text("prod");
  EXPECT_EQ(name->text().toStdString(), "prod");
  EXPECT_EQ(form->name.handle_event(typed("y")), EventResult::Ignored)
      << "keys are Qt's while a line edit exists";
  EXPECT_EQ(form->name.text(), "prod");
}

TEST_F(TextInputHostTest, FocusFollowsQtAndTheModel) {
  QLineEdit* name = line_edit_of(*host, 0);
  QLineEdit* password = line_edit_of(*host, 1);
  // Focus set on the model moves Qt's focus; then focus moved in Qt moves the model's.
  form->password.set_focused(true);
  QCoreApplication::processEvents();
  EXPECT_TRUE(password->hasFocus());
  EXPECT_TRUE(form->password.focused());
  name->setFocus(Qt::MouseFocusReason);
  QCoreApplication::processEvents();
  EXPECT_TRUE(form->name.focused());
  EXPECT_FALSE(form->password.focused()) << "Qt moved the focus away";
}

TEST_F(TextInputHostTest, DetachingKeepsTheTextAndRemovesTheLineEdit) {
  form->name.set_text("kept");
  // Detaching with nullptr removes both line edits but keeps the model's text; attaching again
  // recreates them showing that text.
  form->attach_native(nullptr);
  EXPECT_TRUE(host->findChildren<QLineEdit*>().empty());
  EXPECT_EQ(form->name.text(), "kept");
  form->attach_native(&host->native_parent());
  ASSERT_EQ(host->findChildren<QLineEdit*>().size(), 2);
  EXPECT_EQ(line_edit_of(*host, 0)->text().toStdString(), "kept");
}

}  // namespace
}  // namespace wexo_ui
