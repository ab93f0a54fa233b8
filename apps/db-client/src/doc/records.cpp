/*
 * Reads connection and saved-query records out of the shared CRDT document and maps their stored
 * texts to enums and back. Each records list is found by first trying the earlier form, a list
 * under the root map key, and only then the named root. Records are maps whose fields go through
 * scalar_at and the typed helpers built on it, which turn absent keys, objects, other scalar types
 * and failed lookups into empty text, false or 0. for_each_live_record walks the list by index and
 * skips tombstones, and read_connections and read_saved_queries build one value per live record.
 */
#include "doc/records.h"

#include <cstdint>
#include <variant>

namespace db_client {
namespace {

using crdt::ObjectKind;

// The earlier form's list under root map key `key`.
std::optional<crdt::ObjectId> created_list(const crdt::Document& document, std::string_view key) {
  const auto value = document.get(crdt::Document::root(), key);
  if (!value) {
    return std::nullopt;
  }
  return object_of_kind(*value, ObjectKind::List);
}

std::optional<crdt::ObjectId> root_list(const crdt::Document& document, std::string_view key) {
  // The earlier form wins, so where a document holds the list under the root key, that list is
  // read and the named root beside it is ignored.
  if (auto created = created_list(document, key)) {
    return created;
  }
  return existing_named_root(document, key, ObjectKind::List);
}

// The scalar stored under `key` of `record`, or none (absent, an object, a failed lookup).
std::optional<crdt::Scalar> scalar_at(const crdt::Document& document, const crdt::ObjectId& record,
                                      std::string_view key) {
  const auto value = document.get(record, key);
  if (!value) {
    return std::nullopt;
  }
  // An object stored under the key, such as a nested map or text, is not a scalar and reads as
  // none.
  if (const auto* scalar = std::get_if<crdt::Scalar>(&*value)) {
    return *scalar;
  }
  return std::nullopt;
}

std::optional<std::string> string_at(const crdt::Document& document, const crdt::ObjectId& record,
                                     std::string_view key) {
  auto scalar = scalar_at(document, record, key);
  if (!scalar) {
    return std::nullopt;
  }
  // A scalar of another type, such as a number or boolean, reads as none and is never converted to
  // text.
  if (auto* text = std::get_if<std::string>(&*scalar)) {
    return std::move(*text);
  }
  return std::nullopt;
}

std::string text_or_empty(const crdt::Document& document, const crdt::ObjectId& record,
                          std::string_view key) {
  return string_at(document, record, key).value_or(std::string());
}

bool boolean_true(const crdt::Document& document, const crdt::ObjectId& record,
                  std::string_view key) {
  const auto scalar = scalar_at(document, record, key);
  // Only a stored boolean true counts; an integer 1 or the text "true" reads as false, and so does
  // an absent key.
  return scalar && std::holds_alternative<bool>(*scalar) && std::get<bool>(*scalar);
}

// Low 16 bits of a signed or unsigned integer; 0 for anything else.
std::uint16_t port_at(const crdt::Document& document, const crdt::ObjectId& record,
                      std::string_view key = kPortKey) {
  const auto scalar = scalar_at(document, record, key);
  if (!scalar) {
    return 0;
  }
  // The value is truncated, not range-checked: 70000 (0x11170) keeps 0x1170 = 4464, and -1 becomes
  // all ones and gives 65535.
  if (const auto* signed_port = std::get_if<std::int64_t>(&*scalar)) {
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(*signed_port) & 0xFFFF);
  }
  if (const auto* unsigned_port = std::get_if<std::uint64_t>(&*scalar)) {
    return static_cast<std::uint16_t>(*unsigned_port & 0xFFFF);
  }
  return 0;
}

std::optional<ProfileId> record_id(const crdt::Document& document, const crdt::ObjectId& record) {
  const auto text = string_at(document, record, kIdKey);
  if (!text) {
    return std::nullopt;
  }
  // The id must be a string that ProfileId::parse accepts; anything else is none, which each
  // reader handles in its own way.
  return ProfileId::parse(*text);
}

// Visits the live (non-tombstone) map records of `list` in order.
template <typename Visit>
void for_each_live_record(const crdt::Document& document, const crdt::ObjectId& list,
                          Visit&& visit) {
  const auto length = document.length(list);
  // A failed length lookup visits nothing, the same as an empty list.
  if (!length) {
    return;
  }
  for (std::size_t index = 0; index < *length; ++index) {
    const auto record = map_element(document, list, index);
    // Elements that are not maps are skipped, and a record whose removed key is absent or not a
    // boolean counts as live.
    if (record && !boolean_true(document, *record, kRemovedKey)) {
      visit(*record);
    }
  }
}

}  // namespace

std::string_view engine_key(Engine engine) {
  switch (engine) {
    case Engine::Sqlite:
      return "sqlite";
    case Engine::Postgres:
      return "postgres";
    case Engine::Mysql:
      return "mysql";
  }
  // Reached only for a value outside the enumerators, which then stores like the fallback
  // engine_from_key gives.
  return "postgres";
}

Engine engine_from_key(std::string_view key) {
  if (key == "sqlite") {
    return Engine::Sqlite;
  }
  if (key == "mysql") {
    return Engine::Mysql;
  }
  // Any other text, including the empty text of a missing key, reads as PostgreSQL.
  return Engine::Postgres;
}

std::string_view tls_mode_key(TlsMode mode) {
  switch (mode) {
    case TlsMode::Require:
      return "require";
    case TlsMode::VerifyCertificate:
      return "verify";
    case TlsMode::Prefer:
      // The break reaches the shared return, so Prefer and any value outside the enumerators both
      // store as "prefer".
      break;
  }
  return "prefer";
}

