// The catalog loader. The relation list comes from information_schema.tables; columns, keys and
// indexes come straight from pg_catalog, reproducing what the information_schema views show
// (texts and privilege rules), because those views are slow (the constraint views take tens of
// milliseconds per table) and pair composite foreign key columns wrongly.
// Every query covers the whole database, so the number of statements does not grow with the
// number of relations. Row counts are a separate step (pg_row_counts.cpp).
#include <libpq-fe.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine_pg/detail/pg_handles.h"
#include "engine_pg/pg_connection.h"

namespace db_client {
namespace {

using pg_detail::result_error;
using pg_detail::ResultHandle;

constexpr const char* kRelationsQuery =
    "SELECT table_schema, table_name, table_type FROM information_schema.tables "
    "WHERE table_schema NOT IN ('pg_catalog', 'information_schema') "
    "ORDER BY table_schema, table_name";

// The columns as information_schema.columns shows them (its data_type, is_nullable and
// column_default, and its visibility rule), without the view's many other columns that make it
// several times slower; then whether the server computes the column's values (a generated
// column, or an identity GENERATED ALWAYS, which refuses a value without OVERRIDING).
constexpr const char* kColumnsQuery =
    "SELECT nc.nspname, c.relname, a.attname, "
    "CASE WHEN t.typtype = 'd' THEN "
    "  CASE WHEN bt.typelem <> 0 AND bt.typlen = -1 THEN 'ARRAY' "
    "  WHEN nbt.nspname = 'pg_catalog' THEN pg_catalog.format_type(t.typbasetype, NULL) "
    "  ELSE 'USER-DEFINED' END "
    "ELSE "
    "  CASE WHEN t.typelem <> 0 AND t.typlen = -1 THEN 'ARRAY' "
    "  WHEN nt.nspname = 'pg_catalog' THEN pg_catalog.format_type(a.atttypid, NULL) "
    "  ELSE 'USER-DEFINED' END "
    "END, "
    "CASE WHEN a.attnotnull OR (t.typtype = 'd' AND t.typnotnull) THEN 'NO' ELSE 'YES' END, "
    "CASE WHEN a.attgenerated = '' THEN pg_catalog.pg_get_expr(ad.adbin, ad.adrelid) END, "
    "a.attgenerated <> '' OR a.attidentity = 'a' "
    "FROM pg_catalog.pg_attribute a "
    "LEFT JOIN pg_catalog.pg_attrdef ad ON a.attrelid = ad.adrelid AND a.attnum = ad.adnum "
    "JOIN pg_catalog.pg_class c ON a.attrelid = c.oid "
    "JOIN pg_catalog.pg_namespace nc ON c.relnamespace = nc.oid "
    "JOIN pg_catalog.pg_type t ON a.atttypid = t.oid "
    "JOIN pg_catalog.pg_namespace nt ON t.typnamespace = nt.oid "
    "LEFT JOIN (pg_catalog.pg_type bt JOIN pg_catalog.pg_namespace nbt "
    "  ON bt.typnamespace = nbt.oid) ON t.typtype = 'd' AND t.typbasetype = bt.oid "
    "WHERE a.attnum > 0 AND NOT a.attisdropped AND c.relkind IN ('r', 'v', 'f', 'p') "
    "AND nc.nspname NOT IN ('pg_catalog', 'information_schema') "
    "AND NOT pg_catalog.pg_is_other_temp_schema(nc.oid) "
    "AND (pg_catalog.pg_has_role(c.relowner, 'USAGE') OR "
    "pg_catalog.has_column_privilege(c.oid, a.attnum, 'SELECT, INSERT, UPDATE, REFERENCES')) "
    "ORDER BY nc.nspname, c.relname, a.attnum";

// Visibility of a key column as the information_schema constraint views grant it: the owner,
// or a user with a non-SELECT privilege on the table and a privilege on the column.
#define DBC_KEY_COLUMN_VISIBLE                                                              \
  "(pg_catalog.pg_has_role(r.relowner, 'USAGE') OR "                                        \
  "((pg_catalog.has_table_privilege(r.oid, 'INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, " \
  "TRIGGER') OR pg_catalog.has_any_column_privilege(r.oid, 'INSERT, UPDATE, REFERENCES')) " \
  "AND pg_catalog.has_column_privilege(r.oid, a.attnum, 'SELECT, INSERT, UPDATE, REFERENCES')))"

#define DBC_USER_TABLE                                                                  \
  "r.relkind IN ('r', 'p') AND nr.nspname NOT IN ('pg_catalog', 'information_schema') " \
  "AND NOT pg_catalog.pg_is_other_temp_schema(nr.oid)"

constexpr const char* kPrimaryKeysQuery =
    "SELECT nr.nspname, r.relname, a.attname FROM pg_catalog.pg_constraint c "
    "JOIN pg_catalog.pg_class r ON r.oid = c.conrelid "
    "JOIN pg_catalog.pg_namespace nr ON nr.oid = r.relnamespace "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = r.oid AND a.attnum = ANY (c.conkey) "
    "WHERE c.contype = 'p' AND NOT a.attisdropped AND " DBC_USER_TABLE
    " AND " DBC_KEY_COLUMN_VISIBLE;

// One row per referencing column, paired with the referenced column at the same position of
// the key. The referenced table must belong to the user, as constraint_column_usage demands.
constexpr const char* kForeignKeysQuery =
    "SELECT nr.nspname, r.relname, a.attname, fr.relname, fa.attname "
    "FROM pg_catalog.pg_constraint c "
    "JOIN pg_catalog.pg_class r ON r.oid = c.conrelid "
    "JOIN pg_catalog.pg_namespace nr ON nr.oid = r.relnamespace "
    "JOIN pg_catalog.pg_class fr ON fr.oid = c.confrelid "
    "CROSS JOIN LATERAL ROWS FROM (pg_catalog.unnest(c.conkey), pg_catalog.unnest(c.confkey)) "
    "WITH ORDINALITY "
    "AS k(attnum, ref_attnum, position) "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = r.oid AND a.attnum = k.attnum "
    "JOIN pg_catalog.pg_attribute fa ON fa.attrelid = fr.oid AND fa.attnum = k.ref_attnum "
    "WHERE c.contype = 'f' AND fr.relkind IN ('r', 'p') AND NOT a.attisdropped "
    "AND NOT fa.attisdropped AND pg_catalog.pg_has_role(fr.relowner, 'USAGE') AND " DBC_USER_TABLE
    " AND " DBC_KEY_COLUMN_VISIBLE " ORDER BY nr.nspname, r.relname, c.conname, k.position";

// Expression parts of an index have attnum 0 in indkey and match no attribute.
constexpr const char* kIndexesQuery =
    "SELECT n.nspname, t.relname, i.relname, ix.indisunique, a.attname "
    "FROM pg_catalog.pg_class t JOIN pg_catalog.pg_namespace n ON n.oid = t.relnamespace "
    "JOIN pg_catalog.pg_index ix ON t.oid = ix.indrelid "
    "JOIN pg_catalog.pg_class i ON i.oid = ix.indexrelid "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = t.oid AND a.attnum = ANY (ix.indkey) "
    "WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') "
    "ORDER BY n.nspname, t.relname, i.relname, pg_catalog.array_position(ix.indkey, a.attnum)";

#undef DBC_KEY_COLUMN_VISIBLE
#undef DBC_USER_TABLE

std::string relation_key(std::string_view schema, std::string_view name) {
  std::string key(schema);
  key += '\0';  // cannot occur in a PostgreSQL identifier
  key += name;
  return key;
}

struct LoadedRelation {
  std::string schema;
  CatalogRelation relation;
  std::unordered_set<std::string> primary_key;
};

class Loader {
 public:
  explicit Loader(PGconn* connection) : connection_(connection) {}

