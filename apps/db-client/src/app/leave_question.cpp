// The question before pending table changes would be lost (leave_question.h): asking it,
// its answers, where the workspace goes afterwards, its card, keys and accessibility node, and
// the window's close, which asks it too.
#include <algorithm>
#include <utility>

#include "app/db_client_app.h"
#include "app/paint_helpers.h"
#include "framework/ui/button.h"
#include "framework/ui/scene.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace db_client {

using wexo_ui::AccessNode;
using wexo_ui::AccessRole;
using wexo_ui::EventResult;
using wexo_ui::Key;
using wexo_ui::KeyPress;
using wexo_ui::NamedKey;
using wexo_ui::Rect;

namespace {

// Indexed like LeaveAnswer (Stay 0, Discard 1, Apply 2), so a position in this array casts
// straight to an answer. perform_leave_action and the accessibility buttons rely on that, and
// reordering either side swaps what the buttons do.
constexpr std::array<std::string_view, 3> kLeaveActions = {kLeaveStay, kLeaveDiscard, kLeaveApply};
constexpr double kButtonGap = 10.0;

// Linear search by id. Gives nullptr when no profile has that id, for instance once the profile
// was removed after the question was asked.
const ConnectionProfile* profile_with_id(const std::vector<ConnectionProfile>& profiles,
                                         const ProfileId& id) {
  const auto found = std::ranges::find(profiles, id, &ConnectionProfile::id);
  return found == profiles.end() ? nullptr : &*found;
}

// Used only to choose the set of button labels.
bool closes(const LeaveQuestion& question) {
  return std::holds_alternative<CloseWindow>(question.destination);
}

}  // namespace

// True when the window may close at once, because there are no pending changes and no apply is
// running. Otherwise the card is shown, or the close waits behind the running apply, and the close
// is reported later through take_close_request.
bool DbClientApp::close_requested() {
  return !ask_before_leaving(CloseWindow{});
}

// Reads and clears the flag leave_for sets for CloseWindow, so each answered close is reported
// once.
bool DbClientApp::take_close_request() {
  return std::exchange(close_wanted_, false);
}

// Returns true when the caller must not go now. While an apply runs, the destination replaces any
// earlier one in after_apply_. With no changes the caller goes at once. Otherwise the card is
// shown; asking again while it shows replaces the destination and resets focus to Stay.
bool DbClientApp::ask_before_leaving(LeaveDestination destination) {
  const TableEditing& editing = table_editing_;
  if (editing.applying != 0) {
    // The answer is already given: go once the changes are saved (a failure keeps us here).
    after_apply_ = std::move(destination);
    return true;
  }
  if (editing.changes.empty()) {
    return false;
  }
  leave_question_ = LeaveQuestion{std::move(destination)};
  return true;
}

void DbClientApp::answer_leave_question(LeaveAnswer answer) {
  if (!leave_question_) {
    return;
  }
  // The destination is taken and the card closed before acting on the answer. That way the card is
  // gone whatever follows, and a question asked again on the chosen path starts fresh.
  LeaveDestination destination = std::move(leave_question_->destination);
  leave_question_.reset();
  switch (answer) {
    case LeaveAnswer::Stay:
      return;
    case LeaveAnswer::Discard:
      // Discard's outcome is not checked: the move happens either way.
      static_cast<void>(discard_pending_changes());
      leave_for(std::move(destination));
      return;
    case LeaveAnswer::Apply:
      // Deleting rows may ask the destructive confirmation first; dismissing it stays.
      after_apply_ = std::move(destination);
      // An immediate refusal drops the stored destination, so a later successful apply does not
      // move the workspace, and the reason goes to the status strip. The question is not asked
      // again.
      if (auto applied = apply_pending_changes(); !applied) {
        after_apply_.reset();
        session_.status = StatusError{applied.error()};
      }
      return;
  }
}

void DbClientApp::leave_for(LeaveDestination destination) {
  std::visit(
      [this](auto& target) {
        using Target = std::decay_t<decltype(target)>;
        if constexpr (std::is_same_v<Target, CloseWindow>) {
          close_wanted_ = true;
        } else if constexpr (std::is_same_v<Target, OpenTable>) {
          // If the table left the catalog while the card showed, this answer does nothing beyond
          // the Discard or Apply already chosen.
          if (find_relation(session_.catalog, target.schema, target.table) != nullptr) {
            session_.select_table(target.schema, target.table);
            reveal_in_tree(target.schema, target.table);
            close_sidebar_when_narrow();
          }
        } else {
          if (const ConnectionProfile* profile =
                  profile_with_id(session_.profiles, target.profile)) {
            // The pointer difference is the profile's index, because profile_with_id returns an
            // element of this same vector.
            connect_profile(static_cast<std::size_t>(profile - session_.profiles.data()));
          }
        }
      },
      destination);
}

std::string DbClientApp::leave_question_text() const {
  const std::string going = std::visit(
      [this](const auto& target) -> std::string {
        using Target = std::decay_t<decltype(target)>;
        if constexpr (std::is_same_v<Target, CloseWindow>) {
          return "Closing the window";
        } else if constexpr (std::is_same_v<Target, OpenTable>) {
          return "Opening " + target.schema + "." + target.table;
        } else {
          const ConnectionProfile* profile = profile_with_id(session_.profiles, target.profile);
          return profile == nullptr ? std::string("Connecting") : "Connecting to " + profile->name;
        }
      },
      leave_question_->destination);
  return going + " would lose them: apply them to the database first, or discard them.";
}

std::array<std::string_view, 3> DbClientApp::leave_labels() const {
  if (closes(*leave_question_)) {
    return {"Cancel", "Discard", "Apply"};
  }
  return {"Stay", "Discard and go", "Apply and go"};
}

