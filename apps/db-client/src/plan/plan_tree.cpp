/*
 * Reads each engine's plan output into one PlanNode tree. For PostgreSQL, pg_node recurses through
 * each node's "Plans" array. MariaDB's JSON has no single child list, so mariadb_children scans
 * every key of an object and turns the keys it recognises into nodes; mariadb_table and
 * mariadb_step fill a node and call back into mariadb_children for what it holds. with_time_below
 * then folds child times into their parents so MariaDB times include everything below, as
 * PostgreSQL's do. SQLite's rows are linked into a tree by id and parent. A missing or wrongly
 * typed key leaves a node field empty rather than failing the parse.
 */
#include "plan/plan_tree.h"

#include <map>
#include <nlohmann/json.hpp>
#include <utility>

namespace db_client {
namespace {

using nlohmann::json;

std::expected<json, std::string> parsed(std::string_view text) {
  // The parse runs with exceptions off: bad input yields a discarded value, which becomes an error
  // message instead of a throw.
  json document = json::parse(text, nullptr, false);
  if (document.is_discarded()) {
    return std::unexpected(std::string("the plan is not valid JSON"));
  }
  return document;
}

// Only JSON numbers count. A number written as a string yields nullopt.
std::optional<double> number_at(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) {
    return std::nullopt;
  }
  return found->get<double>();
}

// A string is returned as it is. An array has its string items joined with ", ", skipping any
// other item, so ["a.x", "a.y"] gives "a.x, a.y". Any other type gives empty.
std::string text_at(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) {
    return {};
  }
  if (found->is_string()) {
    return found->get<std::string>();
  }
  if (found->is_array()) {
    std::string joined;
    for (const json& item : *found) {
      if (item.is_string()) {
        joined += (joined.empty() ? "" : ", ") + item.get<std::string>();
      }
    }
    return joined;
  }
  return {};
}

// Joins the non-empty parts with " · ".
std::string joined_detail(std::initializer_list<std::string> parts) {
  // Joining {"", "a = b", "x > 1"} gives "a = b · x > 1".
  std::string detail;
  for (const std::string& part : parts) {
    if (!part.empty()) {
      detail += (detail.empty() ? "" : " · ") + part;
    }
  }
  return detail;
}

PlanNode pg_node(const json& plan) {
  PlanNode node;
  node.operation = text_at(plan, "Node Type");
  const std::string join_type = text_at(plan, "Join Type");
  const std::string strategy = text_at(plan, "Strategy");
  // Inner joins stay unmarked; other types are appended, giving for example "Hash Join (Left)".
  if (!join_type.empty() && join_type != "Inner") {
    node.operation += " (" + join_type + ")";
  }
  // An aggregate is named as PostgreSQL's own text plans name it.
  static const std::map<std::string, std::string, std::less<>> kAggregates = {
      {"Hashed", "HashAggregate"}, {"Sorted", "GroupAggregate"}, {"Mixed", "MixedAggregate"}};
  // A known strategy replaces the whole operation, including any join suffix. An empty or unlisted
  // strategy leaves the operation as it is.
  if (const auto named = kAggregates.find(strategy); named != kAggregates.end()) {
    node.operation = named->second;
  }
  node.relation = text_at(plan, "Relation Name");
  // A CTE scan has no relation name, so the CTE's name is used instead.
  if (node.relation.empty()) {
    node.relation = text_at(plan, "CTE Name");
  }
  const std::string alias = text_at(plan, "Alias");
  // The alias is added only when it differs: relation "orders" with alias "o" gives "orders o",
  // and with no relation the alias stands alone.
  if (!alias.empty() && alias != node.relation) {
    node.relation += node.relation.empty() ? alias : " " + alias;
  }
  node.index = text_at(plan, "Index Name");
  node.detail = joined_detail({text_at(plan, "Subplan Name"), text_at(plan, "Sort Key"),
                               text_at(plan, "Hash Cond"), text_at(plan, "Index Cond"),
                               text_at(plan, "Filter")});
  node.estimated_rows = number_at(plan, "Plan Rows");
  node.cost = number_at(plan, "Total Cost");
  node.actual_rows = number_at(plan, "Actual Rows");
  node.loops = number_at(plan, "Actual Loops");
  // The time is reported per loop, so it is multiplied by the loop count (1 when absent): 0.5 ms
  // over 200 loops gives 100 ms.
  if (const std::optional<double> per_loop = number_at(plan, "Actual Total Time")) {
    node.actual_ms = *per_loop * node.loops.value_or(1.0);
  }
  // Only objects in "Plans" become children, kept in array order.
  if (const auto children = plan.find("Plans"); children != plan.end() && children->is_array()) {
    for (const json& child : *children) {
      if (child.is_object()) {
        node.children.push_back(pg_node(child));
      }
    }
  }
  return node;
}