  std::expected<Catalog, std::string> load() {
    const auto steps = {&Loader::load_relations, &Loader::load_primary_keys,
                        &Loader::load_columns,   &Loader::load_foreign_keys,
                        &Loader::load_indexes};
    for (auto step : steps) {
      if (auto failed = (this->*step)(); !failed) {
        return std::unexpected(std::move(failed.error()));
      }
    }
    Catalog catalog;
    for (auto& loaded : relations_) {
      append_relation(catalog, loaded.schema, std::move(loaded.relation));
    }
    return catalog;
  }

 private:
  using Step = std::expected<void, std::string>;

  // Runs `sql` and hands each row to `per_row`; fails with libpq's text.
  template <typename PerRow>
  Step for_each_row(const char* sql, PerRow&& per_row) {
    ResultHandle result(PQexec(connection_, sql));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
      return std::unexpected(result_error(connection_, result.get()));
    }
    for (int row = 0; row < PQntuples(result.get()); ++row) {
      per_row(result.get(), row);
    }
    return {};
  }

  static std::string text(const PGresult* result, int row, int column) {
    return PQgetvalue(result, row, column);
  }

  LoadedRelation* find(const PGresult* result, int row) {
    const auto found =
        index_.find(relation_key(PQgetvalue(result, row, 0), PQgetvalue(result, row, 1)));
    return found == index_.end() ? nullptr : &relations_[found->second];
  }