TlsMode tls_mode_from_key(std::string_view key) {
  if (key == "require") {
    return TlsMode::Require;
  }
  if (key == "verify") {
    return TlsMode::VerifyCertificate;
  }
  return TlsMode::Prefer;
}

std::string_view ssh_auth_key(SshAuth auth) {
  switch (auth) {
    case SshAuth::KeyFile:
      return "key_file";
    case SshAuth::Password:
      return "password";
    case SshAuth::Agent:
      break;
  }
  // Agent and any value outside the enumerators both store as "agent".
  return "agent";
}

SshAuth ssh_auth_from_key(std::string_view key) {
  if (key == "key_file") {
    return SshAuth::KeyFile;
  }
  if (key == "password") {
    return SshAuth::Password;
  }
  return SshAuth::Agent;
}

std::optional<crdt::ObjectId> object_of_kind(const crdt::Value& value, crdt::ObjectKind kind) {
  const auto* object = std::get_if<crdt::ObjectRef>(&value);
  if (object == nullptr || object->kind != kind) {
    return std::nullopt;
  }
  return object->id;
}

std::optional<crdt::ObjectId> map_element(const crdt::Document& document,
                                          const crdt::ObjectId& list, std::size_t index) {
  const auto value = document.get(list, index);
  if (!value) {
    return std::nullopt;
  }
  return object_of_kind(*value, ObjectKind::Map);
}

std::optional<crdt::ObjectId> existing_named_root(const crdt::Document& document,
                                                  std::string_view name, crdt::ObjectKind kind) {
  // The id comes from the name and kind alone, without the document, so whether the object exists
  // here has to be checked separately.
  const crdt::ObjectId id = crdt::Document::named_root(name, kind);
  // A lookup of an object that does not exist here fails.
  if (kind == ObjectKind::Map ? !document.keys(id) : !document.length(id)) {
    return std::nullopt;
  }
  return id;
}

crdt::ObjectId ensure_records_list(crdt::Document& document, std::string_view key) {
  // The lookup order matches root_list, so writes go to the same list that readers find.
  if (auto created = created_list(document, key)) {
    return *created;
  }
  return document.ensure_named_root(key, ObjectKind::List);
}

std::optional<crdt::ObjectId> connections_list(const crdt::Document& document) {
  return root_list(document, kConnectionsKey);
}

std::optional<crdt::ObjectId> saved_queries_list(const crdt::Document& document) {
  return root_list(document, kSavedQueriesKey);
}

std::optional<std::size_t> find_record_index(const crdt::Document& document,
                                             const crdt::ObjectId& list, std::string_view id_text) {
  const auto length = document.length(list);
  if (!length) {
    return std::nullopt;
  }
  // Tombstones are included here so a removed record can be found and revived; with duplicate ids
  // the first index wins.
  for (std::size_t index = 0; index < *length; ++index) {
    const auto record = map_element(document, list, index);
    if (!record) {
      continue;
    }
    const auto id = string_at(document, *record, kIdKey);
    if (id && *id == id_text) {
      return index;
    }
  }
  return std::nullopt;
}

std::vector<ConnectionProfile> read_connections(const crdt::Document& document) {
  std::vector<ConnectionProfile> profiles;
  const auto list = connections_list(document);
  if (!list) {
    return profiles;
  }
  for_each_live_record(document, *list, [&](const crdt::ObjectId& record) {
    ConnectionProfile profile;
    profile.id = record_id(document, record).value_or(ProfileId::random());
    profile.engine = engine_from_key(text_or_empty(document, record, kEngineKey));
    profile.name = text_or_empty(document, record, kNameKey);
    profile.host = text_or_empty(document, record, kHostKey);
    profile.database = text_or_empty(document, record, kDatabaseKey);
    profile.user = text_or_empty(document, record, kUserKey);
    profile.file_path = text_or_empty(document, record, kFilePathKey);
    // The port uses the default key kPortKey; a missing or non-integer port reads as 0.
    profile.port = port_at(document, record);
    profile.is_sample = boolean_true(document, record, kIsSampleKey);
    profile.tls_mode = tls_mode_from_key(text_or_empty(document, record, kTlsModeKey));
    profile.tls_ca_file = text_or_empty(document, record, kTlsCaFileKey);
    // SSH settings exist only when ssh_host is a non-empty string; without it the other ssh keys
    // are never read.
    if (std::string ssh_host = text_or_empty(document, record, kSshHostKey); !ssh_host.empty()) {
      SshSettings& ssh = profile.ssh.emplace();
      ssh.host = std::move(ssh_host);
      const std::uint16_t ssh_port = port_at(document, record, kSshPortKey);
      // port_at gives 0 for an absent or non-integer value and also for a value whose low 16 bits
      // are zero, such as 65536, and every one of these reads as the default port.
      ssh.port = ssh_port == 0 ? kSshDefaultPort : ssh_port;
      ssh.user = text_or_empty(document, record, kSshUserKey);
      ssh.auth = ssh_auth_from_key(text_or_empty(document, record, kSshAuthKey));
    }
    profiles.push_back(std::move(profile));
  });
  return profiles;
}

std::vector<SavedQuery> read_saved_queries(const crdt::Document& document) {
  std::vector<SavedQuery> queries;
  const auto list = saved_queries_list(document);
  if (!list) {
    return queries;
  }
  for_each_live_record(document, *list, [&](const crdt::ObjectId& record) {
    const auto id = record_id(document, record);
    // Unlike connection records, a query without a valid id is dropped rather than listed under a
    // random id.
    if (!id) {
      return;
    }
    queries.push_back(SavedQuery{*id, text_or_empty(document, record, kNameKey),
                                 text_or_empty(document, record, kSqlKey)});
  });
  return queries;
}

}  // namespace db_client
