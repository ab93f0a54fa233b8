// The table of published resources: ids, kinds, labels, actions with their payloads, and
// the search entries, in the order the command search lists them.
#include "actions/detail/published_resources.h"

#include <set>
#include <utility>

#include "actions/db_action.h"
#include "actions/db_operation.h"
#include "actions/hex_path_id.h"
#include "actions/payload.h"
#include "framework/ui/search_catalog.h"
#include "model/profile_subtitle.h"

namespace db_client::actions_detail {
namespace {

using wexo_actions::ActionSpec;
using wexo_actions::ExecutionClass;
using wexo_ui::SearchDocument;

constexpr std::string_view kCategory = "Database";

ActionSpec view_action(std::string name, std::string label, const DbClientOperation& operation) {
  ActionSpec spec = ActionSpec::with_payload(std::move(name), std::move(label),
                                             encode_db_operation(operation));
  spec.execution = ExecutionClass::View;
  return spec;
}

ActionSpec command_action(std::string name, std::string label,
                          wexo_actions::EncodedAction payload, bool destructive) {
  ActionSpec spec =
      ActionSpec::with_payload(std::move(name), std::move(label), std::move(payload));
  spec.execution = ExecutionClass::Command;
  spec.destructive = destructive;
  return spec;
}

ActionSpec command_action(std::string name, std::string label, const DbClientOperation& operation,
                          bool destructive = false) {
  return command_action(std::move(name), std::move(label), encode_db_operation(operation),
                        destructive);
}

SearchDocument search_document(std::string key, std::string search_text, std::string title,
                               std::optional<std::string> subtitle,
                               std::optional<std::string> description, std::string action) {
  SearchDocument document;
  document.entry.action =
      wexo_ui::search_action_text(wexo_actions::door::ActionAddress{key, std::move(action)});
  document.key = std::move(key);
  document.search_text = std::move(search_text);
  document.entry.title = std::move(title);
  document.entry.subtitle = std::move(subtitle);
  document.entry.description = std::move(description);
  document.entry.category = std::string(kCategory);
  return document;
}

class EagerBuilder {
 public:
  void add(ActionResource resource) {
    // A later resource of the same id replaces the earlier one, as in a map filled in
    // table order.
    part_->positions.insert_or_assign(resource.id, part_->resources.size());
    part_->resources.push_back(std::move(resource));
  }
  void add(ActionResource resource, SearchDocument document) {
    documents_.push_back(std::move(document));
    add(std::move(resource));
  }
  std::expected<std::shared_ptr<const EagerPart>, std::string> finish() {
    auto segment = wexo_ui::SearchSegment::build(std::move(documents_));
    if (!segment) {
      return std::unexpected(std::move(segment.error()));
    }
    part_->search = std::move(*segment);
    return std::shared_ptr<const EagerPart>(std::move(part_));
  }

