// A small workspace for the resource and search tests: the pieces of state the refresh
// reads, owned by plain members so a test can change any of them between frames.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "actions/action_resources.h"
#include "actions/db_action.h"
#include "doc/editor_text.h"
#include "model/catalog.h"
#include "model/query_result.h"

namespace db_client::testing_support {

// Builds a profile with a fixed id rather than the fresh one the profile starts with, so a test
// can name the connection by a known id text.
inline ConnectionProfile profile_with_id(std::string name, Engine engine, const char* id_text) {
  ConnectionProfile profile = new_profile(std::move(name), engine);
  // The text must parse as a profile id, since the parse result is dereferenced without a check.
  profile.id = *ProfileId::parse(id_text);
  return profile;
}

// Columns are given as (name, type name) pairs and keep their order; for example {{"id",
// "INTEGER"}} gives one column named id.
inline CatalogRelation relation(std::string name, std::vector<std::pair<std::string, std::string>> columns,
                                bool is_view = false) {
  CatalogRelation made;
  made.name = std::move(name);
  made.is_view = is_view;
  for (auto& [column_name, type_name] : columns) {
    CatalogColumn column;
    column.name = column_name;
    column.type_name = type_name;
    made.columns.push_back(std::move(column));
  }
  return made;
}

// A single "id" column holding 0 to row_count - 1, so rows_result(3) has the cells 0, 1 and 2;
// zero rows still counts as a result that returned rows.
inline QueryResult rows_result(std::size_t row_count) {
  QueryResult result;
  result.columns = {"id"};
  for (std::size_t row = 0; row < row_count; ++row) {
    result.rows.push_back({CellValue{static_cast<std::int64_t>(row)}});
  }
  result.returned_rows = true;
  result.elapsed_ms = 1.5;
  return result;
}

// Unlike rows_result, it leaves returned_rows and the columns untouched and only reports the
// affected row count.
inline QueryResult update_result(std::uint64_t affected) {
  QueryResult result;
  result.affected_rows = affected;
  result.elapsed_ms = 2.0;
  return result;
}

struct ResourceWorkspace {
  crdt::Document document;
  std::vector<ConnectionProfile> profiles;
  std::size_t active_profile = 0;
  bool connected = false;
  Catalog catalog;
  std::optional<QueryResult> query_result;
  std::uint64_t result_generation = 0;
  bool query_running = false;
  std::string pending_changes;
  // A deque never moves its existing elements on push_back, so the string_views kept in history
  // stay pointing at live text as more entries are added.
  std::deque<std::string> texts;  // backing store of history summaries and SQL (stable)
  std::vector<HistoryEntryInput> history;
  bool connection_mutations = true;
  std::vector<std::string> workspace_problems;

  // The summary's view is taken before the SQL is pushed, because back() names the SQL once it is
  // added.
  void add_history(const ProfileId& connection_id, std::uint64_t generation, std::string summary,
                   std::string sql = "SELECT 1") {
    texts.push_back(std::move(summary));
    const std::string_view kept_summary = texts.back();
    texts.push_back(std::move(sql));
    history.push_back(HistoryEntryInput{connection_id, generation, kept_summary, texts.back()});
  }

  // The result of applying the action is discarded; the saved query only lands in the document.
  void save_query(const char* id_text, std::string name, std::string sql) {
    (void)apply_db_action(document,
                          save_query_action(*ProfileId::parse(id_text), std::move(name), std::move(sql)));
  }

  // Each call builds a fresh input from the current members, so a test calls it again after
  // changing state. The document, catalog and result are passed by address, so the workspace must
  // outlive the input; an empty query_result becomes a null pointer.
  ActionResourceInput input() {
    return ActionResourceInput{.document = &document,
                               .profiles = profiles,
                               .active_profile = active_profile,
                               .connected = connected,
                               .catalog = &catalog,
                               .query_result = query_result ? &*query_result : nullptr,
                               .result_generation = result_generation,
                               .query_running = query_running,
                               .pending_changes = pending_changes,
                               .recent_queries = history,
                               .connection_mutations = connection_mutations,
                               .workspace_problems = workspace_problems};
  }
};

}  // namespace db_client::testing_support
