/*
 * Turns a plan tree into the flat, depth-first rows a plan view draws. plan_rows first picks one
 * measure for the whole tree: time if any node has an actual time, else cost if any node has a
 * cost, else none. It then walks the tree once, pushing each row and, at the same index in a
 * parallel vector, the node's own part in that measure. The parts are summed into a total. Each
 * row's share is its part over that total, and the row with the largest part is marked costliest.
 * Rows point into the tree, so the tree must not change while they are used.
 */
#include "plan/plan_rows.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace db_client {
namespace {

// Ratios at or above this are flagged. A node estimated at 5 rows that returned 60 scores 12 and
// reads "estimate off by 12×".
constexpr double kFlaggedMiss = 10.0;

// This node and below, in the measure.
std::optional<double> inclusive(const PlanNode& node, PlanMeasure measure) {
  // Under PlanMeasure::None every node yields nullopt, so every own part is zero and no share is
  // set.
  return measure == PlanMeasure::Time ? node.actual_ms
         : measure == PlanMeasure::Cost ? node.cost
                                         : std::nullopt;
}

// True when this node or any node below it has a figure in the measure; the search stops at the
// first hit.
bool any_has(const PlanNode& node, PlanMeasure measure) {
  if (inclusive(node, measure)) {
    return true;
  }
  return std::any_of(node.children.begin(), node.children.end(),
                     [measure](const PlanNode& child) { return any_has(child, measure); });
}

// The node's own part: what it measures less what its children measure (a node without a
// figure of its own passes its children's through and owns nothing).
double own_part(const PlanNode& node, PlanMeasure measure) {
  const std::optional<double> whole = inclusive(node, measure);
  if (!whole) {
    return 0.0;
  }
  double below = 0.0;
  for (const PlanNode& child : node.children) {
    // A child with no figure subtracts nothing from its parent.
    below += inclusive(child, measure).value_or(0.0);
  }
  // Clamped so children that add to more than their parent leave it zero: a parent of 10 with
  // children of 6 and 7 owns 0, not -3.
  return std::max(0.0, *whole - below);
}

}  // namespace

std::optional<double> misestimate(const PlanNode& node) {
  if (!node.estimated_rows || !node.actual_rows) {
    return std::nullopt;
  }
  // Each count is raised to at least one, so a zero neither divides by zero nor gives an infinite
  // ratio: estimated 0 and actual 40 gives 40 / 1 = 40.
  const double estimated = std::max(1.0, *node.estimated_rows);
  const double actual = std::max(1.0, *node.actual_rows);
  // Larger over smaller keeps the ratio at 1 or more, so an over-estimate and an under-estimate by
  // the same factor score alike.
  return std::max(estimated, actual) / std::min(estimated, actual);
}

PlanRows plan_rows(const PlanNode& root) {
  PlanRows result;
  result.measure = any_has(root, PlanMeasure::Time)   ? PlanMeasure::Time
                   : any_has(root, PlanMeasure::Cost) ? PlanMeasure::Cost
                                                      : PlanMeasure::None;
  std::vector<double> parts;
  // The std::function lets the lambda call itself by name. Pushing each row before its children
  // keeps `rows` and `parts` aligned by index.
  const std::function<void(const PlanNode&, int)> walk = [&](const PlanNode& node, int depth) {
    PlanRow row{&node, depth, 0.0, false, {}};
    // The ratio is rounded for the text: 37.6 reads "38×".
    if (const std::optional<double> missed = misestimate(node); missed && *missed >= kFlaggedMiss) {
      row.flag = "estimate off by " + std::to_string(static_cast<long long>(std::round(*missed))) +
                 "\u00d7";
    }
    result.rows.push_back(std::move(row));
    parts.push_back(own_part(node, result.measure));
    for (const PlanNode& child : node.children) {
      walk(child, depth + 1);
    }
  };
  walk(root, 0);
  double total = 0.0;
  for (const double part : parts) {
    total += part;
  }
  // When no node has a figure, every share stays 0 and no row is marked costliest.
  if (total <= 0.0) {
    return result;
  }
  std::size_t costliest = 0;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    result.rows[index].share = parts[index] / total;
    // Strict comparison keeps the earlier row on a tie, so among equal parts the first in
    // depth-first order is marked.
    if (parts[index] > parts[costliest]) {
      costliest = index;
    }
  }
  result.rows[costliest].costliest = true;
  return result;
}

}  // namespace db_client
