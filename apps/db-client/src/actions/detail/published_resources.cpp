// The table of published resources outside the catalog (profiles; current result,
// transaction, history, saved queries, workspace problems) and the search entries of the workspace's commands: ids, kinds, labels, actions with their payloads,
// and the search entries, in the order the command search lists them.
#include "actions/detail/published_resources.h"

#include <utility>

#include "actions/db_action.h"
#include "actions/db_operation.h"
#include "actions/detail/resource_building.h"
#include "actions/hex_path_id.h"
#include "actions/payload.h"
#include "actions/shortcut_text.h"
#include "actions/workspace_resource.h"
#include "framework/ui/search_catalog.h"
#include "model/profile_subtitle.h"
#include "model/statement_analysis.h"

namespace db_client::actions_detail {
namespace {

using wexo_actions::ActionSpec;
using wexo_ui::SearchDocument;

// Fills one EagerPart. Resources go straight into the part, while search documents wait in
// `documents_` until `finish` turns them into one segment. `finish` moves the part out, so it must
// be the last call on a builder.
class EagerBuilder {
 public:
  // The old resource of a repeated id stays in `resources`, so `ids()` would list that id twice,
  // while `find` returns only the later one.
  void add(ActionResource resource) {
    // A later resource of the same id replaces the earlier one, as in a map filled in
    // table order.
    part_->positions.insert_or_assign(resource.id, part_->resources.size());
    part_->resources.push_back(std::move(resource));
  }
  // The document goes in before the resource. The resource's first search entry therefore comes
  // ahead of any `add_search` entries added after it.
  void add(ActionResource resource, SearchDocument document) {
    documents_.push_back(std::move(document));
    add(std::move(resource));
  }
  // A further search entry for a resource already added (another of its actions).
  void add_search(SearchDocument document) { documents_.push_back(std::move(document)); }
  // The segment is built from the documents in the order they were added. If building fails, its
  // error text is returned and the part is never published.
  std::expected<std::shared_ptr<const EagerPart>, std::string> finish() {
    auto segment = wexo_ui::SearchSegment::build(std::move(documents_));
    if (!segment) {
      return std::unexpected(std::move(segment.error()));
    }
    part_->search = std::move(*segment);
    return std::shared_ptr<const EagerPart>(std::move(part_));
  }

