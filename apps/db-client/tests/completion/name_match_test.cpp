/*
 * Table tests for the name matching and quoting that completion relies on. The cases show that
 * match_name gives Prefix when the typed text starts the name, ignoring case. It gives WordStart
 * when the typed text splits into pieces that each begin a word of the name in order, with words
 * split by underscores or by a capital, and no match otherwise. sql_name leaves a plain lowercase
 * name bare and quotes any other name in the engine's style.
 */
#include "completion/name_match.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace db_client {
namespace {

struct MatchCase {
  std::string typed;
  std::string name;
  std::optional<NameMatch> expected;
};

// 'cuid' matches as 'cu' from customer plus 'id'. 'idt' fails on invoice_date because, after 'i',
// neither 'dt' nor 'd' followed by another word fits. Leading underscores do not count as a word.
TEST(MatchName, PrefixThenWordStartsIgnoringCase) {
  const std::vector<MatchCase> cases = {
      {"", "title", NameMatch::Prefix},
      {"ti", "title", NameMatch::Prefix},
      {"TI", "title", NameMatch::Prefix},
      {"Cust", "customer_id", NameMatch::Prefix},
      {"cid", "customer_id", NameMatch::WordStart},
      {"id", "customer_id", NameMatch::WordStart},
      {"cuid", "customer_id", NameMatch::WordStart},
      {"ida", "invoice_date", NameMatch::WordStart},
      {"idt", "invoice_date", std::nullopt},
      {"iD", "invoiceDate", NameMatch::WordStart},
      {"ud", "unit_price", std::nullopt},
      {"up", "unit_price", NameMatch::WordStart},
      {"title_", "title", std::nullopt},
      {"ci", "city", NameMatch::Prefix},
      {"x", "title", std::nullopt},
      // A word start must begin a word: "d" inside "date" of "update" is no start.
      {"d", "update", std::nullopt},
      {"ld", "__leading_double", NameMatch::WordStart},
  };
  for (const MatchCase& item : cases) {
    EXPECT_EQ(match_name(item.typed, item.name), item.expected)
        << "typed [" << item.typed << "] name [" << item.name << "]";
  }
}

struct QuoteCase {
  std::string name;
  Engine engine;
  std::string expected;
};

TEST(SqlName, QuotedInTheEnginesStyleWhenNeeded) {
  // A name is quoted when it holds a space, a capital (shown for Postgres), a reserved word, a
  // leading digit or a non-ASCII byte. A quote character inside the name is doubled, in double
  // quotes or backticks as the engine uses.
  const std::vector<QuoteCase> cases = {
      {"tracks", Engine::Sqlite, "tracks"},
      {"unit_price", Engine::Postgres, "unit_price"},
      {"col$2", Engine::Mysql, "col$2"},
      {"Order Items", Engine::Sqlite, "\"Order Items\""},
      {"Order Items", Engine::Postgres, "\"Order Items\""},
      {"Order Items", Engine::Mysql, "`Order Items`"},
      {"Invoices", Engine::Postgres, "\"Invoices\""},
      {"say \"hi\"", Engine::Sqlite, "\"say \"\"hi\"\"\""},
      {"back`tick", Engine::Mysql, "`back``tick`"},
      {"order", Engine::Sqlite, "\"order\""},
      {"select", Engine::Mysql, "`select`"},
      {"2fa", Engine::Postgres, "\"2fa\""},
      {"caf\xC3\xA9", Engine::Sqlite, "\"caf\xC3\xA9\""},
  };
  for (const QuoteCase& item : cases) {
    EXPECT_EQ(sql_name(item.name, item.engine), item.expected) << item.name;
  }
}

}  // namespace
}  // namespace db_client