// MariaDB's plan: objects nest by key; each key that names a step becomes a node.
void mariadb_children(const json& object, PlanNode& parent);

PlanNode mariadb_table(const json& table) {
  PlanNode node;
  node.operation = text_at(table, "access_type");
  node.relation = text_at(table, "table_name");
  node.index = text_at(table, "key");
  node.detail = text_at(table, "attached_condition");
  node.estimated_rows = number_at(table, "rows");
  node.cost = number_at(table, "cost");
  node.actual_rows = number_at(table, "r_rows");
  node.loops = number_at(table, "r_loops");
  const std::optional<double> table_ms = number_at(table, "r_table_time_ms");
  const std::optional<double> other_ms = number_at(table, "r_other_time_ms");
  // Left unset when neither time is present, so a plan that was not analysed carries no time.
  if (table_ms || other_ms) {
    node.actual_ms = table_ms.value_or(0.0) + other_ms.value_or(0.0);
  }
  // A table object can hold further step keys of its own, which become this node's children.
  mariadb_children(table, node);
  return node;
}

PlanNode mariadb_step(std::string operation, const json& object) {
  PlanNode node;
  node.operation = std::move(operation);
  node.detail = joined_detail({text_at(object, "sort_key"), text_at(object, "operation"),
                               text_at(object, "join_type"), text_at(object, "attached_condition")});
  node.cost = number_at(object, "cost");
  node.loops = number_at(object, "r_loops");
  node.actual_ms = number_at(object, "r_total_time_ms");
  // r_total_time_ms wins when present; the two partial times are a fallback only.
  if (!node.actual_ms) {
    // A join buffer reports its own work as the time spent matching and unpacking rows.
    const std::optional<double> other_ms = number_at(object, "r_other_time_ms");
    const std::optional<double> unpack_ms = number_at(object, "r_unpack_time_ms");
    if (other_ms || unpack_ms) {
      node.actual_ms = other_ms.value_or(0.0) + unpack_ms.value_or(0.0);
    }
  }
  node.actual_rows = number_at(object, "r_output_rows");
  mariadb_children(object, node);
  return node;
}

// nlohmann::json keeps object keys sorted, so sibling steps come out in key order rather than in
// the order of the text.
void mariadb_children(const json& object, PlanNode& parent) {
  for (const auto& [key, value] : object.items()) {
    if (key == "table" && value.is_object()) {
      parent.children.push_back(mariadb_table(value));
    } else if (key == "nested_loop" && value.is_array()) {
      // Every step in the array becomes a child of one synthetic "Nested loop" node.
      PlanNode loop;
      loop.operation = "Nested loop";
      for (const json& step : value) {
        if (step.is_object()) {
          mariadb_children(step, loop);
        }
      }
      parent.children.push_back(std::move(loop));
    } else if (key == "query_block" && value.is_object()) {
      // A block is named by its integer select_id, e.g. "Select #2", else plain "Select".
      // with_time_below recognises blocks by this prefix.
      const auto select_id = value.find("select_id");
      parent.children.push_back(mariadb_step(
          select_id != value.end() && select_id->is_number_integer()
              ? "Select #" + std::to_string(select_id->get<std::int64_t>())
              : std::string("Select"),
          value));
    } else if ((key == "subqueries" || key == "query_specifications") && value.is_array()) {
      for (const json& item : value) {
        if (item.is_object()) {
          mariadb_children(item, parent);
        }
      }
    } else if (value.is_object()) {
      // Any other object key becomes a node only if it is listed here; unlisted keys are skipped
      // with everything inside them.
      static const std::map<std::string, std::string, std::less<>> kSteps = {
          {"filesort", "Sort"},           {"temporary_table", "Temporary table"},
          {"union_result", "Union"},      {"materialized", "Materialize"},
          {"duplicates_removal", "Remove duplicates"}, {"window_functions_computation", "Window"},
          {"read_sorted_file", "Read sorted"}, {"block-nl-join", "Block join"},
          {"ordering_operation", "Order"},     {"grouping_operation", "Group"}};
      if (const auto step = kSteps.find(key); step != kSteps.end()) {
        PlanNode node = mariadb_step(step->second, value);
        // A union result also names the temporary table it reads.
        if (key == "union_result") {
          node.relation = text_at(value, "table_name");
        }
        parent.children.push_back(std::move(node));
      }
    }
  }
}