 private:
  // Mutable while building, then handed out as `shared_ptr<const EagerPart>` so that published
  // parts can be shared but not changed.
  std::shared_ptr<EagerPart> part_ = std::make_shared<EagerPart>();
  std::vector<SearchDocument> documents_;
};

// The lambda holds its own copy of the profile id, so the spec can outlive the profile it was
// built from. A missing "value" argument renames with an empty string.
ActionSpec rename_action(const ProfileId& profile_id) {
  ActionSpec spec = ActionSpec::with_builder(
      "rename", "Rename",
      [profile_id](const wexo_actions::ActionArgs& args)
          -> std::expected<wexo_actions::EncodedAction, std::string> {
        return encode_db_action(rename_connection_action(profile_id, args.text("value").value_or("")));
      });
  // The parameter's name "value" must match the key that the builder reads with
  // `args.text("value")`.
  spec.parameter = wexo_actions::TextParameter{"value", "Connection name", ""};
  return spec;
}

// One entry per problem, titled by what happened (and what was kept) with the file beside
// it; all of them answer "workspace problems". Choosing one shows it whole in the status.
void add_workspace_problems(EagerBuilder& builder, std::span<const std::string> problems) {
  // The index goes into both the id and `ShowWorkspaceProblem`, so the position in `problems` is
  // what links an entry to the problem it shows.
  for (std::size_t index = 0; index < problems.size(); ++index) {
    const std::string& problem = problems[index];
    // The text is split at the first ": ". For example, "a.sql: parse failed" gives file "a.sql"
    // and title "parse failed". Text with no separator becomes the title whole and gets no
    // subtitle.
    const std::size_t separator = problem.find(": ");
    std::string file = separator == std::string::npos ? std::string() : problem.substr(0, separator);
    std::string what = separator == std::string::npos ? problem : problem.substr(separator + 2);
    ActionResource resource{.id = "workspace-problem:" + std::to_string(index),
                            .kind = "database.workspace-problem",
                            .label = problem,
                            .actions = {}};
    resource.actions.push_back(command_action("show", "Show workspace problem",
                                              db_operation::ShowWorkspaceProblem{index}));
    // The search text always starts with "workspace problems " and keeps the full problem text, so
    // a search can find the entry by either.
    SearchDocument document = search_document(
        resource.id, "workspace problems " + problem, std::move(what),
        file.empty() ? std::nullopt : std::optional<std::string>(std::move(file)),
        std::string(kWorkspaceProblemsTitle), "show");
    builder.add(std::move(resource), std::move(document));
  }
}

}  // namespace

// Builds one resource per profile, with the id "connection:<profile id>". Connect is always
// offered. Removing and renaming need `connection_mutations` and a non-sample profile. Sharing
// needs `connection_mutations` and the PostgreSQL engine.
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
    // Sample profiles never get remove or rename, even when mutations are allowed.
    if (connection_mutations && !profile.is_sample) {
      resource.actions.push_back(command_action("remove", "Remove saved connection",
                                                encode_db_action(remove_connection_action(profile.id)),
                                                /*destructive=*/true));
      resource.actions.push_back(rename_action(profile.id));
    }
    // Unlike remove and rename, sharing does not check `is_sample`.
    const bool hub_server = connection_mutations && profile.engine == Engine::Postgres;
    if (hub_server) {
      resource.actions.push_back(command_action("share_workspace", std::string(kShareWorkspaceTitle),
                                                db_operation::ShareWorkspace{id_text}));
    }
    std::string subtitle = profile_subtitle(profile);
    SearchDocument document = search_document(resource.id, profile.name + " " + subtitle,
                                              profile.name, subtitle, std::nullopt, "connect");
    builder.add(std::move(resource), std::move(document));
    // The extra entry is added after the resource, so it lists right behind the profile's connect
    // entry and invokes `share_workspace` on the same resource.
    if (hub_server) {
      // The key is rebuilt here because `resource.id` was moved away with the resource. It yields
      // the same "connection:<id>" text.
      builder.add_search(search_document(
          "connection:" + id_text, "share workspace team hub collaborate " + profile.name,
          std::string(kShareWorkspaceTitle) + " " + profile.name, subtitle,
          "Collaborators on other machines join through this PostgreSQL server",
          "share_workspace"));
    }
  }
  return builder.finish();
}

