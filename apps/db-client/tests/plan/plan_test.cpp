// Plans captured from the test servers (a CTE with a join, an init plan and a sort; a join
// with a subquery; a union with a materialised subquery) and SQLite's plan rows, read into
// trees, with the costliest node and the missed estimates found.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plan/plan_rows.h"
#include "plan/plan_tree.h"

namespace db_client {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream file(std::string(PLAN_FIXTURES_DIR) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// "  Seq Scan bb bb_1 [off by 45×] *" per row: indented by depth, the costliest starred.
std::vector<std::string> outline(const PlanNode& root) {
  std::vector<std::string> lines;
  for (const PlanRow& row : plan_rows(root).rows) {
    std::string line(static_cast<std::size_t>(row.depth) * 2, ' ');
    line += row.node->operation;
    for (const std::string* part : {&row.node->relation, &row.node->index}) {
      if (!part->empty()) {
        line += " " + *part;
      }
    }
    if (!row.flag.empty()) {
      line += " [" + row.flag + "]";
    }
    if (row.costliest) {
      line += " *";
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(PlanTest, EnginePlansBecomeOneTreeWithTheCostliestNodeAndMissedEstimates) {
  struct Case {
    std::string fixture;
    bool postgres;
    PlanMeasure measure;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"pg_analyze_cte_join.json", true, PlanMeasure::Time,
       {"Sort", "  Aggregate", "    Seq Scan bb bb_1 [estimate off by 45×]", "  Hash Join",
        "    Seq Scan bb [estimate off by 45×]", "    Hash", "      HashAggregate *",
        "        Seq Scan a"}},
      // MariaDB times a table read by its own work: the 1,999 lookups into bb are the cost.
      {"mariadb_analyze_join_subquery.json", false, PlanMeasure::Time,
       {"Select #1", "  Sort", "    Temporary table", "      Nested loop",
        "        range a PRIMARY", "        eq_ref bb PRIMARY *", "      Select #2",
        "        Nested loop", "          ALL bb"}},
      // A join through MariaDB's join buffer: the buffered table read sits under its join,
      // whose matching of the buffered rows is most of the time.
      {"mariadb_analyze_block_join.json", false, PlanMeasure::Time,
       {"Select #1", "  Sort", "    Temporary table", "      Nested loop", "        ALL a",
        "        Block join *", "          ALL b"}},
      // Not analysed and without costs: the tree alone, nothing marked.
      {"mariadb_explain_union.json", false, PlanMeasure::None,
       {"Select", "  Union <union1,3>", "    Select #1", "      Nested loop", "        ALL a",
        "        eq_ref <subquery2> distinct_key", "          Materialize",
        "            Select #2", "              Nested loop", "                ALL bb",
        "    Select #3", "      Nested loop", "        range a PRIMARY"}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.fixture);
    const std::string text = fixture(each.fixture);
    ASSERT_FALSE(text.empty());
    const auto plan = each.postgres ? parse_pg_plan(text) : parse_mariadb_plan(text);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(outline(*plan), each.expected);
    const PlanRows rows = plan_rows(*plan);
    EXPECT_EQ(rows.measure, each.measure);
    double shares = 0.0;
    for (const PlanRow& row : rows.rows) {
      shares += row.share;
    }
    EXPECT_NEAR(shares, each.measure == PlanMeasure::None ? 0.0 : 1.0, 1e-9);
  }
}

TEST(PlanTest, AnEstimatedPlanIsWeighedByItsCost) {
  // Costs hold what is below them: the scan's own part is 90 of the join's 100.
  const auto plan = parse_pg_plan(R"([{"Plan": {"Node Type": "Nested Loop", "Join Type": "Left",
      "Total Cost": 100, "Plan Rows": 10, "Plans": [
        {"Node Type": "Seq Scan", "Relation Name": "tracks", "Total Cost": 90, "Plan Rows": 3000},
        {"Node Type": "Index Scan", "Relation Name": "albums", "Alias": "al",
         "Index Name": "albums_pkey", "Total Cost": 4, "Plan Rows": 1}]}}])");
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(outline(*plan), (std::vector<std::string>{"Nested Loop (Left)", "  Seq Scan tracks *",
                                                      "  Index Scan albums al albums_pkey"}));
  const PlanRows rows = plan_rows(*plan);
  EXPECT_EQ(rows.measure, PlanMeasure::Cost);
  EXPECT_DOUBLE_EQ(rows.rows[1].share, 0.9);
  EXPECT_DOUBLE_EQ(rows.rows[0].share, 0.06);
}

TEST(PlanTest, SqlitePlanRowsNestByParent) {
  // EXPLAIN QUERY PLAN of a CTE joined to two tables with an IN subquery and a sort.
  const PlanNode plan = sqlite_plan({{3, 0, "MATERIALIZE long"},
                                     {11, 3, "SCAN tracks USING INDEX tracks_album"},
                                     {49, 0, "SCAN l"},
                                     {54, 0, "LIST SUBQUERY 2"},
                                     {56, 54, "SCAN tracks"},
                                     {70, 0, "SEARCH al USING INTEGER PRIMARY KEY (rowid=?)"},
                                     {73, 0, "SEARCH ar USING INTEGER PRIMARY KEY (rowid=?)"},
                                     {82, 0, "USE TEMP B-TREE FOR ORDER BY"},
                                     {90, 77, "a row whose parent is unknown"}});
  EXPECT_EQ(outline(plan),
            (std::vector<std::string>{"Query plan", "  MATERIALIZE long",
                                      "    SCAN tracks USING INDEX tracks_album", "  SCAN l",
                                      "  LIST SUBQUERY 2", "    SCAN tracks",
                                      "  SEARCH al USING INTEGER PRIMARY KEY (rowid=?)",
                                      "  SEARCH ar USING INTEGER PRIMARY KEY (rowid=?)",
                                      "  USE TEMP B-TREE FOR ORDER BY",
                                      "  a row whose parent is unknown"}));
  EXPECT_EQ(plan_rows(plan).measure, PlanMeasure::None);
}

TEST(PlanTest, TextThatIsNotAPlanIsRefusedWithAReason) {
  EXPECT_EQ(parse_pg_plan("not json").error(), "the plan is not valid JSON");
  EXPECT_EQ(parse_pg_plan(R"([{"Planning Time": 1}])").error(), "the plan has no \"Plan\" object");
  EXPECT_EQ(parse_mariadb_plan(R"({"query_block": 1})").error(),
            "the plan has no \"query_block\" object");
  EXPECT_EQ(parse_mariadb_plan("[]").error(), "the plan has no \"query_block\" object");
}

}  // namespace
}  // namespace db_client
