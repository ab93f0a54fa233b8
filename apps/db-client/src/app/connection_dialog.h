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
  FilePath = 6
};
inline constexpr std::size_t kDialogFieldCount = 7;

// "name", "host", "port", "database", "user", "password", "file-path".
std::string_view dialog_field_name(DialogField field);
std::optional<DialogField> dialog_field_from_name(std::string_view name);

// The port a text names: an unsigned 16-bit decimal with at most one leading "+"; any other
// text (empty, negative, too large, trailing letters) gives the engine's default port.
std::uint16_t port_from_text(std::string_view text, Engine engine);

// What a dialog action asks the workspace to do.
enum class DialogOutcome : std::uint8_t { Nothing, Cancel, Save };

class ConnectionDialog {
 public:
  bool is_open() const { return open_; }
  Engine engine() const { return engine_; }
  const std::string& field_text(DialogField field) const {
    return fields_[static_cast<std::size_t>(field)];
  }
  std::optional<DialogField> focused_field() const { return focused_; }

  // Opens with PostgreSQL and the default texts ("New connection", "localhost", "5432"); the
  // other fields are emptied, so a cancelled entry is never kept. The name gets focus.
  void open_with_defaults();
  void close();

  void select_engine(Engine engine) { engine_ = engine; }
  void set_field_text(DialogField field, std::string text);
  void focus_field(DialogField field) { focused_ = field; }

  // The profile the fields describe: the trimmed name ("Untitled" when blank), the texts as
  // typed, the port by port_from_text, a fresh id, the password included.
  ConnectionProfile to_profile() const;

  // Performs a "db.modal." action: "db.modal.engine:{sqlite|postgres|mysql}",
  // "db.modal.field:{field name}" (focus, and set the text when one is given),
  // "db.modal.cancel", "db.modal.save". None for an id it does not handle.
  std::optional<DialogOutcome> perform_action(std::string_view id,
                                              const wexo_ui::SemanticValue& value);

 private:
  std::array<std::string, kDialogFieldCount> fields_;
  std::optional<DialogField> focused_;
  Engine engine_ = Engine::Postgres;
  bool open_ = false;
};

}  // namespace db_client
