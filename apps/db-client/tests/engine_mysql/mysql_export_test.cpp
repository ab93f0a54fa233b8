// A table's rows from MariaDB through the worker as the Data tab reads them: pages in the
// server's order, and every row exported, compared with the mariadb client's own batch output
// of the same rows; a cancel mid-way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_check.h"
#include "table_window_check.h"
#include "test_server.h"
#include "worker_replies.h"

namespace db_client {
namespace {

using testing::CsvRecord;
using testing::export_request;
using testing::ScratchDirectory;

// The fixture adds nothing to MysqlServerTest; fresh_database gives each test its own database.
class MysqlExportTest : public testing::MysqlServerTest {};

// The records of `sql` as `mariadb --batch` prints them: tab-separated, "NULL" for NULL, and
// backslash escapes for backslash, NUL, tab and line feed.
std::vector<CsvRecord> mariadb_batch(const ConnectionProfile& profile, const std::string& sql) {
  // The SQL is wrapped in single quotes for the shell, so the statements passed to this function
  // contain no single quote.
  const std::string output = testing::command_output(
      "MYSQL_PWD='" + profile.password + "' mariadb --batch --default-character-set=utf8mb4 -h " +
      profile.host + " -P " + std::to_string(profile.port) + " -u " + profile.user + " " +
      profile.database + " -e '" + sql + "'");
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::string field;
  const auto end_field = [&] {
    // A field whose batch text is exactly NULL becomes nullopt, matching how CsvRecord represents
    // SQL NULL.
    record.push_back(field == "NULL" ? std::nullopt : std::optional<std::string>(field));
    field.clear();
  };
  for (std::size_t at = 0; at < output.size(); ++at) {
    const char character = output[at];
    // After a backslash, n, t and 0 decode to line feed, tab and NUL, and any other character (a
    // second backslash, for example) stands for itself. A backslash that ends the output falls
    // through and is kept literally.
    if (character == '\\' && at + 1 < output.size()) {
      const char escaped = output[++at];
      field.push_back(escaped == 'n'   ? '\n'
                      : escaped == 't' ? '\t'
                      : escaped == '0' ? '\0'
                                       : escaped);
    } else if (character == '\t') {
      end_field();
    } else if (character == '\n') {
      end_field();
      // A line feed ends both the field and the record; std::exchange moves the record out and
      // leaves an empty one for the next line.
      records.push_back(std::exchange(record, {}));
    } else {
      field.push_back(character);
    }
  }
  return records;
}

TEST_F(MysqlExportTest, EveryRowMatchesTheClientsBatchOutputAndACancelLeavesNoFile) {
  const ConnectionProfile profile = fresh_database();
  {
    std::optional<MysqlConnection> setup = connect(profile);
    ASSERT_TRUE(setup);
    // Both the table name we`ird and the column na`me contain a backtick, written doubled inside
    // the backtick quotes.
    run_ok(*setup,
           "CREATE TABLE `we``ird` (id INT PRIMARY KEY, `na``me` TEXT, amount DECIMAL(30,3), "
           "score DOUBLE, big BIGINT, day DATE) CHARACTER SET utf8mb4");
    // Rows 1 to 5 cover empty text against NULL, the BIGINT maximum, tiny and huge numbers,
    // non-ASCII UTF-8 text, and row 4's comma, double quotes, line feed, tab and backslash, which
    // need quoting in CSV and escaping in batch output.
    run_ok(*setup,
           "INSERT INTO `we``ird` VALUES "
           "(1, 'plain', 1.5, 0.1, -5, '2024-02-29'), "
           "(2, '', NULL, -2.5, 9223372036854775807, NULL), "
           "(3, NULL, -0.001, 1e-7, 0, '1999-12-31'), "
           "(4, 'comma, \"quote\"\\nline\\ttab \\\\ back', 12345678901234567.125, 1e300, NULL, "
           "NULL), "
           "(5, '\xC3\x86r\xC3\xB8 \xE6\x97\xA5\xE6\x9C\xAC', 0, 3, 1, '2000-01-01')");
    // The recursive CTE below runs from 6 up to 40000, which is 39995 iterations, so the session's
    // recursion limit is raised well above that.
    run_ok(*setup, "SET SESSION max_recursive_iterations = 100000");
    // Ids 6 to 40000 plus the five rows above give the 40000 rows passed to each export check.
    run_ok(*setup,
           "INSERT INTO `we``ird` WITH RECURSIVE s(g) AS (SELECT 6 UNION ALL SELECT g + 1 FROM s "
           "WHERE g < 40000) SELECT g, CONCAT('row ', g), g * 1.1, g / 3, -g, NULL FROM s");
  }

  WorkerHandle worker = WorkerHandle::spawn();
  testing::open_on_worker(worker, profile);
  ScratchDirectory directory;

  // The descending order checks that the export keeps the order the server sent, rather than
  // re-sorting by id.
  const std::string ordered = "SELECT * FROM `we``ird` ORDER BY id DESC";
  testing::expect_export_matches(
      worker, export_request(ordered, directory.path() / "query.csv", profile.id, 1),
      mariadb_batch(profile, ordered), 40000);
  // The table export is given the unquoted name we`ird and is compared with a SELECT that has no
  // ORDER BY. Request ids 1 and 2 keep the two exports apart on the worker.
  testing::expect_export_matches(
      worker,
      testing::table_export_request(profile.database, "we`ird", directory.path() / "table.csv",
                                    profile.id, 2),
      mariadb_batch(profile, "SELECT * FROM `we``ird`"), 40000);

  ScratchDirectory cancelled;
  // A self cross join of 40000 rows yields 1.6 billion rows, so the export is still running when
  // the cancel is sent.
  testing::expect_cancel_leaves_no_file(
      worker, profile.id, "SELECT a.id, b.id FROM `we``ird` a, `we``ird` b", cancelled);
}

TEST_F(MysqlExportTest, PagesOrderedOnTheServerByAQuotedColumnAcrossAPageBoundary) {
  const ConnectionProfile profile = fresh_database();
  {
    std::optional<MysqlConnection> setup = connect(profile);
    ASSERT_TRUE(setup);
    run_ok(*setup, "CREATE TABLE `pa``ges` (id INT, `na``me` VARCHAR(20))");
    // 251 - g makes the ids run from 250 down to 1 while the names rise from "name 001" to "name
    // 250". Ordering by name is therefore the reverse of id order. LPAD to three digits makes text
    // order match numeric order.
    run_ok(*setup,
           "INSERT INTO `pa``ges` WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s "
           "WHERE g < 250) SELECT 251 - g, CONCAT('name ', LPAD(g, 3, '0')) FROM s");
  }
  WorkerHandle worker = WorkerHandle::spawn();
  testing::open_on_worker(worker, profile);
  testing::expect_ordered_pages(worker, profile.id, profile.database, "pa`ges", "na`me", true);
}

TEST_F(MysqlExportTest, AWindowOfPagesWithFilterAndOrderThroughTheSession) {
  const ConnectionProfile profile = fresh_database();
  {
    std::optional<MysqlConnection> setup = connect(profile);
    ASSERT_TRUE(setup);
    // The double quotes in these identifiers are plain characters inside backtick quoting.
    run_ok(*setup, "CREATE TABLE `pa\"ges` (id INT PRIMARY KEY, `na\"me` TEXT, rating INT)");
    // The CTE counts down from 250 to 1; rating is g % 5, so each value from 0 to 4 appears 50
    // times, which gives the filter something to narrow.
    run_ok(*setup,
           "INSERT INTO `pa\"ges` WITH RECURSIVE s(g) AS (SELECT 250 UNION ALL SELECT g - 1 FROM s "
           "WHERE g > 1) SELECT g, CONCAT('name ', LPAD(g, 3, '0')), g % 5 FROM s");
  }
  // This test drives a DbSession directly, not the worker.
  DbSession session;
  testing::connect_session(session, profile);
  testing::expect_table_window(session, Engine::Mysql, profile.database, "pa\"ges", "na\"me");
}

}  // namespace
}  // namespace db_client
