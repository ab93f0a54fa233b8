// The catalog of the current database read with a fixed number of information_schema
// statements, and the row-count statements it sends.
#pragma once

#include <mysql.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/catalog.h"

namespace db_client::mysql_detail {

// MariaDB and MySQL spell a per-statement time limit differently.
enum class ServerFlavor : std::uint8_t { Mariadb, Mysql };

// Server-side limit of one COUNT(*); a table that takes longer gets the server's estimate.
inline constexpr unsigned kRowCountTimeoutMs = 500;

// Tables whose data_length is above this (64 MiB) are not counted when the server has an
// estimate: a COUNT(*) of them would take most of the timeout and hold the worker.
inline constexpr std::uint64_t kExactCountBytes = std::uint64_t{64} << 20;

// Count statements sent in one round trip. Bounds the packet size: a statement is at most a
// few hundred bytes even for a 64-character name made of 4-byte characters.
inline constexpr std::size_t kRowCountBatch = 256;

// `name` in backticks with every backtick in it doubled.
std::string quote_identifier(std::string_view name);

// "SELECT COUNT(*) FROM `name`" limited to kRowCountTimeoutMs in the server's own syntax.
std::string row_count_statement(std::string_view table_name, ServerFlavor flavor);

// The foreign keys of each table by table name.
using ForeignKeysByTable = std::unordered_map<std::string, std::vector<CatalogForeignKey>>;

// The foreign keys as the second step read them last. Thread-safe: a connection and the
// sibling that runs its second step on another thread share one.
class KnownForeignKeys {
 public:
  ForeignKeysByTable get() const;
  void set(ForeignKeysByTable foreign_keys);

 private:
  mutable std::mutex mutex_;
  ForeignKeysByTable by_table_;
};

// See MysqlConnection::load_catalog_structure(), load_row_counts() and load_catalog(). The
// structure lists `known_foreign_keys`; the second step reads the foreign keys again and
// stores them there.
std::expected<Catalog, std::string> load_catalog_structure(
    MYSQL* connection, const KnownForeignKeys& known_foreign_keys);
void load_row_counts(MYSQL* connection, Catalog& catalog, const StopCounting& stop,
                     KnownForeignKeys& known_foreign_keys);
std::expected<Catalog, std::string> load_catalog(MYSQL* connection,
                                                 KnownForeignKeys& known_foreign_keys);

}  // namespace db_client::mysql_detail
