#include "session/db_session.h"

#include <utility>
#include <variant>

namespace db_client {

DbSession::DbSession() : worker(WorkerHandle::spawn()) {}

const ConnectionProfile* DbSession::active() const {
  return active_profile < profiles.size() ? &profiles[active_profile] : nullptr;
}

ConnectionProfile* DbSession::active() {
  return active_profile < profiles.size() ? &profiles[active_profile] : nullptr;
}

bool DbSession::is_active(const ProfileId& profile_id) const {
  const ConnectionProfile* profile = active();
  return profile != nullptr && profile->id == profile_id;
}

std::optional<ConnectionProfile> DbSession::profile_to_connect() const {
  const ConnectionProfile* profile = active();
  if (profile == nullptr) {
    return std::nullopt;
  }
  ConnectionProfile copy = *profile;
  if (const auto remembered = remembered_passwords.find(copy.id);
      remembered != remembered_passwords.end()) {
    copy.password = remembered->second;
  }
  fill_ssh_local(copy);
  return copy;
}

void DbSession::connect() {
  std::optional<ConnectionProfile> profile = profile_to_connect();
  // A statement still running on the connection being replaced would hold the new connect
  // up until it ended; what it would have done is no longer wanted.
  worker.cancel_current();
  host_key_question.reset();
  mark_disconnected();
  install_catalog(Catalog{});
  if (!profile) {
    return;
  }
  // The worker holds one connection and is about to replace it: no profile is live now.
  for (ConnectionProfile& entry : profiles) {
    entry.connected = false;
  }
  running_query.reset();
  cancel_request.reset();
  query_result.reset();
  table_page.reset();
  sent_sql.clear();
  connect_query_floor = last_query_id;
  status = StatusWorking{"Connecting to " + profile->name + "…"};
  ++user_replies_owed;
  worker.send(OpenConnection{std::move(*profile)});
}

void DbSession::note_reply(const WorkerReply& reply) {
  const bool answers_user = std::holds_alternative<ConnectionOpened>(reply) ||
                            std::holds_alternative<ConnectionFailed>(reply) ||
                            std::holds_alternative<SqlFinished>(reply) ||
                            std::holds_alternative<TablePageLoaded>(reply) ||
                            std::holds_alternative<RowsExported>(reply);
  if (answers_user && user_replies_owed > 0) {
    --user_replies_owed;
  }
}

void DbSession::execute_sql(std::string sql, const ProfileId& profile_id, std::uint64_t query_id) {
  sent_sql.insert_or_assign(query_id, sql);
  ++user_replies_owed;
  worker.send(ExecuteSql{std::move(sql), profile_id, query_id});
}

std::optional<TableOrder> next_table_order(const std::optional<TableOrder>& current,
                                           std::string_view column) {
  if (!current || current->column != column) {
    return TableOrder{std::string(column), false};
  }
  if (!current->descending) {
    return TableOrder{std::string(column), true};
  }
  return std::nullopt;
}

void DbSession::order_table_by(std::string_view column) {
  table_order = next_table_order(table_order, column);
  page_offset = 0;
  load_table_page();
}

void DbSession::select_table(std::string schema, std::string table) {
  selected_table = TableRef{std::move(schema), std::move(table)};
  table_order.reset();
  page_offset = 0;
  load_table_page();
}

void DbSession::select_table_by_name(std::string_view table) {
  const std::optional<RelationRef> found = find_relation_by_name(catalog, table);
  if (found) {
    select_table(found->schema->name, found->relation->name);
  }
}

void DbSession::load_table_page() {
  const ConnectionProfile* profile = active();
  if (!selected_table || profile == nullptr) {
    return;
  }
  ++user_replies_owed;
  worker.send(FetchTablePage{selected_table->schema, selected_table->table, profile->id, page_size,
                             page_offset, table_order});
}

void DbSession::install_catalog(Catalog new_catalog) {
  catalog = std::move(new_catalog);
  table_order.reset();
  const std::optional<RelationRef> first = first_table(catalog);
  if (first) {
    selected_table = TableRef{first->schema->name, first->relation->name};
  } else {
    selected_table.reset();
  }
}

void DbSession::sync_profiles(std::vector<ConnectionProfile> new_profiles) {
  for (ConnectionProfile& profile : new_profiles) {
    if (const auto remembered = remembered_passwords.find(profile.id);
        remembered != remembered_passwords.end()) {
      profile.password = remembered->second;
    }
  }
  std::optional<ProfileId> active_id;
  if (const ConnectionProfile* profile = active()) {
    active_id = profile->id;
  }
  profiles = std::move(new_profiles);
  if (active_id) {
    for (std::size_t index = 0; index < profiles.size(); ++index) {
      if (profiles[index].id == *active_id) {
        // The document never says whether a profile is connected; only the active one can be.
        active_profile = index;
        profiles[index].connected = connected;
        return;
      }
    }
  }
  // The active profile is gone: its connection stays open in the worker until the next
  // connect, but nothing of it is shown any more.
  active_profile = 0;
  mark_disconnected();
  query_result.reset();
  table_page.reset();
  install_catalog(Catalog{});
}

void DbSession::remember_password(const ProfileId& profile_id, std::string password) {
  if (password.empty()) {
    remembered_passwords.erase(profile_id);
  } else {
    remembered_passwords.insert_or_assign(profile_id, std::move(password));
  }
}

void DbSession::apply_connection_opened(ConnectionOpened reply) {
  if (!is_active(reply.profile_id)) {
    return;
  }
  ConnectionProfile& profile = *active();
  connected = true;
  encrypted = reply.encrypted;
  profile.connected = true;
  install_catalog(std::move(reply.catalog));
  catalog_id = reply.catalog_id;
  if (profile.is_sample) {
    status = StatusIdle{};
  } else {
    status = StatusInformation{"Connected to " + reply.profile_name};
  }
}

void DbSession::apply_connection_failed(ConnectionFailed reply) {
  if (!is_active(reply.profile_id)) {
    return;
  }
  mark_disconnected();
  active()->connected = false;
  install_catalog(Catalog{});
  if (reply.unknown_host_key) {
    host_key_question = HostKeyQuestion{reply.profile_id, std::move(*reply.unknown_host_key)};
  }
  status = StatusError{std::move(reply.error)};
}

void DbSession::apply_table_page_loaded(TablePageLoaded reply) {
  if (!is_active(reply.connection_id) || !selected_table ||
      selected_table->schema != reply.schema || selected_table->table != reply.table ||
      reply.page_offset != page_offset) {
    return;
  }
  if (reply.connection_lost) {
    mark_disconnected();
    active()->connected = false;
  }
  if (!reply.outcome) {
    status = StatusError{std::move(reply.outcome.error())};
    return;
  }
  table_page = std::move(*reply.outcome);
  ++table_page_generation;
}

void DbSession::apply_statement_state(const SqlFinished& reply) {
  if (!connected || !is_active(reply.connection_id)) {
    return;
  }
  transaction = reply.transaction;
  if (reply.connection_lost) {
    mark_disconnected();
    active()->connected = false;
  }
}

void DbSession::mark_disconnected() {
  connected = false;
  transaction = TransactionState::Idle;
  encrypted = false;
}

void DbSession::apply_catalog_loaded(CatalogLoaded reply) {
  if (!connected || !is_active(reply.connection_id) || !reply.catalog ||
      reply.catalog_id < catalog_id) {
    return;
  }
  if (reply.catalog_id == catalog_id) {
    // Counts for the structure shown: the relations are the same, so is the selection.
    if (reply.stage == CatalogStage::RowCounts) {
      catalog = std::move(*reply.catalog);
    }
    return;
  }
  if (reply.stage == CatalogStage::Structure) {
    keep_row_counts(*reply.catalog, catalog);
  }
  install_catalog(std::move(*reply.catalog));
  catalog_id = reply.catalog_id;
}

}  // namespace db_client
