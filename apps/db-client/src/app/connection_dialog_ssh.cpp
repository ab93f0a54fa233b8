// The connection dialog's "Connect through SSH" section: a toggle under the TLS rows, and
// while it is expanded the tunnel's rows: SSH host | SSH port; SSH user; the login choice; the
// key file (key file login) and the secret (key file and password logins) with its own
// "Remember on this computer".
#include <algorithm>
#include <array>

#include "app/connection_dialog.h"
#include "app/connection_dialog_parts.h"
#include "doc/records.h"
#include "framework/ui/button.h"
#include "framework/ui/scene.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace db_client {

namespace {

using namespace dialog_parts;

// Position i here labels the login kDialogSshAuths[i]: drawing picks the filled segment from the
// current login's position, and a click on segment i sets kDialogSshAuths[i], so both arrays must
// keep the same order.
constexpr std::array<std::string_view, 3> kSshAuthLabels = {"SSH agent", "Key file", "Password"};
constexpr double kSshToggleHeight = 28.0;
// The toggle is 28 tall but the section advances 40, leaving a 12-point gap before the tunnel
// rows.
constexpr double kSshToggleAdvance = 40.0;
constexpr double kSshRememberRow = 26.0;

}  // namespace

// Returns the SSH inputs in screen order. The result is empty while collapsed or for SQLite. The
// agent login gives host, port and user. The password login adds the secret. The key file login
// adds the key file and then the secret, five in all.
std::vector<DialogField> ConnectionDialog::ssh_fields() const {
  if (!ssh_open_ || engine_ == Engine::Sqlite) {
    return {};
  }
  std::vector<DialogField> fields = {DialogField::SshHost, DialogField::SshPort,
                                     DialogField::SshUser};
  if (ssh_auth_ == SshAuth::KeyFile) {
    fields.push_back(DialogField::SshKeyFile);
  }
  if (ssh_auth_ != SshAuth::Agent) {
    fields.push_back(DialogField::SshSecret);
  }
  return fields;
}

// True exactly when ssh_fields includes SshSecret, so the SSH remember checkbox is hit-tested,
// counted in the height and asked for a tooltip only while it is drawn.
bool ConnectionDialog::shows_ssh_secret() const {
  return engine_ != Engine::Sqlite && ssh_open_ && ssh_auth_ != SshAuth::Agent;
}

double ConnectionDialog::ssh_section_height() const {
  if (engine_ == Engine::Sqlite) {
    return 0;
  }
  // The toggle; then host | port, user, the login choice, and one row per further field.
  const std::size_t further = ssh_open_ ? ssh_fields().size() - 3 : 0;
  // Must add up to the y that draw_ssh_section advances. For example, with the key file login,
  // further = 5 - 3 = 2, giving 40 + 56 × 5 + 26 = 346; collapsed, the height is just 40. The
  // subtraction relies on an open server section always listing host, port and user.
  return kSshToggleAdvance +
         (ssh_open_ ? kRowAdvance * static_cast<double>(3 + further) : 0.0) +
         (shows_ssh_secret() ? kSshRememberRow : 0.0);
}

