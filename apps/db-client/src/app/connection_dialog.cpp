/*
 * Holds the connection dialog's field name table, port parsing, keyboard focus stops, file picker
 * round trip and semantic actions, and turns the fields into a ConnectionProfile. `inputs_` holds
 * one TextInput per DialogField, indexed by the enum's value, so `kFieldNames`, `kInputIds` and
 * the enum must stay in the same order. Focus sits either in one input or in `control_`, never
 * both: `focus_field` clears `control_`, and `focus_control` unfocuses every input.
 * `perform_action` and `move_focus` change the engine, TLS, SSH and focus state, which
 * `to_profile` and `ssh_settings` read back. After `browse_for_file`, `take_browse_answer` must be
 * polled until the picker answers.
 */
#include "app/connection_dialog.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <variant>

#include "doc/records.h"

namespace db_client {

namespace {

// Indexed by DialogField value, so a name's position in this table is its enum value.
constexpr std::array<std::string_view, kDialogFieldCount> kFieldNames = {
    "name",     "host",     "port",     "database",     "user",      "password",  "file-path",
    "ca-file",  "ssh-host", "ssh-port", "ssh-user", "ssh-key-file", "ssh-secret"};

// SQLite has no port, so its default is 0; the return after the switch covers values outside the
// three enumerators.
std::uint16_t default_port(Engine engine) {
  switch (engine) {
    case Engine::Postgres:
      return 5432;
    case Engine::Mysql:
      return 3306;
    case Engine::Sqlite:
      return 0;
  }
  return 0;
}

// Returns an empty view when the text is all white space; for example "  db \n" gives "db".
std::string_view trim(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string_view dialog_field_name(DialogField field) {
  return kFieldNames[static_cast<std::size_t>(field)];
}

// The position of the match in `kFieldNames` becomes the DialogField; an unknown name gives
// nullopt.
std::optional<DialogField> dialog_field_from_name(std::string_view name) {
  const auto found = std::find(kFieldNames.begin(), kFieldNames.end(), name);
  if (found == kFieldNames.end()) {
    return std::nullopt;
  }
  return static_cast<DialogField>(found - kFieldNames.begin());
}

// Strips at most one leading '+', then requires digits only, so spaces, a second sign or letters
// give nullopt before from_chars runs. from_chars then rejects values that do not fit 16 bits. For
// example "+443" gives 443, "70000" and "++1" give nullopt, and "0" gives 0.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  const bool digits_only =
      !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  std::uint16_t port = 0;
  if (!digits_only) {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return port;
}

// For example "abc" with MySQL gives 3306, and any text with SQLite gives 0.
std::uint16_t port_from_text(std::string_view text, Engine engine) {
  return parse_port(text).value_or(default_port(engine));
}

// Builds the inputs in enum order so that `input(field)` can index by the enum value; Password and
// SshSecret are masked.
ConnectionDialog::ConnectionDialog() {
  constexpr std::array<std::string_view, kDialogFieldCount> kInputIds = {
      "db_connection_name", "db_connection_host",     "db_connection_port",
      "db_connection_database", "db_connection_user", "db_connection_password",
      "db_connection_file_path", "db_connection_ca_file", "db_connection_ssh_host",
      "db_connection_ssh_port", "db_connection_ssh_user", "db_connection_ssh_key_file",
      "db_connection_ssh_secret"};
  for (std::size_t index = 0; index < kDialogFieldCount; ++index) {
    wexo_ui::TextInput input = wexo_ui::TextInput::local().with_id(std::string(kInputIds[index]));
    const auto field = static_cast<DialogField>(index);
    if (field == DialogField::Password || field == DialogField::SshSecret) {
      input = std::move(input).masked();
    }
    inputs_.push_back(std::move(input));
  }
}

// Every input is emptied first, so text typed into a cancelled dialog does not reappear; the port
// text matches PostgreSQL's default.
void ConnectionDialog::open_with_defaults() {
  for (wexo_ui::TextInput& input : inputs_) {
    input.set_text({});
  }
  input(DialogField::Name).set_text("New connection");
  input(DialogField::Host).set_text("localhost");
  input(DialogField::Port).set_text("5432");
  input(DialogField::SshPort).set_text("22");
  engine_ = Engine::Postgres;
  tls_mode_ = TlsMode::Prefer;
  remember_.set_checked(false);
  ssh_remember_.set_checked(false);
  ssh_open_ = false;
  ssh_auth_ = SshAuth::Agent;
  open_ = true;
  focus_field(DialogField::Name);
}

// Drops the control focus and every input's focus, so reopening starts without a stale focus stop.
void ConnectionDialog::close() {
  open_ = false;
  control_.reset();
  for (wexo_ui::TextInput& input : inputs_) {
    input.set_focused(false);
  }
}

std::optional<DialogField> ConnectionDialog::focused_field() const {
  for (std::size_t index = 0; index < inputs_.size(); ++index) {
    if (inputs_[index].focused()) {
      return static_cast<DialogField>(index);
    }
  }
  return std::nullopt;
}

// Clearing `control_` keeps the rule that a control holds the focus only while no field does.
void ConnectionDialog::focus_field(DialogField field) {
  control_.reset();
  for (std::size_t index = 0; index < inputs_.size(); ++index) {
    inputs_[index].set_focused(static_cast<DialogField>(index) == field);
  }
}

void ConnectionDialog::focus_control(DialogControl control) {
  for (wexo_ui::TextInput& field : inputs_) {
    field.set_focused(false);
  }
  control_ = control;
}

// Rebuilds the stop list on every call from the current engine, TLS mode and SSH state, so Tab
// follows what is shown. For SQLite the list is Engine, Name, FilePath, Browse, Cancel, Save.
void ConnectionDialog::move_focus(bool backwards) {
  using Stop = std::variant<DialogControl, DialogField>;
  std::vector<Stop> stops{DialogControl::Engine};
  const std::vector<DialogField> ssh = ssh_fields();
  for (const DialogField field : visible_fields()) {
    // The CA file and the SSH fields are skipped here and reinserted after the TLS stop, so they
    // follow it in the tab order.
    if (field == DialogField::CaFile || std::ranges::count(ssh, field) > 0) {
      continue;  // placed after the TLS choice below
    }
    stops.emplace_back(field);
    if (field == DialogField::Password) {
      stops.emplace_back(DialogControl::Remember);
    }
  }
  // The TLS choice, the SSH toggle and the SSH fields are stops for servers only.
  if (shows_tls()) {
    stops.emplace_back(DialogControl::Tls);
    if (tls_mode_ == TlsMode::VerifyCertificate) {
      stops.emplace_back(DialogField::CaFile);
    }
    stops.emplace_back(DialogControl::SshToggle);
    for (const DialogField field : ssh) {
      stops.emplace_back(field);
      if (field == DialogField::SshUser) {
        stops.emplace_back(DialogControl::SshAuth);
      }
      if (field == DialogField::SshSecret) {
        stops.emplace_back(DialogControl::SshRemember);
      }
    }
  }
  if (engine_ == Engine::Sqlite) {
    stops.emplace_back(DialogControl::Browse);
  }
  stops.emplace_back(DialogControl::Cancel);
  stops.emplace_back(DialogControl::Save);
  std::optional<Stop> current;
  if (const std::optional<DialogField> field = focused_field()) {
    current = *field;
  } else if (control_) {
    current = *control_;
  }
  // When the focused stop is not in the list (for example a field hidden by an engine change), Tab
  // goes to the first stop and Shift+Tab to the last.
  const auto at = current ? std::find(stops.begin(), stops.end(), *current) : stops.end();
  const auto count = static_cast<std::ptrdiff_t>(stops.size());
  // Adding `count` keeps the operand non-negative before the modulo. With 6 stops, Tab at index 5
  // gives (5+1+6)%6 = 0, and Shift+Tab at 0 gives (0-1+6)%6 = 5.
  const std::ptrdiff_t next = at == stops.end()
                                  ? (backwards ? count - 1 : 0)
                                  : ((at - stops.begin()) + (backwards ? -1 : 1) + count) % count;
  const Stop& stop = stops[static_cast<std::size_t>(next)];
  if (const auto* field = std::get_if<DialogField>(&stop)) {
    focus_field(*field);
    // What is typed next replaces the text, never lands after a default like "localhost".
    input(*field).select_all();
  } else {
    focus_control(std::get<DialogControl>(stop));
  }
}

void ConnectionDialog::set_field_text(DialogField field, std::string text) {
  input(field).set_text(std::move(text));
}

void ConnectionDialog::attach_native(wexo_ui::NativeParent* parent) {
  for (wexo_ui::TextInput& input : inputs_) {
    input.attach_native(parent);
  }
}

// SQLite shows only Name and FilePath; servers never show FilePath, and show the CA file only for
// Verify certificate.
std::vector<DialogField> ConnectionDialog::visible_fields() const {
  if (engine_ == Engine::Sqlite) {
    return {DialogField::Name, DialogField::FilePath};
  }
  std::vector<DialogField> fields = {DialogField::Name,     DialogField::Host,
                                     DialogField::Port,     DialogField::Database,
                                     DialogField::User,     DialogField::Password};
  if (tls_mode_ == TlsMode::VerifyCertificate) {
    fields.push_back(DialogField::CaFile);
  }
  for (const DialogField field : ssh_fields()) {
    fields.push_back(field);
  }
  return fields;
}

// Returns early while a picker is pending, so only one picker is open at a time; the picker starts
// from the current file path text.
void ConnectionDialog::browse_for_file() {
  if (browse_) {
    return;
  }
  browse_ = wexo_ui::PickRequest::open(field_text(DialogField::FilePath))
                .title("Choose a SQLite database file")
                .accept_label("Choose")
                .filter(wexo_ui::FileFilter::make("SQLite databases",
                                                  {"*.db", "*.sqlite", "*.sqlite3"}))
                .filter(wexo_ui::FileFilter::make("All files", {"*"}))
                .thread_name("db-client-choose-sqlite")
                .send();
}

// A poll without an answer keeps the handle. Once any answer arrives the handle is dropped, and
// only a chosen path changes the field, so a cancelled pick leaves the text as it was.
void ConnectionDialog::take_browse_answer() {
  if (!browse_) {
    return;
  }
  std::optional<wexo_ui::PickAnswer> answer = browse_->poll();
  if (!answer) {
    return;
  }
  browse_.reset();
  if (const auto* chosen = std::get_if<wexo_ui::PickChosen>(&*answer)) {
    set_field_text(DialogField::FilePath, chosen->path.string());
    focus_field(DialogField::FilePath);
  }
}

// Only the name and the CA file are trimmed; the other texts are copied as typed. For SQLite, TLS
// and SSH are left as `new_profile` set them.
ConnectionProfile ConnectionDialog::to_profile() const {
  const std::string_view name = trim(field_text(DialogField::Name));
  ConnectionProfile profile = new_profile(name.empty() ? "Untitled" : std::string(name), engine_);
  profile.host = field_text(DialogField::Host);
  profile.database = field_text(DialogField::Database);
  profile.user = field_text(DialogField::User);
  profile.password = field_text(DialogField::Password);
  profile.file_path = field_text(DialogField::FilePath);
  // For example, an empty port text with PostgreSQL gives 5432.
  profile.port = port_from_text(field_text(DialogField::Port), engine_);
  if (shows_tls()) {
    profile.tls_mode = tls_mode_;
    if (tls_mode_ == TlsMode::VerifyCertificate) {
      profile.tls_ca_file = std::string(trim(field_text(DialogField::CaFile)));
    }
    profile.ssh = ssh_settings();
  }
  return profile;
}

// Returns nullopt while the section is collapsed, for SQLite, or when the SSH host is blank.
std::optional<SshSettings> ConnectionDialog::ssh_settings() const {
  const auto trimmed = [this](DialogField field) { return std::string(trim(field_text(field))); };
  if (!ssh_open_ || engine_ == Engine::Sqlite || trimmed(DialogField::SshHost).empty()) {
    return std::nullopt;
  }
  SshSettings settings;
  settings.host = trimmed(DialogField::SshHost);
  settings.port = parse_port(field_text(DialogField::SshPort)).value_or(kSshDefaultPort);
  // Text "0" parses as 0, and unreadable text falls back; both end up as `kSshDefaultPort`.
  if (settings.port == 0) {
    settings.port = kSshDefaultPort;
  }
  settings.user = trimmed(DialogField::SshUser);
  settings.auth = ssh_auth_;
  if (ssh_auth_ == SshAuth::KeyFile) {
    settings.key_file = trimmed(DialogField::SshKeyFile);
  }
  // The secret, untrimmed, goes with the key file and password logins but not with the agent
  // login.
  if (ssh_auth_ != SshAuth::Agent) {
    settings.secret = field_text(DialogField::SshSecret);
  }
  return settings;
}

// Nullopt means the id is not one of these actions or does not apply in the current state; Nothing
// means it was handled with nothing left for the workspace to do. The exact ids are checked before
// the prefixes.
std::optional<DialogOutcome> ConnectionDialog::perform_action(std::string_view id,
                                                              const wexo_ui::SemanticValue& value) {
  constexpr std::string_view kEnginePrefix = "db.modal.engine:";
  constexpr std::string_view kFieldPrefix = "db.modal.field:";
  constexpr std::string_view kTlsPrefix = "db.modal.tls:";
  constexpr std::string_view kSshAuthPrefix = "db.modal.ssh-auth:";
  if (id == "db.modal.cancel") {
    return DialogOutcome::Cancel;
  }
  if (id == "db.modal.save") {
    return DialogOutcome::Save;
  }
  // Asking for the box while SQLite is chosen gives nullopt, because that box is shown only for
  // servers.
  if (id == "db.modal.remember") {
    if (!shows_tls()) {
      return std::nullopt;
    }
    remember_.toggle();
    return DialogOutcome::Nothing;
  }
  if (id == "db.modal.ssh-remember") {
    if (!shows_ssh_secret()) {
      return std::nullopt;
    }
    ssh_remember_.toggle();
    return DialogOutcome::Nothing;
  }
  if (id == "db.modal.browse") {
    browse_for_file();
    return DialogOutcome::Nothing;
  }
  if (id.starts_with(kEnginePrefix)) {
    const std::string_view key = id.substr(kEnginePrefix.size());
    // Only these three keys change the engine; any other key leaves it unchanged and gives
    // nullopt.
    if (key != "sqlite" && key != "postgres" && key != "mysql") {
      return std::nullopt;
    }
    engine_ = engine_from_key(key);
    return DialogOutcome::Nothing;
  }
  if (id.starts_with(kTlsPrefix)) {
    const std::string_view key = id.substr(kTlsPrefix.size());
    // The projection compares each mode's `tls_mode_key` with the suffix.
    const auto mode = std::ranges::find(kDialogTlsModes, key, tls_mode_key);
    if (!shows_tls() || mode == kDialogTlsModes.end()) {
      return std::nullopt;
    }
    tls_mode_ = *mode;
    return DialogOutcome::Nothing;
  }
  // For SQLite this id matches none of the checks below and ends as nullopt.
  if (id == "db.modal.ssh" && shows_tls()) {
    ssh_open_ = !ssh_open_;
    return DialogOutcome::Nothing;
  }
  if (id.starts_with(kSshAuthPrefix)) {
    const std::string_view key = id.substr(kSshAuthPrefix.size());
    const auto auth = std::ranges::find(kDialogSshAuths, key, ssh_auth_key);
    // A login can be chosen only while the SSH section is expanded.
    if (!ssh_open_ || auth == kDialogSshAuths.end()) {
      return std::nullopt;
    }
    ssh_auth_ = *auth;
    return DialogOutcome::Nothing;
  }
  if (id.starts_with(kFieldPrefix)) {
    const std::optional<DialogField> field = dialog_field_from_name(id.substr(kFieldPrefix.size()));
    if (!field) {
      return std::nullopt;
    }
    // Relies on the SSH fields being last in the enum. For SQLite the field is still focused even
    // though it is not shown.
    if (field >= DialogField::SshHost && shows_tls()) {
      ssh_open_ = true;  // a field of the section is asked for: it shows
    }
    focus_field(*field);
    // Without a string value the action only moves the focus.
    if (const auto* text = std::get_if<std::string>(&value)) {
      set_field_text(*field, *text);
    }
    return DialogOutcome::Nothing;
  }
  return std::nullopt;
}

}  // namespace db_client