 private:
  std::shared_ptr<EagerPart> part_ = std::make_shared<EagerPart>();
  std::vector<SearchDocument> documents_;
};

ActionSpec rename_action(const ProfileId& profile_id) {
  ActionSpec spec = ActionSpec::with_builder(
      "rename", "Rename",
      [profile_id](const wexo_actions::ActionArgs& args)
          -> std::expected<wexo_actions::EncodedAction, std::string> {
        return encode_db_action(rename_connection_action(profile_id, args.text("value").value_or("")));
      });
  spec.parameter = wexo_actions::TextParameter{"value", "Connection name"};
  return spec;
}

std::vector<ActionSpec> relation_actions(const std::string& active_id, const std::string& schema,
                                         const std::string& relation) {
  std::vector<ActionSpec> actions;
  actions.push_back(command_action(
      "browse", "Browse rows", db_operation::BrowseTable{active_id, schema, relation}));
  return actions;
}

std::string_view relation_kind(const CatalogRelation& relation) {
  return relation.is_view ? "database.view" : "database.table";
}

std::string_view relation_word(const CatalogRelation& relation) {
  return relation.is_view ? "View" : "Table";
}

}  // namespace

std::expected<std::shared_ptr<const EagerPart>, std::string> build_profiles_part(
    std::span<const ConnectionProfile> profiles, bool connection_mutations) {
  EagerBuilder builder;
  for (const ConnectionProfile& profile : profiles) {
    const std::string id_text = profile.id.to_string();
    ActionResource resource{.id = "connection:" + id_text,
                            .kind = "database.connection",
                            .label = profile.name,
                            .actions = {}};
    resource.actions.push_back(
        command_action("connect", "Connect", db_operation::Connect{id_text}));
    if (connection_mutations) {
      resource.actions.push_back(command_action("remove", "Remove saved connection",
                                                encode_db_action(remove_connection_action(profile.id)),
                                                /*destructive=*/true));
      resource.actions.push_back(rename_action(profile.id));
    }
    std::string subtitle = profile_subtitle(profile);
    SearchDocument document = search_document(resource.id, profile.name + " " + subtitle,
                                              profile.name, subtitle, std::nullopt, "connect");
    builder.add(std::move(resource), std::move(document));
  }
  return builder.finish();
}

std::expected<std::shared_ptr<const CatalogPart>, std::string> build_catalog_part(
    std::shared_ptr<const Catalog> catalog, const ActiveDatabase& active) {
  auto part = std::make_shared<CatalogPart>();
  part->active_id = active.id;
  part->database_label = active.label;
  std::size_t resource_count = 1;
  for (const CatalogSchema& schema : catalog->schemas) {
    resource_count += 1 + schema.tables.size();
    for (const CatalogRelation& relation : schema.tables) {
      resource_count += relation.columns.size();
    }
  }
  std::vector<CatalogPlace> places;
  std::vector<SearchDocument> documents;
  places.reserve(resource_count);
  documents.reserve(resource_count);

  places.push_back({.kind = CatalogPlace::Kind::Database});
  documents.push_back(search_document(hex_path_id("database", {active.id, active.label}),
                                      active.label, active.label, std::nullopt,
                                      "Active database", "focus"));
  const std::string schema_subtitle = "Schema in " + active.label;
  const auto& schemas = catalog->schemas;
  for (std::uint32_t schema_index = 0; schema_index < schemas.size(); ++schema_index) {
    const CatalogSchema& schema = schemas[schema_index];
    places.push_back({.kind = CatalogPlace::Kind::Schema, .schema = schema_index});
    documents.push_back(search_document(hex_path_id("schema", {active.id, schema.name}),
                                        schema.name, schema.name, schema_subtitle, std::nullopt,
                                        "focus"));
    for (std::uint32_t relation_index = 0; relation_index < schema.tables.size();
         ++relation_index) {
      const CatalogRelation& relation = schema.tables[relation_index];
      const std::string qualified = schema.name + "." + relation.name;
      const std::string relation_text = schema.name + " " + relation.name;
      places.push_back(
          {.kind = CatalogPlace::Kind::Relation, .schema = schema_index, .relation = relation_index});
      documents.push_back(search_document(
          hex_path_id("relation", {active.id, schema.name, relation.name}),
          relation_text + " " + std::string(relation_word(relation)), relation.name, qualified,
          std::nullopt, "browse"));
      for (std::uint32_t column_index = 0; column_index < relation.columns.size();
           ++column_index) {
        const CatalogColumn& column = relation.columns[column_index];
        places.push_back({.kind = CatalogPlace::Kind::Column,
                          .schema = schema_index,
                          .relation = relation_index,
                          .column = column_index});
        documents.push_back(search_document(
            hex_path_id("column", {active.id, schema.name, relation.name, column.name}),
            relation_text + " " + column.name + " " + column.type_name, column.name,
            qualified + " \xC2\xB7 " + column.type_name, std::nullopt, "browse"));
      }
    }
  }

  auto segment = wexo_ui::SearchSegment::build(std::move(documents));
  if (!segment) {
    return std::unexpected(std::move(segment.error()));
  }
  part->search = std::move(*segment);
  part->places.reserve(places.size());
  for (std::size_t number = 0; number < places.size(); ++number) {
    // A later resource of the same id replaces the earlier one, as in a map filled in
    // table order.
    part->places.insert_or_assign(part->search->document(number).key, places[number]);
  }
  part->catalog = std::move(catalog);
  return std::shared_ptr<const CatalogPart>(std::move(part));
}

ActionResource CatalogPart::resource(std::string_view id, const CatalogPlace& place) const {
  ActionResource resource{.id = std::string(id), .kind = {}, .label = {}, .actions = {}};
  switch (place.kind) {
    case CatalogPlace::Kind::Database:
      resource.kind = "database.database";
      resource.label = database_label;
      resource.actions.push_back(
          view_action("focus", "Show database", db_operation::FocusCatalog{active_id, std::nullopt}));
      return resource;
    case CatalogPlace::Kind::Schema: {
      const CatalogSchema& schema = catalog->schemas[place.schema];
      resource.kind = "database.schema";
      resource.label = schema.name;
      resource.actions.push_back(
          view_action("focus", "Show schema", db_operation::FocusCatalog{active_id, schema.name}));
      return resource;
    }
    case CatalogPlace::Kind::Relation:
    case CatalogPlace::Kind::Column: {
      const CatalogSchema& schema = catalog->schemas[place.schema];
      const CatalogRelation& relation = schema.tables[place.relation];
      if (place.kind == CatalogPlace::Kind::Relation) {
        resource.kind = std::string(relation_kind(relation));
        resource.label = relation.name;
      } else {
        resource.kind = "database.column";
        resource.label = relation.columns[place.column].name;
      }
      resource.actions = relation_actions(active_id, schema.name, relation.name);
      return resource;
    }
  }
  return resource;
}

std::expected<std::shared_ptr<const EagerPart>, std::string> build_rest_part(
    const RestInput& input) {
  EagerBuilder builder;
  if (input.active) {
    const std::string& active_id = input.active->id;
    if (input.query_result != nullptr) {
      const std::string summary = result_summary(*input.query_result);
      ActionResource resource{
          .id = hex_path_id("query-result", {active_id, std::to_string(input.result_generation)}),
          .kind = "database.query-result",
          .label = summary,
          .actions = {}};
      resource.actions.push_back(view_action(
          "show", "Show query result",
          db_operation::ShowResult{active_id, input.result_generation}));
      if (input.query_result->returned_rows) {
        resource.actions.push_back(command_action(
            "export_csv", "Export CSV", db_operation::ExportCsv{active_id, input.result_generation}));
      }
      SearchDocument document = search_document(resource.id, "query result " + summary,
                                                "Current query result", summary, std::nullopt,
                                                "show");
      builder.add(std::move(resource), std::move(document));
    }

    ActionResource transaction{.id = hex_path_id("transaction", {active_id}),
                               .kind = "database.transaction",
                               .label = "Transaction",
                               .actions = {}};
    transaction.actions.push_back(
        command_action("begin", "Begin transaction", db_operation::RunQuery{active_id, "BEGIN"}));
    transaction.actions.push_back(command_action(
        "commit", "Commit transaction", db_operation::RunQuery{active_id, "COMMIT"}, true));
    transaction.actions.push_back(command_action(
        "rollback", "Roll back transaction", db_operation::RunQuery{active_id, "ROLLBACK"}, true));
    SearchDocument transaction_document =
        search_document(transaction.id, "transaction begin commit rollback", "Transaction",
                        std::nullopt, "Active database", "begin");
    builder.add(std::move(transaction), std::move(transaction_document));

    builder.add(ActionResource{.id = hex_path_id("query-history", {active_id}),
                               .kind = "database.query-history",
                               .label = "Local query history",
                               .actions = {}});
    for (const HistoryEntryInput& entry : input.recent_queries) {
      if (entry.connection_id.to_string() != active_id) {
        continue;
      }
      const std::string generation = std::to_string(entry.generation);
      ActionResource resource{
          .id = hex_path_id("query-history-entry", {active_id, generation}),
          .kind = "database.query-history-entry",
          .label = "Query " + generation + " \xC2\xB7 " + std::string(entry.summary),
          .actions = {}};
      resource.actions.push_back(command_action(
          "run", "Run historical query", db_operation::RunHistory{active_id, entry.generation},
          /*destructive=*/true));
      SearchDocument document = search_document(
          resource.id, "query " + generation + " " + std::string(entry.summary), resource.label,
          std::nullopt, "Local only \xE2\x80\x94 never shared with collaborators", "run");
      builder.add(std::move(resource), std::move(document));
    }
  }

  for (const SavedQuery& saved : input.saved_queries) {
    ActionResource resource{.id = "saved-query:" + saved.id.to_string(),
                            .kind = "database.saved-query",
                            .label = saved.name,
                            .actions = {}};
    resource.actions.push_back(command_action(
        "run", "Run saved query", db_operation::RunQuery{input.saved_query_connection_id, saved.sql},
        /*destructive=*/true));
    resource.actions.push_back(command_action("remove", "Remove saved query",
                                              encode_db_action(remove_query_action(saved.id)),
                                              /*destructive=*/true));
    SearchDocument document = search_document(resource.id, saved.name, saved.name, std::nullopt,
                                              "Collaborative saved query", "run");
    builder.add(std::move(resource), std::move(document));
  }
  return builder.finish();
}

std::optional<ActionResource> PublishedResources::find(std::string_view id) const {
  for (const EagerPart* part : {profiles.get(), rest.get()}) {
    if (part == nullptr) {
      continue;
    }
    if (const auto found = part->positions.find(std::string(id)); found != part->positions.end()) {
      return part->resources[found->second];
    }
  }
  if (catalog) {
    if (const auto found = catalog->places.find(id); found != catalog->places.end()) {
      return catalog->resource(found->first, found->second);
    }
  }
  return std::nullopt;
}

std::vector<std::string> PublishedResources::ids() const {
  std::vector<std::string> ids;
  const auto add_eager = [&](const EagerPart* part) {
    if (part != nullptr) {
      for (const ActionResource& resource : part->resources) {
        ids.push_back(resource.id);
      }
    }
  };
  add_eager(profiles.get());
  if (catalog) {
    for (std::size_t number = 0; number < catalog->search->size(); ++number) {
      ids.push_back(catalog->search->document(number).key);
    }
  }
  add_eager(rest.get());
  return ids;
}

wexo_ui::SearchCatalog PublishedResources::search_catalog() const {
  std::vector<std::shared_ptr<const wexo_ui::SearchSegment>> segments;
  if (profiles) {
    segments.push_back(profiles->search);
  }
  if (catalog) {
    segments.push_back(catalog->search);
  }
  if (rest) {
    segments.push_back(rest->search);
  }
  return wexo_ui::SearchCatalog::from_segments(std::move(segments));
}

bool same_published_catalog(const Catalog& left, const Catalog& right) {
  if (left.schemas.size() != right.schemas.size()) {
    return false;
  }
  for (std::size_t schema_index = 0; schema_index < left.schemas.size(); ++schema_index) {
    const CatalogSchema& left_schema = left.schemas[schema_index];
    const CatalogSchema& right_schema = right.schemas[schema_index];
    if (left_schema.name != right_schema.name ||
        left_schema.tables.size() != right_schema.tables.size()) {
      return false;
    }
    for (std::size_t relation_index = 0; relation_index < left_schema.tables.size();
         ++relation_index) {
      const CatalogRelation& left_relation = left_schema.tables[relation_index];
      const CatalogRelation& right_relation = right_schema.tables[relation_index];
      if (left_relation.name != right_relation.name ||
          left_relation.is_view != right_relation.is_view ||
          left_relation.columns.size() != right_relation.columns.size()) {
        return false;
      }
      for (std::size_t column_index = 0; column_index < left_relation.columns.size();
           ++column_index) {
        const CatalogColumn& left_column = left_relation.columns[column_index];
        const CatalogColumn& right_column = right_relation.columns[column_index];
        if (left_column.name != right_column.name ||
            left_column.type_name != right_column.type_name) {
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace db_client::actions_detail
