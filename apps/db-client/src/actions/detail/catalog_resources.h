// The active database's resources: the database itself, then each schema with its tables,
// views and columns, in catalog order.
//
// The catalog's entries are cut into chunks at boundaries that depend only on the names
// around them (a relation whose name hashes to a multiple of kChunkDivisor ends its chunk),
// so a change to one table moves no boundary elsewhere. A rebuild reuses every chunk whose
// entries are unchanged, with its search segment; only changed chunks are built again.
// Each chunk keeps a copy of its entries (names, view flags, column names and types), from
// which its resources are made when they are looked up.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "actions/action_resources.h"
#include "framework/ui/search_catalog.h"
#include "model/catalog.h"

namespace db_client::actions_detail {

// The active profile when its index is in range and the session is connected.
struct ActiveDatabase {
  std::string id;     // profile id text
  std::string label;  // database name, or "Connected database"
  friend bool operator==(const ActiveDatabase&, const ActiveDatabase&) = default;
};

// A schema header (no relation) or one relation with its columns (only names, the view
// flag and column names and types are kept).
struct CatalogEntry {
  std::string schema;
  std::optional<CatalogRelation> relation;
};

// Where a resource's content lives in its chunk.
struct CatalogPlace {
  enum class Kind : std::uint8_t { Schema, Relation, Column };
  Kind kind = Kind::Schema;
  std::uint32_t entry = 0;
  std::uint32_t column = 0;
};

struct CatalogChunk {
  ActiveDatabase active;
  std::vector<CatalogEntry> entries;
  std::uint64_t content_hash = 0;
  std::shared_ptr<const wexo_ui::SearchSegment> search;  // one document per resource
  std::unordered_map<std::string_view, CatalogPlace> places;  // keys view document keys

  ActionResource resource(std::string_view id, const CatalogPlace& place) const;
};

struct CatalogPart {
  ActiveDatabase active;
  std::shared_ptr<const wexo_ui::SearchSegment> database_search;  // the database's entry
  std::vector<std::shared_ptr<const CatalogChunk>> chunks;

  std::optional<ActionResource> find(std::string_view id) const;
  // Every id in table order.
  void append_ids(std::vector<std::string>& ids) const;
  void append_segments(std::vector<std::shared_ptr<const wexo_ui::SearchSegment>>& segments) const;
};

// True when `part` publishes exactly `catalog` for `active`.
bool catalog_part_matches(const CatalogPart& part, const Catalog& catalog,
                          const ActiveDatabase& active);

// The part for `catalog`, reusing the chunks of `previous` (may be null) that are unchanged.
std::expected<std::shared_ptr<const CatalogPart>, std::string> build_catalog_part(
    const Catalog& catalog, const ActiveDatabase& active, const CatalogPart* previous);

}  // namespace db_client::actions_detail
