// Reading connection and saved-query records out of the shared document.
//
// Layout (no other root key is read or written here):
//   "connections"        list of maps: id, name, engine, host, port (signed integer),
//                        database, user, file_path, removed, [is_sample], [tls_mode],
//                        [tls_ca_file], [ssh_host], [ssh_port], [ssh_user], [ssh_auth]
// tls_mode is "prefer", "require" or "verify"; a record without it (written before profiles
// had a TLS mode) or with a text this version does not know reads as "prefer", and readers
// that do not know the key skip it. A record has an SSH tunnel when its ssh_host is a text
// that is not empty (older records have none and connect directly); ssh_port is a signed
// integer (absent or 0: 22), ssh_auth "agent", "key_file" or "password" (anything else:
// "agent"). The tunnel's key file path belongs to one machine and its secrets to nobody: the
// document never holds either.
//   "saved_queries"      list of maps: id, name, sql, removed
// Each list is the named root list of its name, which every replica names alike. Documents
// written before named roots hold it under the root map key of that name (a list created by
// an operation); where that list exists it is the one read and written, on every replica.
// Records are never deleted: "removed" = true marks a tombstone that readers skip and that
// a later action may revive. Ids are lower-case hyphenated UUID texts, compared exactly.
// Passwords, connection state and the selection are never stored.
//
// All functions only read; lookups that fail inside the library count as finding nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/crdt/document.h"
#include "model/connection_profile.h"

namespace db_client {

inline constexpr std::string_view kConnectionsKey = "connections";
inline constexpr std::string_view kSavedQueriesKey = "saved_queries";

// Record keys.
inline constexpr std::string_view kIdKey = "id";
inline constexpr std::string_view kNameKey = "name";
inline constexpr std::string_view kEngineKey = "engine";
inline constexpr std::string_view kHostKey = "host";
inline constexpr std::string_view kPortKey = "port";
inline constexpr std::string_view kDatabaseKey = "database";
inline constexpr std::string_view kUserKey = "user";
inline constexpr std::string_view kFilePathKey = "file_path";
inline constexpr std::string_view kRemovedKey = "removed";
inline constexpr std::string_view kIsSampleKey = "is_sample";
inline constexpr std::string_view kSqlKey = "sql";
inline constexpr std::string_view kTlsModeKey = "tls_mode";
inline constexpr std::string_view kTlsCaFileKey = "tls_ca_file";
inline constexpr std::string_view kSshHostKey = "ssh_host";
inline constexpr std::string_view kSshPortKey = "ssh_port";
inline constexpr std::string_view kSshUserKey = "ssh_user";
inline constexpr std::string_view kSshAuthKey = "ssh_auth";

struct SavedQuery {
  ProfileId id;  // a random version-4 UUID, like profile ids
  std::string name;
  std::string sql;
  friend bool operator==(const SavedQuery&, const SavedQuery&) = default;
};

// "sqlite", "postgres", "mysql".
std::string_view engine_key(Engine engine);
// Exactly "sqlite" is SQLite and exactly "mysql" is MySQL; every other text is PostgreSQL.
Engine engine_from_key(std::string_view key);

// The list of connection / saved-query records when it exists here; none otherwise.
std::optional<crdt::ObjectId> connections_list(const crdt::Document& document);
std::optional<crdt::ObjectId> saved_queries_list(const crdt::Document& document);
// The list named `key` ("connections" or "saved_queries"), created here when missing.
crdt::ObjectId ensure_records_list(crdt::Document& document, std::string_view key);

// The named root `name` of `kind` when it exists here.
std::optional<crdt::ObjectId> existing_named_root(const crdt::Document& document,
                                                  std::string_view name, crdt::ObjectKind kind);

// Index of the first map element whose "id" string equals `id_text` byte for byte,
// tombstones included; none when no record matches.
std::optional<std::size_t> find_record_index(const crdt::Document& document,
                                             const crdt::ObjectId& list, std::string_view id_text);

// The live connection records in list order. A record without a valid id is listed under
// a fresh random id, different on every reading. Password empty, connected false.
std::vector<ConnectionProfile> read_connections(const crdt::Document& document);

// The stored text of a TLS mode ("prefer", "require", "verify"), and back (Prefer for any
// other text).
std::string_view tls_mode_key(TlsMode mode);
TlsMode tls_mode_from_key(std::string_view key);

// The stored text of an SSH login method ("agent", "key_file", "password"), and back (Agent
// for any other text).
std::string_view ssh_auth_key(SshAuth auth);
SshAuth ssh_auth_from_key(std::string_view key);

// The live saved queries in list order; records without a valid id are skipped.
std::vector<SavedQuery> read_saved_queries(const crdt::Document& document);

// The object id when `value` is an object of `kind`.
std::optional<crdt::ObjectId> object_of_kind(const crdt::Value& value, crdt::ObjectKind kind);

// The element at `index` of `list` when it is a map; none on a failed lookup or any other
// value.
std::optional<crdt::ObjectId> map_element(const crdt::Document& document,
                                          const crdt::ObjectId& list, std::size_t index);

}  // namespace db_client
