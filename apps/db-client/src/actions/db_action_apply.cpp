// Applying document actions. The rules keep concurrent replicas calm: records are found by
// id and never deleted, and a scalar is written only when it differs, so repeating an
// action (or applying one that a collaborator already applied) adds no change at all.
#include <span>
#include <utility>
#include <vector>

#include "actions/db_action.h"
#include "doc/records.h"

namespace db_client {
namespace {

using crdt::Document;
using crdt::ObjectId;

using Field = std::pair<std::string_view, crdt::Scalar>;

// Writes `value` under `key` unless the lookup fails or the key already holds an equal
// scalar. The outcome of the write is not examined.
void put_if_changed(Document& document, const ObjectId& map, std::string_view key,
                    crdt::Scalar value) {
  const auto current = document.get(map, key);
  if (!current) {
    return;
  }
  if (const auto* scalar = std::get_if<crdt::Scalar>(&*current); scalar && *scalar == value) {
    return;
  }
  (void)document.put(map, key, std::move(value));
}

// The map record whose id is `id`; none when absent or when the element is not a map.
std::optional<ObjectId> find_record(const Document& document, const ObjectId& list,
                                    std::string_view id) {
  const auto index = find_record_index(document, list, id);
  if (!index) {
    return std::nullopt;
  }
  return map_element(document, list, *index);
}

// Appends a map with `fields` put in order; the first failure is returned and the keys
// put before it stay.
std::expected<void, std::string> append_record(Document& document, const ObjectId& list,
                                               std::span<const Field> fields) {
  const auto length = document.length(list);
  if (!length) {
    return std::unexpected(length.error());
  }
  const auto record = document.insert_object(list, *length, crdt::ObjectKind::Map);
  if (!record) {
    return std::unexpected(record.error());
  }
  for (const auto& [key, value] : fields) {
    if (auto put = document.put(*record, key, value); !put) {
      return std::unexpected(put.error());
    }
  }
  return {};
}

// RemoveConnection / RenameConnection / RemoveQuery: one key of an existing record.
std::expected<void, std::string> update_existing(Document& document, std::optional<ObjectId> list,
                                                 std::string_view id, std::string_view key,
                                                 crdt::Scalar value) {
  if (!list) {
    return {};
  }
  if (const auto record = find_record(document, *list, id)) {
    put_if_changed(document, *record, key, std::move(value));
  }
  return {};
}

struct Apply {
  Document& document;

  std::expected<void, std::string> operator()(const db_action::AddConnection& add) const {
    const auto list = ensure_records_list(document, kConnectionsKey);
    if (const auto index = find_record_index(document, list, add.id)) {
      // Revival only: the stored profile fields stay as they were.
      if (const auto record = map_element(document, list, *index)) {
        put_if_changed(document, *record, kRemovedKey, false);
      }
      return {};
    }
    std::vector<Field> fields = {
        {kIdKey, add.id},
        {kNameKey, add.name},
        {kEngineKey, add.engine},
        {kHostKey, add.host},
        {kPortKey, static_cast<std::int64_t>(add.port)},
        {kDatabaseKey, add.database},
        {kUserKey, add.user},
        {kFilePathKey, add.file_path},
        {kRemovedKey, false},
    };
    if (!add.tls_mode.empty() && add.tls_mode != tls_mode_key(TlsMode::Prefer)) {
      fields.emplace_back(kTlsModeKey, add.tls_mode);
    }
    if (!add.tls_ca_file.empty()) {
      fields.emplace_back(kTlsCaFileKey, add.tls_ca_file);
    }
    if (!add.ssh_host.empty()) {
      fields.emplace_back(kSshHostKey, add.ssh_host);
      fields.emplace_back(kSshPortKey, static_cast<std::int64_t>(add.ssh_port));
      fields.emplace_back(kSshUserKey, add.ssh_user);
      fields.emplace_back(kSshAuthKey, add.ssh_auth);
    }
    return append_record(document, list, fields);
  }

  std::expected<void, std::string> operator()(const db_action::RemoveConnection& remove) const {
    return update_existing(document, connections_list(document), remove.id, kRemovedKey, true);
  }

  std::expected<void, std::string> operator()(const db_action::RenameConnection& rename) const {
    return update_existing(document, connections_list(document), rename.id, kNameKey, rename.name);
  }

  std::expected<void, std::string> operator()(const db_action::SaveQuery& save) const {
    const auto list = ensure_records_list(document, kSavedQueriesKey);
    if (const auto index = find_record_index(document, list, save.id)) {
      // Revived and overwritten in one action.
      if (const auto record = map_element(document, list, *index)) {
        put_if_changed(document, *record, kRemovedKey, false);
        put_if_changed(document, *record, kNameKey, save.name);
        put_if_changed(document, *record, kSqlKey, save.sql);
      }
      return {};
    }
    const Field fields[] = {
        {kIdKey, save.id},
        {kNameKey, save.name},
        {kSqlKey, save.sql},
        {kRemovedKey, false},
    };
    return append_record(document, list, fields);
  }

  std::expected<void, std::string> operator()(const db_action::RemoveQuery& remove) const {
    return update_existing(document, saved_queries_list(document), remove.id, kRemovedKey, true);
  }
};

}  // namespace

std::expected<void, std::string> apply_db_action(Document& document, const DbAction& action) {
  return std::visit(Apply{document}, action);
}

}  // namespace db_client