  Step load_relations() {
    return for_each_row(kRelationsQuery, [&](const PGresult* result, int row) {
      LoadedRelation loaded;
      loaded.schema = text(result, row, 0);
      loaded.relation.name = text(result, row, 1);
      loaded.relation.is_view = text(result, row, 2) == "VIEW";
      index_.emplace(relation_key(loaded.schema, loaded.relation.name), relations_.size());
      relations_.push_back(std::move(loaded));
    });
  }

  Step load_primary_keys() {
    return for_each_row(kPrimaryKeysQuery, [&](const PGresult* result, int row) {
      if (auto* loaded = find(result, row)) {
        loaded->primary_key.insert(text(result, row, 2));
      }
    });
  }

  Step load_columns() {
    return for_each_row(kColumnsQuery, [&](const PGresult* result, int row) {
      auto* loaded = find(result, row);
      if (loaded == nullptr) {
        return;
      }
      CatalogColumn column;
      column.name = text(result, row, 2);
      column.type_name = text(result, row, 3);
      column.not_null = text(result, row, 4) == "NO";
      if (!PQgetisnull(result, row, 5)) {
        column.default_value = text(result, row, 5);
      }
      column.primary_key = loaded->primary_key.contains(column.name);
      column.generated = text(result, row, 6) == "t";
      column.kind = column_kind(column.type_name);
      loaded->relation.columns.push_back(std::move(column));
    });
  }

  Step load_foreign_keys() {
    return for_each_row(kForeignKeysQuery, [&](const PGresult* result, int row) {
      if (auto* loaded = find(result, row)) {
        loaded->relation.foreign_keys.push_back(
            {text(result, row, 2), text(result, row, 3), text(result, row, 4)});
      }
    });
  }

  Step load_indexes() {
    return for_each_row(kIndexesQuery, [&](const PGresult* result, int row) {
      if (auto* loaded = find(result, row)) {
        add_index_column(loaded->relation.indexes, PQgetvalue(result, row, 2), text(result, row, 4),
                         text(result, row, 3) == "t");
      }
    });
  }

  PGconn* connection_;
  std::vector<LoadedRelation> relations_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace

std::expected<Catalog, std::string> PgConnection::load_catalog_structure() {
  return Loader(connection_.get()).load();
}

std::expected<Catalog, std::string> PgConnection::load_catalog() {
  auto catalog = load_catalog_structure();
  if (catalog) {
    load_row_counts(*catalog, [] { return false; });
  }
  return catalog;
}

}  // namespace db_client
