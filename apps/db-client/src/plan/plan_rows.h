// A plan tree as the rows a plan view draws: each node with its depth, its share of the whole
// (by time when analysed, else by the engine's cost), the costliest node marked, and estimates
// that missed by ten times or more flagged.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plan/plan_tree.h"

namespace db_client {

enum class PlanMeasure { Time, Cost, None };

struct PlanRow {
  const PlanNode* node = nullptr;
  int depth = 0;
  double share = 0.0;   // of the whole, 0..1: the node's own part, its children's taken out
  bool costliest = false;
  std::string flag;     // "estimate off by 38×", or empty
};

struct PlanRows {
  PlanMeasure measure = PlanMeasure::None;
  std::vector<PlanRow> rows;  // depth-first, parents before children
};

// The rows of `root` (which must outlive them).
PlanRows plan_rows(const PlanNode& root);

// How far an estimate missed what happened: the larger of the two over the smaller (each at
// least one row); nullopt unless both are known.
std::optional<double> misestimate(const PlanNode& node);

}  // namespace db_client
