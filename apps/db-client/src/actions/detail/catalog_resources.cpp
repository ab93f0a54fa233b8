/*
 * Builds and answers lookups on the active database's searchable catalog part. The catalog is cut
 * into slices; each becomes a chunk holding copied entries, a search segment with one document per
 * schema header, relation and column, and a map from document key to place. build_catalog_part
 * hashes each slice and reuses a previous chunk only after a full entry comparison, building the
 * rest. The database's own entry sits in a separate one-document segment. find, append_ids and
 * append_segments visit that segment first and then the chunks in order, and resources are made on
 * lookup from a chunk's copied entries.
 */
#include "actions/detail/catalog_resources.h"

#include <utility>

#include "actions/detail/resource_building.h"
#include "actions/hex_path_id.h"

namespace db_client::actions_detail {
namespace {

// About one relation in kChunkDivisor ends a chunk; no chunk holds more than
// kMaxChunkRelations relations. Both only tune how much a catalog change rebuilds.
constexpr std::uint64_t kChunkDivisor = 64;
constexpr std::size_t kMaxChunkRelations = 256;

// 64-bit FNV-1a offset basis and prime; every hash in this file, content and boundary alike,
// starts from the offset.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

// Folds one text into `hash`, continuing from whatever it already holds, so several texts can be
// chained into one hash.
void hash_text(std::uint64_t& hash, std::string_view text) {
  for (const char byte : text) {
    // The byte goes through unsigned char, so bytes of 0x80 and above mix in as 128 to 255 rather
    // than as sign-extended values.
    hash = (hash ^ static_cast<unsigned char>(byte)) * kFnvPrime;
  }
  hash = (hash ^ 0xFFU) * kFnvPrime;  // ends the text, so "ab"+"c" differs from "a"+"bc"
}

// One entry of the input catalog: a schema header (relation < 0) or a relation.
struct EntryRef {
  // Index into catalog.schemas.
  std::uint32_t schema = 0;
  // Index into that schema's tables, or -1 for the schema header; being signed lets -1 mark the
  // header.
  std::int64_t relation = -1;
};

// Null for a schema header; otherwise a pointer into `catalog`, which holds only while the catalog
// is unchanged. `ref` must be in range.
const CatalogRelation* relation_of(const Catalog& catalog, const EntryRef& ref) {
  return ref.relation < 0 ? nullptr
                          : &catalog.schemas[ref.schema].tables[static_cast<std::size_t>(ref.relation)];
}

// Hashes everything same_entries compares: each entry's schema name, and for a relation its name,
// a "v" or "t" kind and each column's name and type. The hash only nominates reuse candidates;
// same_entries confirms them.
std::uint64_t content_hash(const Catalog& catalog, const std::vector<EntryRef>& slice) {
  std::uint64_t hash = kFnvOffset;
  for (const EntryRef& ref : slice) {
    hash_text(hash, catalog.schemas[ref.schema].name);
    if (const CatalogRelation* relation = relation_of(catalog, ref)) {
      hash_text(hash, relation->name);
      hash_text(hash, relation->is_view ? "v" : "t");
      for (const CatalogColumn& column : relation->columns) {
        hash_text(hash, column.name);
        hash_text(hash, column.type_name);
      }
    } else {
      // A header adds one empty text, which is just the terminator, so it still leaves a mark
      // between consecutive entries.
      hash_text(hash, "");
    }
  }
  return hash;
}

// The catalog's entries cut into chunks (see the header).
std::vector<std::vector<EntryRef>> chunk_slices(const Catalog& catalog) {
  // Starts with one open slice; a trailing empty slice is dropped below, so an empty catalog
  // yields no slices at all.
  std::vector<std::vector<EntryRef>> slices(1);
  std::size_t relations_in_chunk = 0;
  for (std::uint32_t schema_index = 0; schema_index < catalog.schemas.size(); ++schema_index) {
    const CatalogSchema& schema = catalog.schemas[schema_index];
    // A header never ends a slice; it joins whichever slice is open, together with the relations
    // that follow it.
    slices.back().push_back({schema_index, -1});
    for (std::size_t relation_index = 0; relation_index < schema.tables.size(); ++relation_index) {
      slices.back().push_back({schema_index, static_cast<std::int64_t>(relation_index)});
      ++relations_in_chunk;
      // The cut depends only on the schema and relation names, not on columns, so changing a
      // table's columns keeps every hash cut in place.
      std::uint64_t boundary = kFnvOffset;
      hash_text(boundary, schema.name);
      hash_text(boundary, schema.tables[relation_index].name);
      // Example: a relation whose boundary hash is 128 ends its slice, since 128 % 64 == 0. The
      // 256 cap counts from the last cut, so an insertion can shift capped cuts until the next
      // hash cut.
      if (boundary % kChunkDivisor == 0 || relations_in_chunk >= kMaxChunkRelations) {
        slices.emplace_back();
        relations_in_chunk = 0;
      }
    }
  }
  // Drops the slice opened after the last relation's cut (or left empty by an empty catalog).
  if (slices.back().empty()) {
    slices.pop_back();
  }
  return slices;
}

// Compares name, view flag and the ordered column names and types; these are the same fields
// published_copy keeps and content_hash hashes.
bool same_relation(const CatalogRelation& left, const CatalogRelation& right) {
  if (left.name != right.name || left.is_view != right.is_view ||
      left.columns.size() != right.columns.size()) {
    return false;
  }
  for (std::size_t column = 0; column < left.columns.size(); ++column) {
    if (left.columns[column].name != right.columns[column].name ||
        left.columns[column].type_name != right.columns[column].type_name) {
      return false;
    }
  }
  return true;
}

// True when the schema names agree, both sides are headers or both are relations, and the
// relations are the same.
bool same_entry(const Catalog& catalog, const EntryRef& ref, const CatalogEntry& entry) {
  if (catalog.schemas[ref.schema].name != entry.schema) {
    return false;
  }
  const CatalogRelation* relation = relation_of(catalog, ref);
  // Refuses a header matched against a relation, and the reverse.
  if ((relation == nullptr) != !entry.relation.has_value()) {
    return false;
  }
  return relation == nullptr || same_relation(*relation, *entry.relation);
}

// Checks the lengths first, then compares entry by entry in order.
bool same_entries(const Catalog& catalog, const std::vector<EntryRef>& slice,
                  const CatalogChunk& chunk) {
  if (slice.size() != chunk.entries.size()) {
    return false;
  }
  for (std::size_t index = 0; index < slice.size(); ++index) {
    if (!same_entry(catalog, slice[index], chunk.entries[index])) {
      return false;
    }
  }
  return true;
}

// Builds a fresh relation from only the compared fields, so a chunk holds exactly what the reuse
// checks look at.
CatalogRelation published_copy(const CatalogRelation& relation) {
  CatalogRelation copy;
  copy.name = relation.name;
  copy.is_view = relation.is_view;
  copy.columns.reserve(relation.columns.size());
  for (const CatalogColumn& column : relation.columns) {
    CatalogColumn kept;
    kept.name = column.name;
    kept.type_name = column.type_name;
    copy.columns.push_back(std::move(kept));
  }
  return copy;
}

std::string_view relation_word(const CatalogRelation& relation) {
  return relation.is_view ? "View" : "Table";
}

// Copies the slice's entries, makes one document per header, relation and column, builds the
// segment, then maps each document key to its place. It fails only when the segment build fails.
std::expected<std::shared_ptr<const CatalogChunk>, std::string> build_chunk(
    const Catalog& catalog, const std::vector<EntryRef>& slice, std::uint64_t hash,
    const ActiveDatabase& active) {
  auto chunk = std::make_shared<CatalogChunk>();
  chunk->active = active;
  chunk->content_hash = hash;
  chunk->entries.reserve(slice.size());
  std::size_t resource_count = 0;
  for (const EntryRef& ref : slice) {
    const CatalogRelation* relation = relation_of(catalog, ref);
    // One resource per header or relation plus one per column, so a table with 3 columns adds 4;
    // places and documents are reserved once with this count.
    resource_count += relation == nullptr ? 1 : 1 + relation->columns.size();
    chunk->entries.push_back(CatalogEntry{
        catalog.schemas[ref.schema].name,
        relation == nullptr ? std::nullopt : std::optional(published_copy(*relation))});
  }

  std::vector<CatalogPlace> places;
  std::vector<wexo_ui::SearchDocument> documents;
  places.reserve(resource_count);
  documents.reserve(resource_count);
  const std::string schema_subtitle = "Schema in " + active.label;
  // The index is 32 bits to match CatalogPlace::entry.
  for (std::uint32_t entry_index = 0; entry_index < chunk->entries.size(); ++entry_index) {
    const CatalogEntry& entry = chunk->entries[entry_index];
    const std::string& schema = entry.schema;
    if (!entry.relation) {
      places.push_back({.kind = CatalogPlace::Kind::Schema, .entry = entry_index});
      // The schema id is built from the profile id and the schema name, so the same schema under
      // another profile gets a different id.
      documents.push_back(search_document(hex_path_id("schema", {active.id, schema}), schema,
                                          schema, schema_subtitle, std::nullopt, "focus"));
      continue;
    }
    const CatalogRelation& relation = *entry.relation;
    const std::string qualified = schema + "." + relation.name;
    const std::string relation_text = schema + " " + relation.name;
    places.push_back({.kind = CatalogPlace::Kind::Relation, .entry = entry_index});
    // The searchable text joins schema, name and the word View or Table, for example "public users
    // Table".
    documents.push_back(search_document(
        hex_path_id("relation", {active.id, schema, relation.name}),
        relation_text + " " + std::string(relation_word(relation)), relation.name, qualified,
        std::nullopt, "browse"));
    for (std::uint32_t column_index = 0; column_index < relation.columns.size(); ++column_index) {
      const CatalogColumn& column = relation.columns[column_index];
      places.push_back(
          {.kind = CatalogPlace::Kind::Column, .entry = entry_index, .column = column_index});
      // A column's searchable text also carries its name and type, for example "public users email
      // text".
      documents.push_back(search_document(
          hex_path_id("column", {active.id, schema, relation.name, column.name}),
          relation_text + " " + column.name + " " + column.type_name, column.name,
          qualified + " \xC2\xB7 " + column.type_name, std::nullopt, "browse"));
    }
  }

  // On failure the half-built chunk is dropped and only the error is returned.
  auto segment = wexo_ui::SearchSegment::build(std::move(documents));
  if (!segment) {
    return std::unexpected(std::move(segment.error()));
  }
  // The map's keys are string_views into this segment's document keys, so the segment must be
  // stored in the chunk first and lives exactly as long as the chunk.
  chunk->search = std::move(*segment);
  chunk->places.reserve(places.size());
  for (std::size_t number = 0; number < places.size(); ++number) {
    // A later resource of the same id replaces the earlier one, as in a map filled in
    // table order.
    chunk->places.insert_or_assign(chunk->search->document(number).key, places[number]);
  }
  return std::shared_ptr<const CatalogChunk>(std::move(chunk));
}

}  // namespace

// Makes a resource on lookup from the chunk's copied entry. A schema gets a focus action on that
// schema; a relation or column gets a browse action on its relation. `place` must come from this
// chunk's places.
ActionResource CatalogChunk::resource(std::string_view id, const CatalogPlace& place) const {
  const CatalogEntry& entry = entries[place.entry];
  ActionResource resource{.id = std::string(id), .kind = {}, .label = {}, .actions = {}};
  if (place.kind == CatalogPlace::Kind::Schema) {
    resource.kind = "database.schema";
    resource.label = entry.schema;
    resource.actions.push_back(
        view_action("focus", "Show schema", db_operation::FocusCatalog{active.id, entry.schema}));
    return resource;
  }
  // Non-schema places were recorded only for relation entries, so the optional is engaged here.
  const CatalogRelation& relation = *entry.relation;
  if (place.kind == CatalogPlace::Kind::Relation) {
    resource.kind = relation.is_view ? "database.view" : "database.table";
    resource.label = relation.name;
  } else {
    resource.kind = "database.column";
    // place.column indexes the relation's columns as recorded in build_chunk.
    resource.label = relation.columns[place.column].name;
  }
  // A column offers a copy of its relation's actions.
  resource.actions.push_back(command_action(
      "browse", "Browse rows", db_operation::BrowseTable{active.id, entry.schema, relation.name}));
  return resource;
}

// Checks the database's own id first, then every chunk, so a chunk match overrides it and the last
// match wins. Returns nullopt when nothing matches.
std::optional<ActionResource> CatalogPart::find(std::string_view id) const {
  // This segment holds exactly the one document built in build_catalog_part.
  const std::string& database_id = database_search->document(0).key;
  std::optional<ActionResource> found;
  if (id == database_id) {
    found = ActionResource{.id = database_id,
                           .kind = "database.database",
                           .label = active.label,
                           .actions = {}};
    found->actions.push_back(view_action("focus", "Show database",
                                         db_operation::FocusCatalog{active.id, std::nullopt}));
  }
  // Later chunks win, as later resources of the same id replace earlier ones.
  for (const auto& chunk : chunks) {
    if (const auto place = chunk->places.find(id); place != chunk->places.end()) {
      // The map key views the segment's document key; it is copied into the resource's id.
      found = chunk->resource(place->first, place->second);
    }
  }
  return found;
}

// The database id comes first, then each chunk's keys in segment order; an id appearing in several
// chunks is listed each time.
void CatalogPart::append_ids(std::vector<std::string>& ids) const {
  ids.push_back(database_search->document(0).key);
  for (const auto& chunk : chunks) {
    for (std::size_t number = 0; number < chunk->search->size(); ++number) {
      ids.push_back(chunk->search->document(number).key);
    }
  }
}

// Same order as append_ids; a reused chunk contributes the same shared segment it had before.
void CatalogPart::append_segments(
    std::vector<std::shared_ptr<const wexo_ui::SearchSegment>>& segments) const {
  segments.push_back(database_search);
  for (const auto& chunk : chunks) {
    segments.push_back(chunk->search);
  }
}

// Walks the catalog's headers and relations in chunk_slices order against the part's entries
// flattened across chunks, ignoring where chunks were cut. False on an active mismatch, a
// differing entry, or too few or too many entries.
bool catalog_part_matches(const CatalogPart& part, const Catalog& catalog,
                          const ActiveDatabase& active) {
  if (part.active != active) {
    return false;
  }
  std::size_t chunk_index = 0;
  std::size_t entry_index = 0;
  // Steps through the chunks' entries in order; false when they run out.
  const auto next_matches = [&](const EntryRef& ref) {
    // Skips exhausted chunks, empty ones included, before reading the next entry.
    while (chunk_index < part.chunks.size() &&
           entry_index >= part.chunks[chunk_index]->entries.size()) {
      ++chunk_index;
      entry_index = 0;
    }
    if (chunk_index == part.chunks.size()) {
      return false;
    }
    return same_entry(catalog, ref, part.chunks[chunk_index]->entries[entry_index++]);
  };
  for (std::uint32_t schema_index = 0; schema_index < catalog.schemas.size(); ++schema_index) {
    if (!next_matches({schema_index, -1})) {
      return false;
    }
    for (std::size_t relation_index = 0; relation_index < catalog.schemas[schema_index].tables.size();
         ++relation_index) {
      if (!next_matches({schema_index, static_cast<std::int64_t>(relation_index)})) {
        return false;
      }
    }
  }
  // Once the catalog ends, skips only fully consumed chunks. Any entry left over, such as a third
  // header when the catalog has two schemas, means the part publishes more than the catalog.
  while (chunk_index < part.chunks.size() &&
         entry_index >= part.chunks[chunk_index]->entries.size()) {
    ++chunk_index;
    entry_index = 0;
  }
  return chunk_index == part.chunks.size();
}

// Builds the one-document database segment, then one chunk per slice, reusing unchanged chunks of
// `previous`. Any segment build failure returns its error and no part.
std::expected<std::shared_ptr<const CatalogPart>, std::string> build_catalog_part(
    const Catalog& catalog, const ActiveDatabase& active, const CatalogPart* previous) {
  auto part = std::make_shared<CatalogPart>();
  part->active = active;
  auto database_segment = wexo_ui::SearchSegment::build(
      {search_document(hex_path_id("database", {active.id, active.label}), active.label,
                       active.label, std::nullopt, "Active database", "focus")});
  if (!database_segment) {
    return std::unexpected(std::move(database_segment.error()));
  }
  part->database_search = std::move(*database_segment);

  // A multimap, since different chunks can share a content hash. The pointers point into
  // previous->chunks, which must outlive this call.
  std::unordered_multimap<std::uint64_t, const std::shared_ptr<const CatalogChunk>*> reusable;
  // Chunks carry their ActiveDatabase, whose id and label go into ids, subtitles and actions, so
  // none are reused after a change of active.
  if (previous != nullptr && previous->active == active) {
    for (const auto& chunk : previous->chunks) {
      reusable.emplace(chunk->content_hash, &chunk);
    }
  }
  for (const std::vector<EntryRef>& slice : chunk_slices(catalog)) {
    const std::uint64_t hash = content_hash(catalog, slice);
    std::shared_ptr<const CatalogChunk> chunk;
    const auto [first, last] = reusable.equal_range(hash);
    for (auto candidate = first; candidate != last && !chunk; ++candidate) {
      // Hash equality only nominates a chunk; the full entry comparison decides reuse.
      if (same_entries(catalog, slice, **candidate->second)) {
        // The candidate stays in the map, so one previous chunk can serve several identical
        // slices.
        chunk = *candidate->second;
      }
    }
    if (!chunk) {
      auto built = build_chunk(catalog, slice, hash, active);
      if (!built) {
        return std::unexpected(std::move(built.error()));
      }
      chunk = std::move(*built);
    }
    part->chunks.push_back(std::move(chunk));
  }
  return std::shared_ptr<const CatalogPart>(std::move(part));
}

}  // namespace db_client::actions_detail
