/*
 * Builds a Catalog straight from a PostgreSQL server over libpq, as the reference the engine's
 * loader is compared against. It connects with the keyword/value pairs from pg_settings and lists
 * every relation that information_schema.tables reports outside pg_catalog and information_schema.
 * For each relation it then runs four parameterized statements (primary key, columns, foreign
 * keys, indexes) with the schema as $1 and the name as $2, plus a plain COUNT(*) for non-views.
 * Results and the connection sit in unique_ptrs whose deleters call PQclear and PQfinish, so every
 * early return frees them. A failed connect or query becomes the error message, and no partial
 * catalog is returned.
 */
#include "reference_catalog.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine_pg/pg_settings.h"

namespace db_client::testing {
namespace {

// Ordered by schema and then name, so relations reach append_relation in that order; a table_type
// of "VIEW" marks views.
constexpr const char* kRelations =
    "SELECT table_schema, table_name, table_type FROM information_schema.tables WHERE "
    "table_schema NOT IN ('pg_catalog', 'information_schema') ORDER BY table_schema, table_name";
// The join matches on constraint schema as well as name, because constraint names are unique only
// within a schema; it yields one row per key column.
constexpr const char* kPrimaryKey =
    "SELECT kcu.column_name FROM information_schema.table_constraints tc JOIN "
    "information_schema.key_column_usage kcu ON tc.constraint_name = kcu.constraint_name AND "
    "tc.constraint_schema = kcu.constraint_schema WHERE tc.constraint_type = 'PRIMARY KEY' AND "
    "tc.table_schema = $1 AND tc.table_name = $2";
// The fifth column is true when the column is generated always or is an identity generated always;
// libpq's text form delivers it as "t" or "f".
constexpr const char* kColumns =
    "SELECT column_name, data_type, is_nullable, column_default, "
    "is_generated = 'ALWAYS' OR identity_generation = 'ALWAYS' FROM "
    "information_schema.columns WHERE table_schema = $1 AND table_name = $2 ORDER BY "
    "ordinal_position";
// One row per pairing of a local column with a referenced column, where the referenced table and
// column come from constraint_column_usage.
constexpr const char* kForeignKeys =
    "SELECT kcu.column_name, ccu.table_name, ccu.column_name FROM "
    "information_schema.table_constraints tc JOIN information_schema.key_column_usage kcu ON "
    "tc.constraint_name = kcu.constraint_name AND tc.constraint_schema = "
    "kcu.constraint_schema JOIN information_schema.constraint_column_usage ccu ON "
    "ccu.constraint_name = tc.constraint_name AND ccu.constraint_schema = "
    "tc.constraint_schema WHERE tc.constraint_type = 'FOREIGN KEY' AND tc.table_schema = $1 "
    "AND tc.table_name = $2";
// Index details come from pg_catalog. Expression entries in indkey are 0 and match no pg_attribute
// row, so they drop out. Rows are ordered by index name and then key position, so each index's
// columns arrive together and in key order.
constexpr const char* kIndexes =
    "SELECT i.relname, ix.indisunique, a.attname FROM pg_class t JOIN pg_namespace n ON n.oid "
    "= t.relnamespace JOIN pg_index ix ON t.oid = ix.indrelid JOIN pg_class i ON i.oid = "
    "ix.indexrelid JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = ANY(ix.indkey) "
    "WHERE n.nspname = $1 AND t.relname = $2 ORDER BY i.relname, array_position(ix.indkey, "
    "a.attnum)";

// Lets Result free a PGresult with PQclear whenever it leaves scope, including on each early error
// return.
struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;
// PQfinish also releases a connection object whose connect failed, so the connection is owned
// before its status is checked.
struct ConnectionDeleter {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};

// Doubles every double quote so a name can sit inside "..." as a quoted identifier; for example,
// odd"name becomes odd""name.
std::string doubled_quotes(const std::string& name) {
  std::string quoted;
  for (char character : name) {
    quoted += character;
    if (character == '"') {
      quoted += '"';
    }
  }
  return quoted;
}

}  // namespace

std::expected<Catalog, std::string> load_reference_catalog(const ConnectionProfile& profile) {
  // Parallel arrays that point into settings, which stays alive for the whole PQconnectdbParams
  // call.
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  const auto settings = pg_settings(profile);
  for (const auto& setting : settings) {
    keywords.push_back(setting.keyword.c_str());
    values.push_back(setting.value.c_str());
  }
  // PQconnectdbParams reads pairs until it meets a null keyword, so both arrays end with nullptr.
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  std::unique_ptr<PGconn, ConnectionDeleter> owned(
      PQconnectdbParams(keywords.data(), values.data(), 0));
  PGconn* connection = owned.get();
  if (PQstatus(connection) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied into the std::string before owned
    // runs PQfinish.
    return std::unexpected(PQerrorMessage(connection));
  }
  // Binds schema and table as the text parameters $1 and $2. The null types let the server infer
  // them, and result format 0 asks for text values.
  auto query = [&](const char* sql, const std::string& schema,
                   const std::string& table) -> std::expected<Result, std::string> {
    const char* parameters[] = {schema.c_str(), table.c_str()};
    Result result(PQexecParams(connection, sql, 2, nullptr, parameters, nullptr, nullptr, 0));
    // A null result also fails this check, since PQresultStatus reports a fatal error for it.
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
      return std::unexpected(PQresultErrorMessage(result.get()));
    }
    return result;
  };

