// The schema tree's rows without listing them: per schema, where its rows start, and per
// listed (expanded) table, where its column rows start. Finding row n is a binary search;
// walking on from there is constant work per row. The index is rebuilt only when the
// catalog or the expansion changed, so a frame costs the same for 10 tables as for 10,000.
//
// A catalog is a value replaced whole, so the index recognises its catalog by the storage of
// its lists: the schema list's and each schema's table list's address and length, plus the
// name and column count of every listed table. Anything else about a catalog may change
// without a rebuild because it is read afresh from the catalog at paint time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/catalog.h"
#include "schema_tree/tree_row.h"

namespace db_client::detail {

// Schema name -> names of its tables whose columns are listed.
using ExpandedTables = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;
using ExpandedSchemas = std::set<std::string, std::less<>>;

class TreeRowIndex {
 public:
  // Makes the index describe `catalog` under the given expansion. `expansion_version` must
  // change whenever either set changes; an unchanged catalog and version cost one check per
  // schema and per listed table.
  void refresh(const Catalog& catalog, const ExpandedSchemas& schemas,
               const ExpandedTables& tables, std::uint64_t expansion_version);

  // Number of rows in the tree.
  std::size_t size() const { return row_count_; }

  // Row `index` (below size()), as of the last refresh.
  std::optional<TreeRow> row_at(std::size_t index) const;

 private:
  struct ListedTable {
    std::size_t position = 0;  // index in the schema's tables
    std::size_t offset = 0;    // its row's offset among the schema's table and column rows
    std::size_t columns = 0;   // rows listed under it
    std::string name;          // to recognise the catalog it was taken from
  };
  struct SchemaRows {
    std::size_t first_row = 0;  // the schema's own row
    bool expanded = false;
    const CatalogRelation* tables_storage = nullptr;
    std::size_t table_count = 0;
    std::vector<ListedTable> listed;  // by position
  };

  bool is_current(const Catalog& catalog, std::uint64_t expansion_version) const;
  void rebuild(const Catalog& catalog, const ExpandedSchemas& schemas,
               const ExpandedTables& tables);

  std::vector<SchemaRows> schemas_;
  const CatalogSchema* schemas_storage_ = nullptr;
  std::size_t row_count_ = 0;
  std::optional<std::uint64_t> expansion_version_;  // none until the first refresh
};

}  // namespace db_client::detail