void DbClientApp::paint_leave_question(wexo_ui::DrawContext& context) {
  LeaveQuestion& question = *leave_question_;
  const wexo_ui::ThemeColors& colors = context.theme.colors;
  const Rect& app = layout_.app;
  context.scene.fill_rect(app, colors.scrim);
  // The card is 520 wide, narrowed to fit the window, and 170 high, centred. A 1000 by 700 window
  // at the origin gives x 240 to 760 and y 265 to 435.
  const double width = std::min(app.width(), 520.0);
  const double height = 170.0;
  const Rect card{app.x0 + (app.width() - width) / 2, app.y0 + (app.height() - height) / 2,
                  app.x0 + (app.width() + width) / 2, app.y0 + (app.height() + height) / 2};
  paint_panel(context, card, 10);
  context.text.draw_text(context.scene, {card.x0 + 24, card.y0 + 22}, pending_changes_title(), 18,
                         colors.text, width - 48);
  context.text.draw_text(context.scene, {card.x0 + 24, card.y0 + 56}, leave_question_text(), 12,
                         colors.text_muted, width - 48);

  const std::array<std::string_view, 3> labels = leave_labels();
  constexpr std::array<wexo_ui::ButtonVariant, 3> kVariants = {wexo_ui::ButtonVariant::Default,
                                                               wexo_ui::ButtonVariant::Destructive,
                                                               wexo_ui::ButtonVariant::Primary};
  double right = card.x1 - 20;
  // Counts down so the buttons are laid out from the right edge leftwards, with Apply rightmost.
  // Each is its label's width plus 28 (at least 76), 32 high, 16 above the card's bottom and 10
  // apart. The rectangles are stored for routing and accessibility, so clicks test what was
  // painted.
  for (std::size_t index = labels.size(); index-- > 0;) {
    const double button_width = std::max(76.0, context.text.measure(labels[index], 12).width + 28);
    question.buttons[index] = {right - button_width, card.y1 - 48, right, card.y1 - 16};
    right -= button_width + kButtonGap;
    wexo_ui::Button::paint(context, question.buttons[index], labels[index],
                           {.variant = kVariants[index],
                            .corner_radius = 6,
                            .label_size = 12,
                            .hovered = question.buttons[index].contains(layout_.pointer),
                            .focused = static_cast<std::size_t>(question.focused) == index});
  }
}

EventResult DbClientApp::route_leave_question(const wexo_ui::InputEvent& event) {
  LeaveQuestion& question = *leave_question_;
  if (const auto* move = std::get_if<wexo_ui::PointerMove>(&event)) {
    layout_.pointer = move->position;
  } else if (const auto* press = std::get_if<wexo_ui::PointerPress>(&event)) {
    layout_.pointer = press->position;
    // The first button under a primary press answers with its own index, which the button order
    // makes the matching LeaveAnswer.
    for (std::size_t index = 0; index < question.buttons.size(); ++index) {
      if (press->button == wexo_ui::PointerButton::Primary &&
          question.buttons[index].contains(press->position)) {
        answer_leave_question(static_cast<LeaveAnswer>(index));
        break;
      }
    }
  } else if (const auto* key = std::get_if<KeyPress>(&event); key != nullptr && !key->repeat) {
    const auto focused = static_cast<std::size_t>(question.focused);
    if (key->key == Key::named(NamedKey::Escape)) {
      answer_leave_question(LeaveAnswer::Stay);
    } else if (key->key == Key::named(NamedKey::Tab)) {
      // Tab moves focus right, wrapping. Shift+Tab adds 2, which is one step left modulo 3: from
      // Stay (0) it goes to Apply (2).
      question.focused = static_cast<LeaveAnswer>((focused + (key->modifiers.shift ? 2 : 1)) % 3);
    } else if (key->key == Key::named(NamedKey::Enter) || key->key == Key::character_key(U' ')) {
      answer_leave_question(question.focused);
    }
  }
  // Everything under the card's backdrop is inert.
  return EventResult::Consumed;
}

// Answers by the id's position in kLeaveActions. An unknown id returns false; a known one returns
// true even when no card is showing, in which case answering does nothing.
bool DbClientApp::perform_leave_action(std::string_view id) {
  const auto found = std::ranges::find(kLeaveActions, id);
  if (found == kLeaveActions.end()) {
    return false;
  }
  answer_leave_question(static_cast<LeaveAnswer>(found - kLeaveActions.begin()));
  return true;
}

// Button bounds are those of the last paint, and default rectangles if the card was never painted.
AccessNode DbClientApp::leave_question_accessibility() const {
  const LeaveQuestion& question = *leave_question_;
  const std::array<std::string_view, 3> labels = leave_labels();
  std::vector<AccessNode> buttons;
  for (std::size_t index = 0; index < labels.size(); ++index) {
    AccessNode button = AccessNode(std::string(kLeaveActions[index]), AccessRole::Button)
                            .with_label(std::string(labels[index]));
    button.states.action_target = true;
    button.states.focusable = true;
    button.states.focused = static_cast<std::size_t>(question.focused) == index;
    button.bounds = question.buttons[index];
    buttons.push_back(std::move(button));
  }
  // The first button is Stay, which Escape also answers.
  buttons.front().description = "Escape";
  AccessNode card = AccessNode("db.leave", AccessRole::Dialog)
                        .with_label(pending_changes_title())
                        .with_description(leave_question_text())
                        .with_children(std::move(buttons));
  // The dialog covers the whole window, as the painted backdrop does.
  card.bounds = layout_.app;
  return card;
}

}  // namespace db_client
