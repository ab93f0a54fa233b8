// Document actions: the only way profiles and saved queries change in the shared document.
// A `DbAction` is a value: built, dispatched or encoded, applied once, dropped. It never
// carries a password. Ids are record ids in their lower-case hyphenated UUID text form.
#pragma once

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "framework/crdt/document.h"
#include "model/connection_profile.h"

namespace db_client {

namespace db_action {

struct AddConnection {
  static constexpr std::string_view kVariantName = "AddConnection";
  std::string id;
  std::string name;
  std::string engine;  // engine key, carried unchecked; the document reader interprets it
  std::string host;
  std::uint32_t port = 0;
  std::string database;
  std::string user;
  std::string file_path;
  // Added later: payloads of older clients leave them out. The TLS mode key ("prefer",
  // "require", "verify"), carried unchecked like the engine; empty reads as "prefer".
  std::string tls_mode;
  std::string tls_ca_file;
  // Added later too: the SSH tunnel (no tunnel when ssh_host is empty), its login method key
  // ("agent", "key_file", "password"). Never a key file path or a secret.
  std::string ssh_host;
  std::uint32_t ssh_port = 0;
  std::string ssh_user;
  std::string ssh_auth;
  friend bool operator==(const AddConnection&, const AddConnection&) = default;
};

struct RemoveConnection {
  static constexpr std::string_view kVariantName = "RemoveConnection";
  std::string id;
  friend bool operator==(const RemoveConnection&, const RemoveConnection&) = default;
};

struct RenameConnection {
  static constexpr std::string_view kVariantName = "RenameConnection";
  std::string id;
  std::string name;
  friend bool operator==(const RenameConnection&, const RenameConnection&) = default;
};

struct SaveQuery {
  static constexpr std::string_view kVariantName = "SaveQuery";
  std::string id;
  std::string name;
  std::string sql;
  friend bool operator==(const SaveQuery&, const SaveQuery&) = default;
};

struct RemoveQuery {
  static constexpr std::string_view kVariantName = "RemoveQuery";
  std::string id;
  friend bool operator==(const RemoveQuery&, const RemoveQuery&) = default;
};

}  // namespace db_action

// Alternatives in this order; the order is the variant index and never changes.
using DbAction =
    std::variant<db_action::AddConnection, db_action::RemoveConnection, db_action::RenameConnection,
                 db_action::SaveQuery, db_action::RemoveQuery>;

// AddConnection of the profile: id text, name, engine key, host, port, database, user, file
// path, TLS mode key and CA file, SSH host, port, user and login method. The password, the
// SSH key file path and the SSH secrets are never copied.
DbAction add_connection_action(const ConnectionProfile& profile);
DbAction remove_connection_action(const ProfileId& profile_id);
DbAction rename_connection_action(const ProfileId& profile_id, std::string name);
// Saved-query ids are random version-4 UUIDs, the same kind of value as profile ids.
DbAction save_query_action(const ProfileId& query_id, std::string name, std::string sql);
DbAction remove_query_action(const ProfileId& query_id);

// "AddConnection", "RemoveConnection", ...: the single key of the encoded object.
std::string_view variant_name(const DbAction& action);

// The variant name and its fields by name, in field order:
// RenameConnection { id: "x", name: "n" }.
std::string debug_string(const DbAction& action);
std::ostream& operator<<(std::ostream& out, const DbAction& action);

// Applies the action to the shared document. Records are found by id (tombstones
// included), revived instead of duplicated and tombstoned instead of deleted; scalars are
// written only when they change. Answers the document library's error when creating a
// root list, inserting a record or writing a new record's keys fails; lookup failures and
// unexpected shapes end with success and no change. A new connection record gets the TLS
// keys only when they differ from the defaults (Prefer, no CA file), and the SSH keys only
// with a tunnel, so older readers see the records they always did.
std::expected<void, std::string> apply_db_action(crdt::Document& document, const DbAction& action);

}  // namespace db_client
