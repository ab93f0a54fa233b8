/*
 * Builds `DbAction` values from profiles and ids, and formats them for logs.
 * `add_connection_action` copies the profile's connection fields and turns its enums into key
 * text; the SSH fields are left empty or zero when the profile has no tunnel. `variant_name` and
 * `debug_string` both visit the variant. `debug_string` feeds each alternative's fields, in
 * declaration order, through `DebugStruct`: text is written in `debug_quoted` form and numbers are
 * written bare.
 */
#include "actions/db_action.h"

#include <type_traits>

#include "actions/detail/debug_text.h"
#include "doc/records.h"

namespace db_client {
namespace {

using actions_detail::debug_quoted;

// Accumulates "Name { a: x, b: y }".
class DebugStruct {
 public:
  // Starts the text with the name alone. A struct with no fields finishes as "Name }".
  explicit DebugStruct(std::string_view name) : text_(name) {}

  DebugStruct& text(std::string_view field, std::string_view value) {
    return raw(field, debug_quoted(value));
  }
  DebugStruct& number(std::string_view field, std::uint64_t value) {
    return raw(field, std::to_string(value));
  }
  std::string finish() const { return text_ + " }"; }

 private:
  // The first field opens with " { " and every later one is preceded by ", ". For example,
  // `DebugStruct("RemoveQuery").text("id", x).finish()` gives `RemoveQuery { id: ` plus the quoted
  // x plus ` }`.
  DebugStruct& raw(std::string_view field, const std::string& value) {
    text_ += first_ ? " { " : ", ";
    first_ = false;
    text_ += field;
    text_ += ": ";
    text_ += value;
    return *this;
  }

  std::string text_;
  bool first_ = true;
};

}  // namespace

// Each `ssh_*` field depends on `profile.ssh`: without a tunnel the strings stay empty and the
// port is 0.
DbAction add_connection_action(const ConnectionProfile& profile) {
  return db_action::AddConnection{
      .id = profile.id.to_string(),
      .name = profile.name,
      .engine = std::string(engine_key(profile.engine)),
      .host = profile.host,
      .port = profile.port,
      .database = profile.database,
      .user = profile.user,
      .file_path = profile.file_path,
      .tls_mode = std::string(tls_mode_key(profile.tls_mode)),
      .tls_ca_file = profile.tls_ca_file,
      .ssh_host = profile.ssh ? profile.ssh->host : std::string(),
      .ssh_port = profile.ssh ? profile.ssh->port : 0u,
      .ssh_user = profile.ssh ? profile.ssh->user : std::string(),
      .ssh_auth = profile.ssh ? std::string(ssh_auth_key(profile.ssh->auth)) : std::string(),
  };
}

DbAction remove_connection_action(const ProfileId& profile_id) {
  return db_action::RemoveConnection{profile_id.to_string()};
}

DbAction rename_connection_action(const ProfileId& profile_id, std::string name) {
  return db_action::RenameConnection{profile_id.to_string(), std::move(name)};
}

DbAction save_query_action(const ProfileId& query_id, std::string name, std::string sql) {
  return db_action::SaveQuery{query_id.to_string(), std::move(name), std::move(sql)};
}

DbAction remove_query_action(const ProfileId& query_id) {
  return db_action::RemoveQuery{query_id.to_string()};
}

// Each alternative supplies its name as the static `kVariantName`, so the visit needs no table.
std::string_view variant_name(const DbAction& action) {
  return std::visit(
      [](const auto& alternative) {
        return std::remove_cvref_t<decltype(alternative)>::kVariantName;
      },
      action);
}

// `Format` needs one overload per `DbAction` alternative. A new alternative without an overload
// here makes `std::visit` fail to compile.
std::string debug_string(const DbAction& action) {
  struct Format {
    std::string operator()(const db_action::AddConnection& add) const {
      return DebugStruct(add.kVariantName)
          .text("id", add.id)
          .text("name", add.name)
          .text("engine", add.engine)
          .text("host", add.host)
          .number("port", add.port)
          .text("database", add.database)
          .text("user", add.user)
          .text("file_path", add.file_path)
          .text("tls_mode", add.tls_mode)
          .text("tls_ca_file", add.tls_ca_file)
          .text("ssh_host", add.ssh_host)
          .number("ssh_port", add.ssh_port)
          .text("ssh_user", add.ssh_user)
          .text("ssh_auth", add.ssh_auth)
          .finish();
    }
    std::string operator()(const db_action::RemoveConnection& remove) const {
      return DebugStruct(remove.kVariantName).text("id", remove.id).finish();
    }
    std::string operator()(const db_action::RenameConnection& rename) const {
      return DebugStruct(rename.kVariantName)
          .text("id", rename.id)
          .text("name", rename.name)
          .finish();
    }
    std::string operator()(const db_action::SaveQuery& save) const {
      return DebugStruct(save.kVariantName)
          .text("id", save.id)
          .text("name", save.name)
          .text("sql", save.sql)
          .finish();
    }
    std::string operator()(const db_action::RemoveQuery& remove) const {
      return DebugStruct(remove.kVariantName).text("id", remove.id).finish();
    }
  };
  return std::visit(Format{}, action);
}

// Streams exactly the `debug_string` text.
std::ostream& operator<<(std::ostream& out, const DbAction& action) {
  return out << debug_string(action);
}

}  // namespace db_client