// Builds the part listed after the catalog. Resources for the current result, the editor, the
// grid, pending changes, the transaction and history exist only while a database is active. Join,
// save, the workspace problems and saved queries are added in every case.
std::expected<std::shared_ptr<const EagerPart>, std::string> build_rest_part(
    const RestInput& input) {
  EagerBuilder builder;
  if (input.active) {
    const std::string& active_id = input.active->id;
    if (input.query_result != nullptr) {
      const std::string summary = result_summary(*input.query_result);
      // The result generation is part of the id, so each new result gets a resource id that
      // differs from the one before.
      ActionResource resource{
          .id = hex_path_id("query-result", {active_id, std::to_string(input.result_generation)}),
          .kind = "database.query-result",
          .label = summary,
          .actions = {}};
      resource.actions.push_back(view_action(
          "show", "Show query result",
          db_operation::ShowResult{active_id, input.result_generation}));
      // Truncation counts only when rows came back. A truncated result with no rows offers neither
      // export.
      const bool cut_short = input.query_result->returned_rows && input.query_result->truncated;
      if (input.query_result->returned_rows) {
        resource.actions.push_back(command_action(
            "export_csv", "Export CSV", db_operation::ExportCsv{active_id, input.result_generation}));
      }
      if (cut_short) {
        resource.actions.push_back(
            command_action("export_all", std::string(kExportAllRowsTitle),
                           db_operation::ExportAllRows{active_id, input.result_generation}));
      }
      SearchDocument document = search_document(resource.id, "query result " + summary,
                                                "Current query result", summary, std::nullopt,
                                                "show");
      // The id is copied because the resource is moved into the builder on the next line, and the
      // extra entry still needs it.
      const std::string result_id = resource.id;
      builder.add(std::move(resource), std::move(document));
      // The export-all entry follows the result's show entry, with the same key.
      if (cut_short) {
        builder.add_search(search_document(
            result_id, "export all rows csv file query result " + summary,
            std::string(kExportAllRowsTitle), summary,
            "Runs the statement again and writes every row", "export_all"));
      }
    }

    // The editor's two run commands, as Control+Enter and Control+Shift+Enter do them; the
    // workspace asks before a destructive statement, so the actions are not marked.
    ActionResource editor{.id = hex_path_id("query-editor", {active_id}),
                          .kind = "database.query-editor",
                          .label = "SQL editor",
                          .actions = {}};
    editor.actions.push_back(
        command_action("run", "Run query", db_operation::RunEditor{active_id}));
    editor.actions.push_back(command_action("run_at_caret", "Run statement at caret",
                                            db_operation::RunEditorAtCaret{active_id}));
    // The run entry goes in with the editor resource. The caret, explain, analyze and cancel
    // entries follow it in that order through `add_search`.
    SearchDocument run_document =
        search_document(editor.id, "run query execute sql editor", "Run query", std::string(kShortcutModifier) + "+Enter",
                        "The whole SQL editor", "run");
    SearchDocument caret_document = search_document(
        editor.id, "run statement at caret current selection execute sql editor",
        "Run statement at caret", std::string(kShortcutModifier) + "+Shift+Enter",
        "The selection, or the statement around the caret", "run_at_caret");
    editor.actions.push_back(
        command_action("explain", "Explain", db_operation::ExplainEditor{active_id}));
    editor.actions.push_back(command_action("explain_analyze", "Explain analyze",
                                            db_operation::ExplainAnalyzeEditor{active_id}));
    SearchDocument explain_document = search_document(
        editor.id, "explain query plan statement at caret cost", "Explain",
        std::string(kShortcutModifier) + "+E", "The engine's plan, without running the statement",
        "explain");
    SearchDocument analyze_document = search_document(
        editor.id, "explain analyze query plan actual rows time statement at caret",
        "Explain analyze", std::nullopt, "Runs the statement and shows its plan with what happened",
        "explain_analyze");
    // Cancel is offered only while a query is running, as both an action and an entry. Its
    // shortcut text is fixed rather than built from `kShortcutModifier`.
    std::optional<SearchDocument> cancel_document;
    if (input.query_running) {
      editor.actions.push_back(
          command_action("cancel", "Cancel running query", db_operation::CancelQuery{active_id}));
      cancel_document = search_document(editor.id, "cancel running query stop abort interrupt",
                                        "Cancel running query", "Control+.",
                                        "Asks the database to stop the statement", "cancel");
    }
    // The editor is added only after every action has been pushed, because it is moved here.
    builder.add(std::move(editor), std::move(run_document));
    builder.add_search(std::move(caret_document));
    builder.add_search(std::move(explain_document));
    builder.add_search(std::move(analyze_document));
    if (cancel_document) {
      builder.add_search(std::move(*cancel_document));
    }

    // The shown grid's copy commands; they refuse while nothing is selected.
    ActionResource grid{.id = hex_path_id("result-grid", {active_id}),
                        .kind = "database.result-grid",
                        .label = "Result grid",
                        .actions = {}};
    // One row per copy format. The format both names the action and travels in `CopySelection`, so
    // "csv" yields the action "copy_csv".
    struct CopyCommand {
      const char* format;
      const char* title;
      const char* words;
    };
    static constexpr CopyCommand kCopyCommands[] = {
        {"csv", "Copy as CSV", "copy selection cells rows csv comma"},
        {"json", "Copy as JSON", "copy selection cells rows json objects"},
        {"sql_insert", "Copy as SQL INSERT", "copy selection cells rows sql insert statements"},
        {"markdown", "Copy as Markdown", "copy selection cells rows markdown table"},
        {"tsv_header", "Copy with column names", "copy selection cells rows header names tab"},
    };
    // The copy entries are collected in the loop and added after the grid. The grid is added
    // without an entry of its own, so these come first among its entries.
    std::vector<SearchDocument> copy_documents;
    for (const CopyCommand& command : kCopyCommands) {
      const std::string action = std::string("copy_") + command.format;
      grid.actions.push_back(command_action(action, command.title,
                                            db_operation::CopySelection{active_id, command.format}));
      copy_documents.push_back(search_document(grid.id, command.words, command.title, std::nullopt,
                                               "The selected cells of the shown grid", action));
    }
    // The Data tab's row number and its filter by a cell (both refuse elsewhere).
    ActionSpec go_to_row = ActionSpec::with_builder(
        std::string(kGoToRowAction), "Go to row",
        [active_id](const wexo_actions::ActionArgs& args)
            -> std::expected<wexo_actions::EncodedAction, std::string> {
          return encode_db_operation(
              db_operation::GoToRow{active_id, args.text("row").value_or("")});
        });
    go_to_row.parameter = wexo_actions::TextParameter{"row", "Row number", ""};
    grid.actions.push_back(std::move(go_to_row));
    grid.actions.push_back(command_action("filter_by_cell", "Filter rows where column = value",
                                          db_operation::FilterByCell{active_id}));
    // The id is copied before `grid` is moved into the builder, so the entries that follow can
    // still name it.
    const std::string grid_id = grid.id;
    builder.add(std::move(grid));
    for (SearchDocument& document : copy_documents) {
      builder.add_search(std::move(document));
    }
    builder.add_search(search_document(grid_id, "go to row number jump data table page",
                                       "Go to row", std::string(kShortcutModifier) + "+G",
                                       "A row of the Data tab's table", std::string(kGoToRowAction)));
    builder.add_search(search_document(
        grid_id, "filter rows where column equals value cell data table",
        "Filter rows where column = value", std::nullopt,
        "The Data tab keeps the rows holding the active cell's value", "filter_by_cell"));

    // The Data tab's pending changes, while there are some. Apply asks before deleting rows,
    // as a destructive statement does; Discard drops edits that exist nowhere else.
    if (!input.pending_changes.empty()) {
      // The pending-changes text serves as the label and as the description of both entries.
      ActionResource pending{.id = hex_path_id("pending-changes", {active_id}),
                             .kind = "database.pending-changes",
                             .label = std::string(input.pending_changes),
                             .actions = {}};
      pending.actions.push_back(command_action("apply", "Apply pending changes",
                                               db_operation::ApplyPendingChanges{active_id}));
      // Discard is marked destructive, and apply is not.
      pending.actions.push_back(command_action("discard", "Discard pending changes",
                                               db_operation::DiscardPendingChanges{active_id},
                                               /*destructive=*/true));
      SearchDocument apply_document =
          search_document(pending.id, "apply pending changes save edits table data rows commit",
                          "Apply pending changes", std::string(kShortcutModifier) + "+S",
                          std::string(input.pending_changes), "apply");
      SearchDocument discard_document = search_document(
          pending.id, "discard pending changes revert drop edits table data rows",
          "Discard pending changes", std::nullopt, std::string(input.pending_changes), "discard");
      builder.add(std::move(pending), std::move(apply_document));
      builder.add_search(std::move(discard_document));
    }

    // The workspace's own "Run SQL" (the resource is answered by the workspace).
    builder.add_search(search_document(std::string(kWorkspaceResourceId),
                                       "run sql statement query execute", std::string(kRunSqlTitle),
                                       std::nullopt, "Asks for the SQL to run",
                                       std::string(kRunSqlAction)));

    // Each action sends a fixed SQL statement through `RunQuery` on the active connection. Commit
    // and rollback are marked destructive, and begin is not.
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
    // There is one search entry for the whole transaction resource, and choosing it runs begin.
    SearchDocument transaction_document =
        search_document(transaction.id, "transaction begin commit rollback", "Transaction",
                        std::nullopt, "Active database", "begin");
    builder.add(std::move(transaction), std::move(transaction_document));

    // The history resource has no actions and no search entry. It only publishes its id.
    builder.add(ActionResource{.id = hex_path_id("query-history", {active_id}),
                               .kind = "database.query-history",
                               .label = "Local query history",
                               .actions = {}});
    // History entries of other connections are skipped. The match compares the entry's connection
    // id, as text, with the active id.
    for (const HistoryEntryInput& entry : input.recent_queries) {
      if (entry.connection_id.to_string() != active_id) {
        continue;
      }
      const std::string generation = std::to_string(entry.generation);
      // The generation is part of the id and the label, so two entries with the same summary still
      // differ.
      ActionResource resource{
          .id = hex_path_id("query-history-entry", {active_id, generation}),
          .kind = "database.query-history-entry",
          .label = "Query " + generation + " \xC2\xB7 " + std::string(entry.summary),
          .actions = {}};
      // The run action is marked destructive when `requires_confirmation` flags the entry's SQL.
      resource.actions.push_back(command_action(
          "run", "Run historical query", db_operation::RunHistory{active_id, entry.generation},
          requires_confirmation(entry.sql)));
      SearchDocument document = search_document(
          resource.id, "query " + generation + " " + std::string(entry.summary), resource.label,
          std::nullopt, "Local only \xE2\x80\x94 never shared with collaborators", "run");
      builder.add(std::move(resource), std::move(document));
    }
  }

  // The join entry is offered whether or not a database is active.
  builder.add_search(search_document(
      std::string(kWorkspaceResourceId), "join shared workspace team hub postgresql collaborate",
      std::string(kJoinWorkspaceTitle), std::nullopt,
      "Paste the join text a collaborator gave you", std::string(kJoinWorkspaceAction)));

  // The save entry is offered only while the editor holds text.
  if (input.editor_has_text) {
    builder.add_search(search_document(
        std::string(kWorkspaceResourceId), "save current query saved queries snippets",
        std::string(kSaveQueryTitle), std::string(kShortcutModifier) + "+S",
        "Shared with collaborators, listed under Snippets", std::string(kSaveQueryAction)));
  }

  if (!input.workspace_problems.empty()) {
    add_workspace_problems(builder, input.workspace_problems);
  }

  // Saved queries are listed with or without an active database. They run on
  // `saved_query_connection_id` rather than the active id.
  for (const SavedQuery& saved : input.saved_queries) {
    ActionResource resource{.id = "saved-query:" + saved.id.to_string(),
                            .kind = "database.saved-query",
                            .label = saved.name,
                            .actions = {}};
    // As with history, the run action is marked destructive when the saved SQL needs confirmation.
    resource.actions.push_back(command_action(
        "run", "Run saved query", db_operation::RunQuery{input.saved_query_connection_id, saved.sql},
        requires_confirmation(saved.sql)));
    resource.actions.push_back(command_action("remove", "Remove saved query",
                                              encode_db_action(remove_query_action(saved.id)),
                                              /*destructive=*/true));
    SearchDocument document = search_document(resource.id, saved.name, saved.name, std::nullopt,
                                              "Collaborative saved query", "run");
    builder.add(std::move(resource), std::move(document));
  }
  return builder.finish();
}

