// A large synthetic catalog for the benchmarks: one schema "public" with `tables` relations
// (every tenth a view) of `columns` columns each, named from business words so that short
// prefixes match many names, as in a real warehouse schema.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "model/catalog.h"

namespace db_client::bench {

inline constexpr std::array<const char*, 24> kWords = {
    "customer", "order",   "invoice", "payment", "product", "stock",   "supplier", "shipment",
    "address",  "account", "ledger",  "region",  "store",   "price",   "discount", "review",
    "session",  "event",   "audit",   "user",    "role",    "contract", "track",   "album"};
inline constexpr std::array<const char*, 8> kSuffixes = {"id", "name", "code", "status",
                                                  "created_at", "amount", "note", "email"};
inline constexpr std::array<const char*, 6> kTypes = {"integer", "text", "character varying(255)",
                                               "timestamp with time zone", "numeric(12,2)",
                                               "boolean"};

inline Catalog large_catalog(std::size_t tables, std::size_t columns) {
  Catalog catalog;
  catalog.schemas.push_back(CatalogSchema{"public", {}});
  for (std::size_t table = 0; table < tables; ++table) {
    CatalogRelation relation;
    relation.name = std::string(kWords[table % kWords.size()]) + "_" +
                    kWords[(table / kWords.size()) % kWords.size()] + "_" + std::to_string(table);
    relation.is_view = table % 10 == 9;
    for (std::size_t column = 0; column < columns; ++column) {
      CatalogColumn made;
      made.name = std::string(kWords[(table + column) % kWords.size()]) + "_" +
                  kSuffixes[column % kSuffixes.size()];
      if (column >= kSuffixes.size()) {
        made.name += "_" + std::to_string(column);
      }
      made.type_name = kTypes[(table * 7 + column) % kTypes.size()];
      relation.columns.push_back(std::move(made));
    }
    catalog.schemas[0].tables.push_back(std::move(relation));
  }
  return catalog;
}

}  // namespace db_client::bench
