// The connection dialog on screen: painting, input and its accessibility node.
#include <algorithm>
#include <array>
#include <span>

#include "app/connection_dialog.h"
#include "app/connection_dialog_parts.h"
#include "app/paint_helpers.h"
#include "doc/records.h"
#include "framework/ui/button.h"
#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace db_client::dialog_parts {

// The table is indexed by the field's enum value, so its entries must follow DialogField's order
// and count; for example, a field whose value is 8 gets "SSH host".
std::string_view field_label(DialogField field) {
  constexpr std::array<std::string_view, kDialogFieldCount> kLabels = {
      "Name", "Host", "Port", "Database", "User", "Password", "SQLite file path",
      "CA file (empty: the system's certificate authorities)", "SSH host", "SSH port",
      "SSH user (empty: yours)", "Private key file (this computer only)",
      "SSH passphrase or password"};
  return kLabels[static_cast<std::size_t>(field)];
}

// Gives assistive technology a plainer name where the visible label carries a parenthetical hint
// or is a bare "Name"; every other field reuses field_label.
std::string_view field_access_label(DialogField field) {
  switch (field) {
    case DialogField::Name:
      return "Connection name";
    case DialogField::CaFile:
      return "CA file";
    case DialogField::SshUser:
      return "SSH user";
    case DialogField::SshKeyFile:
      return "Private key file";
    default:
      return field_label(field);
  }
}

// The id is "db.modal.field:" plus the field's name. The native handle and bounds come from the
// line edit's node when it reports one; otherwise the node has neither. The password and the SSH
// secret are marked protected and carry no value, while every other field exposes its current
// text.
wexo_ui::AccessNode field_node(const ConnectionDialog& dialog, DialogField field,
                               std::string label) {
  wexo_ui::AccessNode node("db.modal.field:" + std::string(dialog_field_name(field)),
                           wexo_ui::AccessRole::TextField);
  node.label = std::move(label);
  node.states.focusable = true;
  node.states.focused = dialog.input(field).focused();
  node.states.action_target = true;
  // The field's own line edit is the object assistive technology reads and writes.
  if (std::optional<wexo_ui::AccessNode> own = dialog.input(field).accessibility()) {
    node.native = own->native;
    node.bounds = own->bounds;
  }
  if (field == DialogField::Password || field == DialogField::SshSecret) {
    node.states.protected_text = true;
  } else {
    node.value = dialog.field_text(field);
  }
  return node;
}

void paint_segments(wexo_ui::DrawContext& context, double x0, double top, double height,
                    std::span<const std::string_view> labels, std::size_t selected,
                    std::span<wexo_ui::Rect> rects) {
  const wexo_ui::ThemeColors& colors = context.theme.colors;
  // Splits the 412-point inner width (460 less 24 on each side) evenly and trims 6 from each
  // segment for a gap. Three labels give 137.33 per slot and segments 131.33 wide. The width
  // ignores x0, so the row fills the inner width only when x0 is the card's left edge plus 24.
  const double width = (kCardWidth - 48.0) / static_cast<double>(labels.size());
  for (std::size_t index = 0; index < labels.size(); ++index) {
    const double sx = x0 + static_cast<double>(index) * width;
    // rects must hold at least labels.size() entries; callers read them back for hit tests and the
    // focus ring.
    rects[index] = {sx, top, sx + width - 6, top + height};
    const bool chosen = index == selected;
    if (chosen) {
      context.scene.fill_rounded_rect(rects[index], 6, colors.accent);
    } else {
      wexo_ui::surface::card(context.scene, rects[index], 6, colors.code_surface, context.theme);
    }
    const wexo_ui::Size label = context.text.measure(labels[index], 12.5);
    context.text.draw_text(
        context.scene,
        {rects[index].x0 + (rects[index].width() - label.width) / 2,
         centred_y(rects[index], label.height)},
        labels[index], 12.5,
        chosen ? wexo_ui::Colors::on_surface(colors.accent).primary : colors.text);
  }
}

