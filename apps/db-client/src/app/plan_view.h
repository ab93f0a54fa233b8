// The plan view in the query tab's result area: the engine's plan of a statement as a tree of
// nodes, each with a bar for its share of the whole, the costliest node highlighted and missed
// estimates flagged; one click (or R) shows the plan as the engine wrote it, to read or copy.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "framework/ui/access_node.h"
#include "framework/ui/geometry.h"
#include "framework/ui/input.h"
#include "plan/explain.h"
#include "plan/plan_rows.h"

namespace wexo_ui {
struct DrawContext;
}

namespace db_client {

struct WorkspacePalette;

// The plan of one statement as the engine answered it.
struct ShownPlan {
  ExplainMode mode = ExplainMode::Plan;
  Engine engine = Engine::Sqlite;
  std::string statement;
  PlanNode root;
  std::string raw;  // raw_plan_text
};

// The view's buttons, as semantic actions and accessibility ids.
inline constexpr std::string_view kPlanRawAction = "db.plan.raw";
inline constexpr std::string_view kPlanCopyAction = "db.plan.copy";
inline constexpr std::string_view kPlanCloseAction = "db.plan.close";

// One node's line of text: "Hash Join on orders o using orders_pkey".
std::string plan_node_title(const PlanNode& node);
// Its figures: "est 1,200 rows · cost 431.5 · actual 1,180 rows × 3 loops · 2.4 ms".
std::string plan_node_figures(const PlanNode& node);

class PlanView {
 public:
  // Shows `plan` from its top, as a tree.
  void show(ShownPlan plan);
  void close() { plan_.reset(); }
  bool is_open() const { return plan_.has_value(); }
  const ShownPlan* plan() const { return plan_ ? &*plan_ : nullptr; }
  bool raw_shown() const { return raw_shown_; }
  void toggle_raw();
  std::size_t step_count() const { return rows_.rows.size(); }
  // The keyboard's node (tree) for Up and Down.
  std::size_t cursor() const { return cursor_; }

  // Paints the view over `area`; `focused` draws the cursor's ring.
  void paint(wexo_ui::DrawContext& context, const WorkspacePalette& palette,
             const wexo_ui::Rect& area, wexo_ui::Point pointer, bool focused);
  // The semantic action of the button under `point`, as last painted.
  std::optional<std::string_view> button_at(wexo_ui::Point point) const;
  // Up/Down/Page Up/Page Down/Home/End move the cursor (or scroll the raw text), R toggles the
  // raw text; true when the key acted.
  bool handle_key(const wexo_ui::KeyPress& press);
  void scroll_by(double dy);
  // Where the last paint put the view (empty while it is not shown).
  const wexo_ui::Rect& rect() const { return area_; }
  void forget_rect() { area_ = {}; buttons_.clear(); }
  // The view as a tree of nodes named by what they do, with the buttons.
  wexo_ui::AccessNode accessibility(bool focused) const;

 private:
  std::size_t line_count() const;
  void keep_cursor_in_view();

  std::optional<ShownPlan> plan_;
  PlanRows rows_;
  std::vector<std::string> raw_lines_;
  bool raw_shown_ = false;
  std::size_t cursor_ = 0;
  double scroll_ = 0.0;  // logical pixels from the top of the rows
  // What the last paint placed.
  wexo_ui::Rect area_;
  wexo_ui::Rect body_;
  double row_height_ = 40.0;
  struct Button {
    std::string_view action;
    wexo_ui::Rect rect;
  };
  std::vector<Button> buttons_;
};

}  // namespace db_client
