// The password prompt: a small modal card that asks for one server profile's password when
// the workspace holds none for it (neither typed earlier in this session nor remembered in
// the system keyring). The password is masked, never shown, logged or exposed to
// accessibility; "Remember on this computer" keeps it in the keyring.
//
// Keyboard: the password field has the focus when it opens; Tab and Shift+Tab walk the field,
// the checkbox, Cancel and Connect; Space toggles the checkbox; Enter connects (or presses the
// focused button); Escape cancels.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/connection_dialog.h"
#include "app/remember_checkbox.h"
#include "framework/ui/text_input.h"
#include "framework/ui/widget.h"
#include "model/connection_profile.h"

namespace db_client {

class PasswordPrompt {
 public:
  // Closed, with an empty masked input.
  PasswordPrompt();

  bool is_open() const { return profile_.has_value(); }
  // The profile asked for, while open.
  const std::optional<ProfileId>& profile() const { return profile_; }
  const std::string& password() const { return input_.text(); }
  // True when the password is to be kept in the system keyring.
  bool remembers_password() const { return remember_.checked(); }
  const wexo_ui::TextInput& input() const { return input_; }

  // Opens for `profile` with an empty field that has the focus; the box starts ticked when
  // the keyring already holds a password for it (unticking then removes that one).
  void open(const ConnectionProfile& profile, bool remembered);
  // Closes and empties the field, so the password lives on only where it was handed.
  void close();
  void set_keyring(const KeyringAvailability& availability) {
    remember_.set_availability(availability);
  }

  void attach_native(wexo_ui::NativeParent* parent) { input_.attach_native(parent); }
  // Paints the scrim over `workspace` and the card; records the rectangles for hit tests.
  void draw(wexo_ui::DrawContext& context, const wexo_ui::Rect& workspace);
  // Every event while open (Save means Connect).
  DialogInput handle_event(const wexo_ui::InputEvent& event);
  // "db.password.field" (focus; a text sets the password), "db.password.remember",
  // "db.password.cancel", "db.password.connect"; none for another id.
  std::optional<DialogOutcome> perform_action(std::string_view id,
                                              const wexo_ui::SemanticValue& value);
  // The dialog node: the field (protected, no value), the checkbox and the two buttons.
  wexo_ui::AccessNode accessibility() const;
  std::optional<std::string> tooltip_at(wexo_ui::Point point) const;

 private:
  enum class Stop : std::uint8_t { Field, Remember, Cancel, Connect };
  void focus(Stop stop);
  DialogInput handle_key(const wexo_ui::KeyPress& key);

  wexo_ui::TextInput input_;
  RememberCheckbox remember_;
  std::optional<ProfileId> profile_;
  std::string title_;     // "Password for <name>"
  std::string subtitle_;  // user@host:port/database
  Stop stop_ = Stop::Field;
  // Rewritten by every paint.
  wexo_ui::Rect cancel_;
  wexo_ui::Rect connect_;
  wexo_ui::Point pointer_{-1.0, -1.0};
};

}  // namespace db_client
