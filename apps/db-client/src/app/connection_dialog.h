// The connection dialog's state: the fields of a new connection profile, the engine choice
// and whether the dialog is open. While it is open it is modal: the workspace hands it every
// input and every semantic action, and only "db.modal." actions are answered.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "app/remember_checkbox.h"
#include "framework/ui/pick_request.h"
#include "framework/ui/text_input.h"
#include "framework/ui/widget.h"
#include "model/connection_profile.h"

namespace db_client {

enum class DialogField : std::uint8_t {
  Name = 0,
  Host = 1,
  Port = 2,
  Database = 3,
  User = 4,
  Password = 5,
  FilePath = 6,
  CaFile = 7,  // the CA file of "Verify certificate"; shown only for that TLS mode
  // The "Connect through SSH" section (servers, while expanded).
  SshHost = 8,
  SshPort = 9,
  SshUser = 10,
  SshKeyFile = 11,  // the key file login only
  SshSecret = 12,   // the key's passphrase, or the password; not for the agent
};
inline constexpr std::size_t kDialogFieldCount = 13;

// "name", "host", "port", "database", "user", "password", "file-path", "ca-file", "ssh-host",
// "ssh-port", "ssh-user", "ssh-key-file", "ssh-secret".
std::string_view dialog_field_name(DialogField field);
std::optional<DialogField> dialog_field_from_name(std::string_view name);

// The port a text names: an unsigned 16-bit decimal with at most one leading "+"; any other
// text (empty, negative, too large, trailing letters) gives the engine's default port.
std::uint16_t port_from_text(std::string_view text, Engine engine);
// The same reading; nullopt for a text that is not such a number.
std::optional<std::uint16_t> parse_port(std::string_view text);

// The dialog's keyboard stops besides its fields. Tab order: the engine choice, the
// visible fields with "Remember on this computer" and the TLS choice after the password
// (servers only) and the CA file after it (Verify certificate only), the "Connect through SSH"
// toggle (servers) and, while it is expanded, SSH host, port, user, the login choice, the key
// file and the secret as the login needs them with its own "Remember on this computer",
// Browse… (SQLite only), Cancel, Save.
enum class DialogControl : std::uint8_t {
  Engine, Browse, Cancel, Save, Tls, Remember, SshToggle, SshAuth, SshRemember
};

// "agent", "key_file", "password": the SSH login choice's action suffixes (the stored keys).
inline constexpr std::array<SshAuth, 3> kDialogSshAuths = {SshAuth::Agent, SshAuth::KeyFile,
                                                           SshAuth::Password};

// "prefer", "require", "verify": the TLS choice's action suffixes (the stored keys).
inline constexpr std::array<TlsMode, 3> kDialogTlsModes = {TlsMode::Prefer, TlsMode::Require,
                                                           TlsMode::VerifyCertificate};

// What a dialog action asks the workspace to do.
enum class DialogOutcome : std::uint8_t { Nothing, Cancel, Save };

// The dialog's answer to one input event: what to do, and whether the event stops here.
// Keys for the focused field and presses on a field are left to its native line edit.
struct DialogInput {
  DialogOutcome outcome = DialogOutcome::Nothing;
  wexo_ui::EventResult result = wexo_ui::EventResult::Consumed;
};

// The pointer input every modal card shares: a move or press notes the pointer (for the
// buttons' hover); a primary press on `cancel` or `confirm` answers Cancel or Save, any other
// button's press is consumed. None for what the card must look at itself (a primary press
// elsewhere, keys, releases).
std::optional<DialogInput> card_pointer_event(const wexo_ui::InputEvent& event,
                                              wexo_ui::Point& pointer, const wexo_ui::Rect& cancel,
                                              const wexo_ui::Rect& confirm);

class ConnectionDialog {
 public:
  // Eight closed, empty inputs; the password input is masked.
  ConnectionDialog();

  bool is_open() const { return open_; }
  Engine engine() const { return engine_; }
  TlsMode tls_mode() const { return tls_mode_; }
  bool ssh_expanded() const { return ssh_open_; }
  SshAuth ssh_auth() const { return ssh_auth_; }
  const std::string& field_text(DialogField field) const { return input(field).text(); }
  std::optional<DialogField> focused_field() const;
  // The focused stop that is not a field (the engine choice, a button), if any.
  std::optional<DialogControl> focused_control() const { return control_; }
  // The input of a field (its native line edit shows only while the dialog paints it).
  const wexo_ui::TextInput& input(DialogField field) const {
    return inputs_[static_cast<std::size_t>(field)];
  }

  // Gives every input its native line edit (null removes them).
  void attach_native(wexo_ui::NativeParent* parent);
  // Paints the scrim over `workspace`, the card, the engine segments, the fields of the
  // engine and the buttons; records their rectangles for hit tests.
  void draw(wexo_ui::DrawContext& context, const wexo_ui::Rect& workspace);
  // Every event while open: presses on the segments, fields and buttons; Tab and Shift+Tab
  // through the stops (a field reached so has its text selected); the arrow keys choose
  // the engine or the TLS mode while that choice has the focus; Enter and Space act on a
  // focused button, Enter elsewhere saves, Escape cancels; typing goes to the focused field.
  DialogInput handle_event(const wexo_ui::InputEvent& event);
  // The dialog node "New database connection" with the engine group, the visible fields
  // (the TLS group after the password) and the two buttons.
  wexo_ui::AccessNode accessibility() const;