// Paints from y and returns the y below the section, storing the toggle and login segment
// rectangles for hit tests. When collapsed, it stops after the toggle, so ssh_auth_segments_ stays
// as the caller cleared it.
double ConnectionDialog::draw_ssh_section(wexo_ui::DrawContext& context, double x0, double y) {
  const wexo_ui::ThemeColors& colors = context.theme.colors;
  ssh_toggle_ = {x0 + 24, y, x0 + 436, y + kSshToggleHeight};
  wexo_ui::Button::paint(context, ssh_toggle_,
                         ssh_open_ ? "▾ Connect through SSH" : "▸ Connect through SSH",
                         {.corner_radius = 6, .label_size = 12.5,
                          .hovered = ssh_toggle_.contains(pointer_)});
  y += kSshToggleAdvance;
  if (!ssh_open_) {
    return y;
  }
  // Captures y by reference, so each call lays out at the current row: the label at y, the input
  // from y + 16 to y + 44.
  const auto place = [&](DialogField field, double left, double right, std::string_view label) {
    context.text.draw_text(context.scene, {left, y}, label, 11, colors.text_muted);
    wexo_ui::TextInput& entry = input(field);
    entry.set_rect({left, y + 16, right, y + 44});
    entry.draw(context);
  };
  place(DialogField::SshHost, x0 + 24, x0 + 24 + kLeftInputWidth, field_label(DialogField::SshHost));
  // The port gets what the 280.16-wide host input and a 12-point gap leave of the 412-point inner
  // width, namely 119.84.
  place(DialogField::SshPort, x0 + 24 + kLeftInputWidth + 12, x0 + 436,
        field_label(DialogField::SshPort));
  y += kRowAdvance;
  place(DialogField::SshUser, x0 + 24, x0 + 436, field_label(DialogField::SshUser));
  y += kRowAdvance;
  context.text.draw_text(context.scene, {x0 + 24, y}, "SSH login", 11, colors.text_muted);
  const auto chosen = static_cast<std::size_t>(std::ranges::find(kDialogSshAuths, ssh_auth_) -
                                               kDialogSshAuths.begin());
  // ssh_auth_segments_ is refilled here and read back by handle_event's click test and by draw's
  // focus ring.
  paint_segments(context, x0 + 24, y + 16, kSegmentRowHeight, kSshAuthLabels, chosen,
                 ssh_auth_segments_);
  y += kRowAdvance;
  if (ssh_auth_ == SshAuth::KeyFile) {
    place(DialogField::SshKeyFile, x0 + 24, x0 + 436, field_label(DialogField::SshKeyFile));
    y += kRowAdvance;
  }
  if (ssh_auth_ != SshAuth::Agent) {
    place(DialogField::SshSecret, x0 + 24, x0 + 436,
          ssh_auth_ == SshAuth::KeyFile ? "Key passphrase (if the key has one)" : "SSH password");
    y += kRowAdvance;
    // At y - 4 the checkbox sits 8 points under the secret's input, whose bottom lies 12 above the
    // advanced y.
    ssh_remember_.draw(context, {x0 + 24, y - 4}, control_ == DialogControl::SshRemember);
    y += kSshRememberRow;
  }
  return y;
}

// Pushes the toggle and then one node per ssh_fields entry. The login radio group goes right after
// the user and the remember checkbox right after the secret, matching the screen. SQLite adds
// nothing.
void ConnectionDialog::append_ssh_accessibility(std::vector<wexo_ui::AccessNode>& children) const {
  using wexo_ui::AccessNode;
  using wexo_ui::AccessRole;
  if (engine_ == Engine::Sqlite) {
    return;
  }
  AccessNode toggle = AccessNode("db.modal.ssh", AccessRole::Button)
                          .with_label("Connect through SSH");
  toggle.states.action_target = true;
  toggle.states.focusable = true;
  toggle.states.expanded = ssh_open_;
  toggle.states.focused = control_ == DialogControl::SshToggle;
  children.push_back(std::move(toggle));
  for (const DialogField field : ssh_fields()) {
    const std::string_view label =
        field != DialogField::SshSecret ? field_access_label(field)
        : ssh_auth_ == SshAuth::KeyFile ? "Key passphrase"
                                        : "SSH password";
    children.push_back(field_node(*this, field, std::string(label)));
    if (field == DialogField::SshSecret) {
      children.push_back(ssh_remember_.accessibility("db.modal.ssh-remember",
                                                     control_ == DialogControl::SshRemember));
    }
    if (field == DialogField::SshUser) {
      std::array<std::string_view, 3> keys;
      // Radio ids become the prefix plus each login's ssh_auth_key, in kDialogSshAuths order, so
      // they line up with kSshAuthLabels.
      std::ranges::transform(kDialogSshAuths, keys.begin(), ssh_auth_key);
      const auto chosen = static_cast<std::size_t>(
          std::ranges::find(kDialogSshAuths, ssh_auth_) - kDialogSshAuths.begin());
      children.push_back(choice_group("SSH login", "db.modal.ssh-auth:", keys, kSshAuthLabels,
                                      chosen, control_ == DialogControl::SshAuth));
    }
  }
}

}  // namespace db_client
