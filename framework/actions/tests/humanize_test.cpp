/*
 * Tests humanize_identifier. Snake, camel, Pascal, dotted and dashed identifiers become
 * sentence-case labels. Runs of separators, including leading and trailing ones, vanish. CSV, ID
 * and DB are capitalised whatever their input case, and digits stay attached. Empty or
 * all-separator input gives an empty label.
 */
#include "framework/actions/humanize.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* identifier;
  const char* label;
};

TEST(HumanizeIdentifier, TurnsIdentifiersIntoSentenceCaseLabels) {
  const Case cases[] = {
      {"export_csv", "Export CSV"},
      {"AddConnection", "Add connection"},
      {"RemoveQuery", "Remove query"},
      {"ExportCsv", "Export CSV"},
      {"save_query", "Save query"},
      {"FocusCatalog", "Focus catalog"},
      {"rename", "Rename"},
      {"db.query.run", "DB query run"},
      {"query-history-entry", "Query history entry"},
      {"exportCSVFile", "Export CSV file"},
      {"__leading__and__trailing__", "Leading and trailing"},
      {"connection_id", "Connection ID"},
      {"id", "ID"},
      {"table2", "Table2"},
      {"", ""},
      {"___", ""},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(wexo_actions::context::humanize_identifier(item.identifier), item.label)
        << "identifier: " << item.identifier;
  }
}

}  // namespace