  // Follows the system keyring: "Remember on this computer" can be ticked only while one is
  // available.
  void set_keyring(const KeyringAvailability& availability) {
    remember_.set_availability(availability);
    ssh_remember_.set_availability(availability);
  }
  // True when the password is to be kept in the system keyring (a server, the box ticked).
  bool remembers_password() const { return shows_tls() && remember_.checked(); }
  // True when the tunnel's passphrase or password is to be kept in the system keyring (the
  // SSH section open with a login that has a secret, its box ticked).
  bool remembers_ssh_secret() const { return shows_ssh_secret() && ssh_remember_.checked(); }
  // Why "Remember on this computer" is disabled, while the pointer is over it.
  std::optional<std::string> tooltip_at(wexo_ui::Point point) const;

  // Opens with PostgreSQL, TLS Prefer, the SSH section collapsed with the agent login, and the
  // default texts ("New connection", "localhost", "5432", SSH port "22"); the other fields are
  // emptied and "Remember on this computer" unticked, so a cancelled entry is never kept. The
  // name gets focus.
  void open_with_defaults();
  void close();

  void select_engine(Engine engine) { engine_ = engine; }
  void set_field_text(DialogField field, std::string text);
  void focus_field(DialogField field);

  // Asks the desktop's file picker for the SQLite file ("db.modal.browse", the Browse…
  // button); the chosen path lands in the file path field once take_browse_answer sees it.
  void browse_for_file();
  // True while the file picker is open.
  bool browsing() const { return browse_.has_value(); }
  // Takes the picker's answer, if it has come: a chosen path fills the field.
  void take_browse_answer();

  // The profile the fields describe: the trimmed name ("Untitled" when blank), the texts as
  // typed, the port by port_from_text, a fresh id, the password included; a server's TLS
  // mode, with the CA file for Verify certificate only; a server's SSH tunnel when the section
  // is expanded with an SSH host (port 22 when its text is not a port), with the key file
  // and the secret its login uses.
  ConnectionProfile to_profile() const;

  // Performs a "db.modal." action: "db.modal.engine:{sqlite|postgres|mysql}",
  // "db.modal.tls:{prefer|require|verify}", "db.modal.remember" (toggles the box),
  // "db.modal.ssh" (expand or collapse the SSH section), "db.modal.ssh-auth:{agent|key_file|password}",
  // "db.modal.field:{field name}" (focus, and set the text when one is given),
  // "db.modal.cancel", "db.modal.save". None for an id it does not handle.
  std::optional<DialogOutcome> perform_action(std::string_view id,
                                              const wexo_ui::SemanticValue& value);

 private:
  wexo_ui::TextInput& input(DialogField field) { return inputs_[static_cast<std::size_t>(field)]; }
  // The fields the engine (and the TLS mode) shows, in painted order.
  std::vector<DialogField> visible_fields() const;
  // The stop after the password: the TLS choice, for servers.
  bool shows_tls() const { return engine_ != Engine::Sqlite; }
  // The SSH section (connection_dialog_ssh.cpp): its fields in painted order (none while
  // collapsed), its rows painted from `y` (answering the y after them), its accessibility
  // nodes, and the tunnel it describes.
  std::vector<DialogField> ssh_fields() const;
  double draw_ssh_section(wexo_ui::DrawContext& context, double x0, double y);
  double ssh_section_height() const;
  bool shows_ssh_secret() const;
  void append_ssh_accessibility(std::vector<wexo_ui::AccessNode>& children) const;
  std::optional<SshSettings> ssh_settings() const;
  void move_focus(bool backwards);
  void focus_control(DialogControl control);
  // The answer to a key press while open.
  DialogInput handle_key(const wexo_ui::KeyPress& key);

  std::vector<wexo_ui::TextInput> inputs_;  // one per DialogField, in its order
  Engine engine_ = Engine::Postgres;
  TlsMode tls_mode_ = TlsMode::Prefer;
  bool ssh_open_ = false;
  SshAuth ssh_auth_ = SshAuth::Agent;
  bool open_ = false;
  // Rewritten by every paint.
  wexo_ui::Rect card_;
  std::array<wexo_ui::Rect, 3> segments_{};      // SQLite, PostgreSQL, MySQL
  std::array<wexo_ui::Rect, 3> tls_segments_{};  // in kDialogTlsModes order; empty for SQLite
  wexo_ui::Rect ssh_toggle_;                     // empty for SQLite
  std::array<wexo_ui::Rect, 3> ssh_auth_segments_{};  // in kDialogSshAuths order; empty unless shown
  wexo_ui::Rect cancel_;
  wexo_ui::Rect save_;
  wexo_ui::Rect browse_button_;
  std::optional<wexo_ui::PickHandle> browse_;
  wexo_ui::Point pointer_{-1.0, -1.0};
  std::optional<DialogControl> control_;  // set only while no field has the focus
  RememberCheckbox remember_;
  RememberCheckbox ssh_remember_;  // beside the tunnel's passphrase or password
};

}  // namespace db_client