// Each radio's id is id_prefix plus the key, and its label comes from the same index of labels, so
// labels must be at least as long as keys. Only the checked radio can report focus, so focus on
// the group lands on the current choice.
wexo_ui::AccessNode choice_group(std::string label, std::string_view id_prefix,
                                 std::span<const std::string_view> keys,
                                 std::span<const std::string_view> labels, std::size_t selected,
                                 bool focused) {
  using wexo_ui::AccessNode;
  std::vector<AccessNode> radios;
  for (std::size_t index = 0; index < keys.size(); ++index) {
    AccessNode radio = AccessNode(std::string(id_prefix) + std::string(keys[index]),
                                  wexo_ui::AccessRole::RadioButton)
                           .with_label(std::string(labels[index]));
    radio.states.focusable = true;
    radio.states.checked = index == selected;
    radio.states.focused = radio.states.checked && focused;
    radio.states.action_target = true;
    radios.push_back(std::move(radio));
  }
  return AccessNode("", wexo_ui::AccessRole::Group)
      .with_label(std::move(label))
      .with_children(std::move(radios));
}

}  // namespace db_client::dialog_parts

namespace db_client {

namespace {

using wexo_ui::Rect;
using namespace dialog_parts;

constexpr double kBrowseWidth = 88.0;
// Both arrays are indexed by Engine's numeric value, here and in handle_event's cast back from a
// segment index, so their order must match Engine's values.
constexpr std::array<std::string_view, 3> kEngineLabels = {"SQLite", "PostgreSQL", "MySQL"};
constexpr std::array<std::string_view, 3> kEngineKeys = {"sqlite", "postgres", "mysql"};
constexpr std::array<std::string_view, 3> kTlsLabels = {"Prefer", "Require", "Verify certificate"};
constexpr std::string_view kPasswordNote =
    "Unless remembered in the system keyring, the password is kept in memory for this session "
    "only. It is never written to the workspace folder.";
constexpr double kRememberRow = 26.0;

// The mode's position in kDialogTlsModes, which is also its index into kTlsLabels and
// tls_segments_.
std::size_t tls_index(TlsMode mode) {
  return static_cast<std::size_t>(std::ranges::find(kDialogTlsModes, mode) -
                                  kDialogTlsModes.begin());
}

}  // namespace

// Sizes the card from the rows that will show, centres it in the workspace, then paints top down.
// Along the way it stores every hit rectangle (segments, browse, SSH toggle, Cancel, Save), which
// handle_event and the focus ring below read, so input always works against the last frame drawn.
void ConnectionDialog::draw(wexo_ui::DrawContext& context, const Rect& workspace) {
  const wexo_ui::Theme& theme = context.theme;
  const wexo_ui::ThemeColors& colors = theme.colors;
  context.scene.fill_rect(workspace, colors.scrim);

  const bool server = engine_ != Engine::Sqlite;
  const bool verify = server && tls_mode_ == TlsMode::VerifyCertificate;
  // Servers: the TLS row, and the CA file's row under it for Verify certificate.
  const double base = server ? 328 + 2 * theme.input_height + kRowAdvance * (verify ? 2 : 1) +
                                   kRememberRow
                             : 216 + theme.input_height;
  // Adds the title, segment and button room plus the SSH section's height, which is 0 for SQLite;
  // each term has to match a step of the painting below.
  const double height = base + 32 + theme.input_label_height + ssh_section_height();
  const double x0 = workspace.x0 + (workspace.width() - kCardWidth) / 2;
  const double y0 = workspace.y0 + (workspace.height() - height) / 2;
  card_ = {x0, y0, x0 + kCardWidth, y0 + height};
  paint_panel(context, card_, 12);
  // The title sits higher and the segments lower than a 20 / 36 layout would put them, so
  // an 18-point title never runs into the segments; the card's spare bottom room absorbs it.
  context.text.draw_text(context.scene, {x0 + 24, y0 + 16}, "New connection", 18, colors.text);

  // The engine segments start 50 below the card's top, and the field rows start 48 below them: the
  // 32-tall segments plus a 16-point gap.
  const double top = y0 + 50;
  paint_segments(context, x0 + 24, top, 32, kEngineLabels, static_cast<std::size_t>(engine_),
                 segments_);

  // Rows: Name; Host | Port; Database; User | Password; the TLS choice; [CA file] (servers)
  // or Name; file path.
  std::vector<std::vector<DialogField>> rows;
  if (server) {
    // The empty row stands for the TLS choice, which the loop's first branch paints.
    rows = {{DialogField::Name},
            {DialogField::Host, DialogField::Port},
            {DialogField::Database},
            {DialogField::User, DialogField::Password},
            {}};
    // The CA file row shows only for Verify certificate, matching the second row that base counts.
    if (verify) {
      rows.push_back({DialogField::CaFile});
    }
  } else {
    rows = {{DialogField::Name}, {DialogField::FilePath}};
  }
  double y = top + 48;
  // Cleared each frame so that a SQLite layout, which has no TLS row, leaves no old TLS segments
  // for clicks or the ring.
  tls_segments_ = {};
  for (const std::vector<DialogField>& row : rows) {
    if (row.empty()) {
      context.text.draw_text(context.scene, {x0 + 24, y}, "TLS", 11, colors.text_muted);
      paint_segments(context, x0 + 24, y + 16, kSegmentRowHeight, kTlsLabels,
                     tls_index(tls_mode_), tls_segments_);
      y += kRowAdvance;
      continue;
    }
    for (std::size_t column = 0; column < row.size(); ++column) {
      // Column 1 starts 12 after the 280.16-wide left input. A lone field spans to 436, while the
      // first of a pair stops where the left input ends.
      const double left = column == 0 ? x0 + 24 : x0 + 24 + kLeftInputWidth + 12;
      double right = row.size() == 1 || column == 1 ? x0 + 436 : x0 + 24 + kLeftInputWidth;
      if (row[column] == DialogField::FilePath) {
        // The file path can be typed or chosen with the desktop's file picker.
        browse_button_ = {x0 + 436 - kBrowseWidth, y + 16, x0 + 436, y + 44};
        wexo_ui::Button::paint(context, browse_button_, "Browse…",
                               {.corner_radius = 6, .label_size = 12.5,
                                .hovered = browse_button_.contains(pointer_)});
        right = browse_button_.x0 - 8;
      }
      context.text.draw_text(context.scene, {left, y}, field_label(row[column]), 11,
                             colors.text_muted);
      wexo_ui::TextInput& field = input(row[column]);
      field.set_rect({left, y + 16, right, y + 44});
      field.draw(context);
    }
    y += kRowAdvance;
    // The keyring checkbox goes under the User | Password row and adds its own 26-point row, which
    // base counts.
    if (row.size() == 2 && row[1] == DialogField::Password) {
      remember_.draw(context, {x0 + 24, y - 4}, control_ == DialogControl::Remember);
      y += kRememberRow;
    }
  }
  // Cleared before the SSH section so that SQLite frames and collapsed sections leave no stale
  // toggle or login segments to hit.
  ssh_toggle_ = {};
  ssh_auth_segments_ = {};
  if (server) {
    y = draw_ssh_section(context, x0, y);
    // Servers have no file path row, so a browse rectangle left from an earlier SQLite frame is
    // dropped.
    browse_button_ = {};
    double line_top = y + 2;
    // The note wraps to the 412-point inner width, starting 2 below the last row, and each line
    // steps down by its measured height.
    for (const std::string& line : context.text.wrap_to_width(kPasswordNote, 10.5, 412)) {
      context.text.draw_text(context.scene, {x0 + 24, line_top}, line, 10.5, colors.text_muted);
      line_top += context.text.measure(line, 10.5).height;
    }
  }

  // Both buttons hang from the card's bottom-right corner, 32 tall and 16 above the bottom: Save
  // is 76 wide and ends 24 in, and Cancel is 90 wide with a 10-point gap.
  cancel_ = {card_.x1 - 200, card_.y1 - 48, card_.x1 - 110, card_.y1 - 16};
  save_ = {card_.x1 - 100, card_.y1 - 48, card_.x1 - 24, card_.y1 - 16};
  wexo_ui::Button::paint(context, cancel_, "Cancel",
                         {.corner_radius = 6, .label_size = 12.5,
                          .hovered = cancel_.contains(pointer_)});
  wexo_ui::Button::paint(context, save_, "Save",
                         {.corner_radius = 6, .label_size = 12.5,
                          .hovered = save_.contains(pointer_)});

  // The keyboard's place when it is not in a field (fields ring themselves).
  Rect ring;
  // Only segment choices and buttons appear here; text fields and the remember checkboxes show
  // their own focus, so for them ring keeps its default and nothing is stroked.
  if (control_ == DialogControl::Engine) {
    ring = segments_[static_cast<std::size_t>(engine_)];
  } else if (control_ == DialogControl::Tls) {
    ring = tls_segments_[tls_index(tls_mode_)];
  } else if (control_ == DialogControl::Browse) {
    ring = browse_button_;
  } else if (control_ == DialogControl::SshToggle) {
    ring = ssh_toggle_;
  } else if (control_ == DialogControl::SshAuth) {
    ring = ssh_auth_segments_[static_cast<std::size_t>(
        std::ranges::find(kDialogSshAuths, ssh_auth_) - kDialogSshAuths.begin())];
  } else if (control_ == DialogControl::Cancel) {
    ring = cancel_;
  } else if (control_ == DialogControl::Save) {
    ring = save_;
  }
  if (!ring.is_empty()) {
    context.scene.stroke_rect(ring.grown(2, 2), 8, 2.0, colors.accent);
  }
}

// A move records the pointer and returns a default DialogInput, and any event that is neither a
// move nor a press returns nullopt. A press records the pointer. A non-primary press returns a
// default DialogInput. A primary press on Cancel or confirm returns that outcome, and any other
// primary press returns nullopt so the caller hit-tests its own controls.
std::optional<DialogInput> card_pointer_event(const wexo_ui::InputEvent& event,
                                              wexo_ui::Point& pointer, const wexo_ui::Rect& cancel,
                                              const wexo_ui::Rect& confirm) {
  if (const auto* move = std::get_if<wexo_ui::PointerMove>(&event)) {
    pointer = move->position;
    return DialogInput{};
  }
  const auto* press = std::get_if<wexo_ui::PointerPress>(&event);
  if (press == nullptr) {
    return std::nullopt;
  }
  pointer = press->position;
  if (press->button != wexo_ui::PointerButton::Primary) {
    return DialogInput{};
  }
  if (cancel.contains(press->position)) {
    return DialogInput{DialogOutcome::Cancel};
  }
  if (confirm.contains(press->position)) {
    return DialogInput{DialogOutcome::Save};
  }
  return std::nullopt;
}

// Presses that card_pointer_event leaves are tested in a fixed order, and the first hit wins: the
// remember checkboxes, browse, the SSH toggle, the SSH login segments, the engine and TLS
// segments, then the visible fields. Keys go through handle_key first.
DialogInput ConnectionDialog::handle_event(const wexo_ui::InputEvent& event) {
  using wexo_ui::EventResult;
  using wexo_ui::NamedKey;
  if (const std::optional<DialogInput> answer = card_pointer_event(event, pointer_, cancel_, save_)) {
    return *answer;
  }
  if (const auto* press = std::get_if<wexo_ui::PointerPress>(&event)) {
    // remember_ is drawn only for servers, so a rectangle kept from a server frame is ignored once
    // SQLite is chosen.
    if (engine_ != Engine::Sqlite && remember_.rect().contains(press->position)) {
      focus_control(DialogControl::Remember);
      remember_.toggle();
      return {};
    }
    if (shows_ssh_secret() && ssh_remember_.rect().contains(press->position)) {
      focus_control(DialogControl::SshRemember);
      ssh_remember_.toggle();
      return {};
    }
    if (browse_button_.contains(press->position)) {
      browse_for_file();
      return {};
    }
    if (ssh_toggle_.contains(press->position)) {
      ssh_open_ = !ssh_open_;
      return {};
    }
    for (std::size_t index = 0; index < ssh_auth_segments_.size(); ++index) {
      if (ssh_auth_segments_[index].contains(press->position)) {
        ssh_auth_ = kDialogSshAuths[index];
        return {};
      }
    }
    for (std::size_t index = 0; index < segments_.size(); ++index) {
      // Engine and TLS segments share one loop and one index, with the engine segment tested first
      // at each index.
      if (segments_[index].contains(press->position)) {
        engine_ = static_cast<Engine>(index);
        return {};
      }
      if (tls_segments_[index].contains(press->position)) {
        tls_mode_ = kDialogTlsModes[index];
        return {};
      }
    }
    for (const DialogField field : visible_fields()) {
      // The same press is handed to the line edit after focusing, so it can place the caret, and
      // the edit's result is returned.
      if (input(field).rect().contains(press->position)) {
        focus_field(field);
        return {DialogOutcome::Nothing, input(field).handle_event(event)};
      }
    }
    return {};
  }
  if (const auto* key = std::get_if<wexo_ui::KeyPress>(&event)) {
    const DialogInput answer = handle_key(*key);
    // The focused field gets the key only when handle_key neither chose an outcome nor consumed
    // it.
    if (answer.result == EventResult::Ignored && answer.outcome == DialogOutcome::Nothing) {
      if (const std::optional<DialogField> field = focused_field()) {
        return {DialogOutcome::Nothing, input(*field).handle_event(event)};
      }
      return {};
    }
    return answer;
  }
  if (std::holds_alternative<wexo_ui::PointerRelease>(event)) {
    // A release after a press in a field belongs to its line edit (selection by dragging).
    return {DialogOutcome::Nothing, EventResult::Ignored};
  }
  return {};
}

// Focused buttons come first: Enter or Space presses them, while only Space toggles a remember
// checkbox (Enter there saves). After that, Escape cancels and Enter saves from anywhere, Tab
// moves focus (backwards with Shift), and the arrow keys cycle the focused segment choice.
DialogInput ConnectionDialog::handle_key(const wexo_ui::KeyPress& key) {
  using wexo_ui::NamedKey;
  const bool space = key.key == wexo_ui::Key::character_key(U' ') && !key.modifiers.control;
  // Enter or Space on a focused button presses it.
  const bool presses = key.key.name == NamedKey::Enter || space;
  if (presses && control_ == DialogControl::Cancel) {
    return {DialogOutcome::Cancel};
  }
  if (presses && control_ == DialogControl::Browse) {
    browse_for_file();
    return {};
  }
  if (space && control_ == DialogControl::Remember) {
    remember_.toggle();
    return {};
  }
  if (space && control_ == DialogControl::SshRemember) {
    ssh_remember_.toggle();
    return {};
  }
  if (presses && control_ == DialogControl::Save) {
    return {DialogOutcome::Save};
  }
  if (presses && control_ == DialogControl::SshToggle) {
    ssh_open_ = !ssh_open_;
    return {};
  }
  switch (key.key.name) {
    case NamedKey::Escape:
      return {DialogOutcome::Cancel};
    case NamedKey::Enter:
      return {DialogOutcome::Save};
    case NamedKey::Tab:
      move_focus(key.modifiers.shift);
      return {};
    case NamedKey::Left:
    case NamedKey::Up:
    case NamedKey::Right:
    case NamedKey::Down: {
      const bool back = key.key.name == NamedKey::Left || key.key.name == NamedKey::Up;
      // Adding count before subtracting keeps the unsigned index from wrapping: going back from 0
      // of 3 gives (0 + 3 - 1) % 3 = 2, and going forward from 2 gives 0.
      const auto step = [back](std::size_t index, std::size_t count) {
        return back ? (index + count - 1) % count : (index + 1) % count;
      };
      if (control_ == DialogControl::Engine) {
        // The cast back to Engine relies on its values running 0 to 2 in kEngineLabels order.
        engine_ = static_cast<Engine>(
            step(static_cast<std::size_t>(engine_), kEngineLabels.size()));
        return {};
      }
      if (control_ == DialogControl::Tls) {
        tls_mode_ = kDialogTlsModes[step(tls_index(tls_mode_), kDialogTlsModes.size())];
        return {};
      }
      if (control_ == DialogControl::SshAuth) {
        const auto index = static_cast<std::size_t>(
            std::ranges::find(kDialogSshAuths, ssh_auth_) - kDialogSshAuths.begin());
        ssh_auth_ = kDialogSshAuths[step(index, kDialogSshAuths.size())];
        return {};
      }
      break;
    }
    default:
      break;
  }
  // Keys for the focused field are its own; on the engine or a button they do nothing.
  return {DialogOutcome::Nothing,
          focused_field() ? wexo_ui::EventResult::Ignored : wexo_ui::EventResult::Consumed};
}

// The keyring checkbox is asked first, and the SSH one only while its secret field shows.
std::optional<std::string> ConnectionDialog::tooltip_at(wexo_ui::Point point) const {
  if (!open_ || !shows_tls()) {
    return std::nullopt;
  }
  if (std::optional<std::string> tip = remember_.tooltip_at(point)) {
    return tip;
  }
  return shows_ssh_secret() ? ssh_remember_.tooltip_at(point) : std::nullopt;
}

// Orders children as on screen: the engine group, the non-SSH fields with the keyring checkbox and
// TLS group after Password, the SSH nodes, browse for SQLite, then Cancel and Save. The skip at
// SshHost relies on every SSH field following it in DialogField.
wexo_ui::AccessNode ConnectionDialog::accessibility() const {
  using wexo_ui::AccessNode;
  using wexo_ui::AccessRole;
  std::vector<AccessNode> children;
  children.push_back(choice_group("Database engine", "db.modal.engine:", kEngineKeys,
                                  kEngineLabels, static_cast<std::size_t>(engine_),
                                  control_ == DialogControl::Engine));
  for (const DialogField field : visible_fields()) {
    if (field >= DialogField::SshHost) {
      continue;  // the SSH section's own nodes follow
    }
    children.push_back(field_node(*this, field, std::string(field_access_label(field))));
    // SQLite shows no Password field, so for it neither the keyring checkbox nor the TLS group
    // appears.
    if (field == DialogField::Password) {
      children.push_back(
          remember_.accessibility("db.modal.remember", control_ == DialogControl::Remember));
      std::array<std::string_view, 3> keys;
      std::ranges::transform(kDialogTlsModes, keys.begin(), tls_mode_key);
      children.push_back(choice_group("TLS mode", "db.modal.tls:", keys, kTlsLabels,
                                      tls_index(tls_mode_), control_ == DialogControl::Tls));
    }
  }
  append_ssh_accessibility(children);
  if (engine_ == Engine::Sqlite) {
    AccessNode browse =
        AccessNode("db.modal.browse", AccessRole::Button).with_label("Choose SQLite file");
    browse.states.action_target = true;
    browse.states.focusable = true;
    browse.states.focused = control_ == DialogControl::Browse;
    children.push_back(std::move(browse));
  }
  AccessNode cancel = AccessNode("db.modal.cancel", AccessRole::Button).with_label("Cancel");
  cancel.states.action_target = true;
  cancel.states.focusable = true;
  cancel.states.focused = control_ == DialogControl::Cancel;
  AccessNode save = AccessNode("db.modal.save", AccessRole::Button).with_label("Save connection");
  save.states.action_target = true;
  save.states.focusable = true;
  save.states.focused = control_ == DialogControl::Save;
  children.push_back(std::move(cancel));
  children.push_back(std::move(save));
  return AccessNode("", AccessRole::Dialog)
      .with_label("New database connection")
      .with_description("Enter connection details. Passwords stay on this device.")
      .with_children(std::move(children));
}

}  // namespace db_client