// MariaDB times a query block with all it holds, but a table read, a sort or a temporary
// table by its own work only; this makes every node's time hold what is below it, as
// PostgreSQL's do. A block's figure stays as measured.
double with_time_below(PlanNode& node, bool is_block) {
  // Children are folded first, so each child_ms already holds that child's subtree. Untimed
  // children add nothing and do not set any_below.
  double below = 0.0;
  bool any_below = false;
  for (PlanNode& child : node.children) {
    const bool child_block = child.operation.starts_with("Select");
    const double child_ms = with_time_below(child, child_block);
    if (child.actual_ms) {
      below += child_ms;
      any_below = true;
    }
  }
  // Sort 2 ms above a table read of 8 ms becomes 10 ms. An untimed node with timed children takes
  // just their sum, and a block keeps its own figure.
  if (!is_block && (node.actual_ms || any_below)) {
    node.actual_ms = node.actual_ms.value_or(0.0) + below;
  }
  // An untimed node reports 0 to its parent.
  return node.actual_ms.value_or(0.0);
}

}  // namespace

std::expected<PlanNode, std::string> parse_pg_plan(std::string_view text) {
  const auto document = parsed(text);
  if (!document) {
    return std::unexpected(document.error());
  }
  const json* root = &*document;
  // PostgreSQL wraps the plan in an array; its first element is used, and a bare object is
  // accepted too.
  if (root->is_array() && !root->empty()) {
    root = &root->front();
  }
  // find is called only on an object; the ternary keeps non-objects from reaching it.
  const auto plan = root->is_object() ? root->find("Plan") : root->end();
  if (!root->is_object() || plan == root->end() || !plan->is_object()) {
    return std::unexpected(std::string("the plan has no \"Plan\" object"));
  }
  return pg_node(*plan);
}

std::expected<PlanNode, std::string> parse_mariadb_plan(std::string_view text) {
  const auto document = parsed(text);
  if (!document) {
    return std::unexpected(document.error());
  }
  const auto block = document->is_object() ? document->find("query_block") : document->end();
  if (!document->is_object() || block == document->end() || !block->is_object()) {
    return std::unexpected(std::string("the plan has no \"query_block\" object"));
  }
  // The document itself is scanned into a holder. The check above ensures query_block yields at
  // least one child, so front() has something to take.
  PlanNode holder;
  mariadb_children(*document, holder);
  PlanNode root = std::move(holder.children.front());
  // The root counts as a block, so its measured time is kept while its descendants are folded.
  with_time_below(root, true);
  return root;
}

PlanNode sqlite_plan(const std::vector<SqlitePlanRow>& rows) {
  PlanNode root;
  root.operation = "Query plan";
  // Children in row order under each id; built bottom-up after collecting.
  std::map<std::int64_t, std::vector<std::size_t>> children_of;
  // Every id is collected first, so a parent id that matches no row can be recognised.
  std::map<std::int64_t, bool> known;
  for (const SqlitePlanRow& row : rows) {
    known[row.id] = true;
  }
  for (std::size_t index = 0; index < rows.size(); ++index) {
    // A row whose parent is 0 or unknown hangs from the root: with rows (2, 0) and (5, 9), both go
    // under the root because 9 is no row's id.
    const std::int64_t parent = known.contains(rows[index].parent) ? rows[index].parent : 0;
    children_of[parent].push_back(index);
  }
  // A generic lambda cannot name itself, so it is passed itself as `self` in order to recurse.
  const auto build = [&](const auto& self, std::int64_t id, PlanNode& into, int depth) -> void {
    const auto found = children_of.find(id);
    // A real chain is never deeper than the number of rows, so this cap only stops loops that
    // repeated ids can form.
    if (found == children_of.end() || depth > static_cast<int>(rows.size())) {
      return;
    }
    for (const std::size_t index : found->second) {
      PlanNode node;
      node.operation = rows[index].detail;
      // A row whose id equals the id being built is not descended into; otherwise it would list
      // itself under itself.
      if (rows[index].id != id) {
        self(self, rows[index].id, node, depth + 1);
      }
      into.children.push_back(std::move(node));
    }
  };
  build(build, 0, root, 0);
  return root;
}

}  // namespace db_client
