// The "Remember on this computer" checkbox beside a password (the connection dialog's and the
// password prompt's): ticked, the password is kept in the system keyring. It can be ticked
// only while a keyring is available; otherwise it is disabled, unticked, and its tooltip and
// accessible description say why.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/ui/access_node.h"
#include "framework/ui/geometry.h"
#include "framework/ui/widget.h"
#include "session/password_keyring.h"

namespace db_client {

inline constexpr std::string_view kRememberLabel = "Remember on this computer";

class RememberCheckbox {
 public:
  // Follows the keyring: disabled (and unticked) unless it is available.
  void set_availability(const KeyringAvailability& availability);
  bool enabled() const { return availability_.state == KeyringState::Available; }
  // Ticked and enabled: the password is to be remembered.
  bool checked() const { return checked_ && enabled(); }
  void set_checked(bool checked) { checked_ = checked; }
  // Flips the tick; nothing while disabled.
  void toggle();
  // Why it is disabled; empty while enabled.
  std::string disabled_reason() const;

  // Paints the box and its label with their top left at `at` (a ring round both when
  // `focused`); records the rectangle the pointer toggles.
  void draw(wexo_ui::DrawContext& context, wexo_ui::Point at, bool focused);
  const wexo_ui::Rect& rect() const { return rect_; }
  // The reason it is disabled, under the pointer.
  std::optional<std::string> tooltip_at(wexo_ui::Point point) const;
  // A toggle button `id` that performs the toggle, checked when ticked.
  wexo_ui::AccessNode accessibility(std::string id, bool focused) const;

 private:
  bool checked_ = false;
  KeyringAvailability availability_;
  wexo_ui::Rect rect_;
};

}  // namespace db_client