  Result relations(PQexec(connection, kRelations));
  if (PQresultStatus(relations.get()) != PGRES_TUPLES_OK) {
    return std::unexpected(PQresultErrorMessage(relations.get()));
  }
  Catalog catalog;
  for (int row = 0; row < PQntuples(relations.get()); ++row) {
    const std::string schema = PQgetvalue(relations.get(), row, 0);
    CatalogRelation relation;
    relation.name = PQgetvalue(relations.get(), row, 1);
    relation.is_view = std::string(PQgetvalue(relations.get(), row, 2)) == "VIEW";

    // All four queries run before any of them is checked; the loop below then returns the first
    // error in the order primary key, columns, foreign keys, indexes.
    auto primary_key = query(kPrimaryKey, schema, relation.name);
    auto columns = query(kColumns, schema, relation.name);
    auto foreign_keys = query(kForeignKeys, schema, relation.name);
    auto indexes = query(kIndexes, schema, relation.name);
    for (const auto* step : {&primary_key, &columns, &foreign_keys, &indexes}) {
      if (!*step) {
        return std::unexpected(step->error());
      }
    }
    // The key column names are gathered first so that each column below can be flagged by a name
    // lookup.
    std::vector<std::string> key_names;
    for (int key = 0; key < PQntuples(primary_key->get()); ++key) {
      key_names.emplace_back(PQgetvalue(primary_key->get(), key, 0));
    }
    for (int column_row = 0; column_row < PQntuples(columns->get()); ++column_row) {
      PGresult* result = columns->get();
      CatalogColumn column;
      column.name = PQgetvalue(result, column_row, 0);
      column.type_name = PQgetvalue(result, column_row, 1);
      // information_schema reports is_nullable as "YES" or "NO".
      column.not_null = std::string(PQgetvalue(result, column_row, 2)) == "NO";
      // PQgetvalue gives "" for NULL, so the null check is what keeps a missing default unset
      // rather than empty.
      if (!PQgetisnull(result, column_row, 3)) {
        column.default_value = PQgetvalue(result, column_row, 3);
      }
      column.primary_key = std::ranges::find(key_names, column.name) != key_names.end();
      column.kind = column_kind(column.type_name);
      column.generated = std::string(PQgetvalue(result, column_row, 4)) == "t";
      relation.columns.push_back(std::move(column));
    }
    for (int key_row = 0; key_row < PQntuples(foreign_keys->get()); ++key_row) {
      PGresult* result = foreign_keys->get();
      relation.foreign_keys.push_back({PQgetvalue(result, key_row, 0),
                                       PQgetvalue(result, key_row, 1),
                                       PQgetvalue(result, key_row, 2)});
    }
    for (int index_row = 0; index_row < PQntuples(indexes->get()); ++index_row) {
      PGresult* result = indexes->get();
      add_index_column(relation.indexes, PQgetvalue(result, index_row, 0),
                       PQgetvalue(result, index_row, 2),
                       std::string(PQgetvalue(result, index_row, 1)) == "t");
    }
    // Views are not counted, so their row_count stays unset.
    if (!relation.is_view) {
      // Both parts are quoted so names with quotes, capitals or spaces reach the right table; for
      // example, schema public and table odd"name give SELECT COUNT(*) FROM "public"."odd""name".
      const std::string count_sql = "SELECT COUNT(*) FROM \"" + doubled_quotes(schema) + "\".\"" +
                                    doubled_quotes(relation.name) + "\"";
      Result count(PQexec(connection, count_sql.c_str()));
      // A failed count is not an error: row_count stays unset and loading goes on.
      if (PQresultStatus(count.get()) == PGRES_TUPLES_OK) {
        relation.row_count = std::stoull(PQgetvalue(count.get(), 0, 0));
      }
    }
    append_relation(catalog, schema, std::move(relation));
  }
  return catalog;
}

}  // namespace db_client::testing