// Looks in profiles, then rest, then the catalog. When profiles and rest share an id, the
// profiles' resource wins. A null part is skipped, and with no catalog an id found in neither
// eager part gives no value.
std::optional<ActionResource> PublishedResources::find(std::string_view id) const {
  for (const EagerPart* part : {profiles.get(), rest.get()}) {
    if (part == nullptr) {
      continue;
    }
    // The map is keyed by `std::string`, so the view is copied into a string for the lookup.
    if (const auto found = part->positions.find(std::string(id)); found != part->positions.end()) {
      return part->resources[found->second];
    }
  }
  return catalog ? catalog->find(id) : std::nullopt;
}

// Lists ids in the order profiles, catalog, rest, which is the order the search segments use.
// Within an eager part the ids follow table order.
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
    catalog->append_ids(ids);
  }
  add_eager(rest.get());
  return ids;
}

// The segments are shared by pointer, not rebuilt. A missing part adds no segment, and the rest
// keep their order: profiles, catalog, rest.
wexo_ui::SearchCatalog PublishedResources::search_catalog() const {
  std::vector<std::shared_ptr<const wexo_ui::SearchSegment>> segments;
  if (profiles) {
    segments.push_back(profiles->search);
  }
  if (catalog) {
    catalog->append_segments(segments);
  }
  if (rest) {
    segments.push_back(rest->search);
  }
  return wexo_ui::SearchCatalog::from_segments(std::move(segments));
}

}  // namespace db_client::actions_detail
