// The sample database: its fixed rows and shapes, the independence of two connects, and the
// snippets that run on it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_sqlite/sample_snippets.h"
#include "engine_sqlite/sqlite_connection.h"
#include "sqlite_test_support.h"

namespace db_client {
namespace {

using testing::open_or_fail;
using testing::run_ok;

// The display text of the single cell that `sql` yields.
std::string scalar(SqliteConnection& connection, const std::string& sql) {
  // run_ok comes from the test support helpers.
  const QueryResult result = run_ok(connection, sql);
  // A result that is not exactly one cell records a failure but returns "", so the caller's
  // comparison also fails for that case while the other cases still run.
  if (result.rows.size() != 1 || result.rows[0].size() != 1) {
    ADD_FAILURE() << "not a single cell: " << sql;
    return {};
  }
  // Comparing display text lets integer, real and text cells all be checked against plain strings.
  return cell_text(result.rows[0][0]);
}

struct FactCase {
  const char* sql;
  const char* expected;
};

TEST(SampleDatabase, HoldsTheFixedRowsAndShapes) {
  const FactCase cases[] = {
      {"SELECT count(*) FROM artists", "7"},
      {"SELECT count(*) FROM albums", "8"},
      {"SELECT count(*) FROM tracks", "15"},
      {"SELECT count(*) FROM customers", "6"},
      {"SELECT count(*) FROM invoices", "7"},
      {"SELECT group_concat(genre_id || ':' || name, ',') FROM genres",
       "1:Rock,2:Jazz,3:Electronic,4:Classical,5:Hip-Hop,6:Ambient"},
      {"SELECT group_concat(ifnull(country, 'NULL') || '/' || founded, ',') FROM "
       "(SELECT * FROM artists ORDER BY artist_id)",
       "SE/2011,GB/1998,GH/2015,AT/1987,NULL/2019,RU/2008,US/1976"},
      {"SELECT group_concat(album_id || '|' || title || '|' || artist_id || '|' || release_date "
       "|| '|' || ifnull(rating, 'NULL'), ',') FROM (SELECT * FROM albums ORDER BY album_id)",
       "1|Northern Skies|1|2014-05-02|4.6,2|Glass Horizon|2|2001-11-20|4.1,"
       "3|Highlife Forever|3|2017-03-10|4.8,4|Strings at Dusk|4|1995-09-01|4.9,"
       "5|Signal Bloom|5|2020-07-15|3.9,6|Cold Static|5|2022-02-28|NULL,"
       "7|Velvet Hours|6|2010-12-05|4.3,8|Big Band Revival|7|1981-06-14|4.0"},
      {"SELECT name || '|' || album_id || '|' || genre_id || '|' || duration_ms || '|' || "
       "unit_price || '|' || explicit FROM tracks WHERE track_id = 1",
       "First Light|1|6|254000|0.99|0"},
      {"SELECT name || '|' || album_id || '|' || genre_id || '|' || duration_ms || '|' || "
       "unit_price || '|' || explicit FROM tracks WHERE track_id = 8",
       "Adagio in G|4|4|512000|1.49|0"},
      {"SELECT name || '|' || album_id || '|' || genre_id || '|' || duration_ms || '|' || "
       "unit_price || '|' || explicit || '|' || ifnull(composer, 'NULL') FROM tracks "
       "WHERE track_id = 12",
       "White Noise|6|6|600000|0.79|0|NULL"},
      {"SELECT min(track_id) || '-' || max(track_id) FROM tracks", "1-15"},
      {"SELECT count(DISTINCT album_id) FROM tracks WHERE album_id BETWEEN 1 AND 8", "8"},
      {"SELECT min(duration_ms) || '-' || max(duration_ms) FROM tracks", "198000-600000"},
      {"SELECT count(*) FROM tracks WHERE unit_price NOT IN (0.79, 0.99, 1.29, 1.49)", "0"},
      {"SELECT group_concat(track_id, ',') FROM (SELECT track_id FROM tracks WHERE explicit = 1 "
       "ORDER BY track_id)",
       "5,11"},
      {"SELECT count(*) FROM tracks WHERE explicit NOT IN (0, 1)", "0"},
      {"SELECT group_concat(track_id, ',') FROM (SELECT track_id FROM tracks WHERE composer IS "
       "NULL ORDER BY track_id)",
       "3,10,11,12"},
      {"SELECT group_concat(country, ',') FROM (SELECT country FROM customers ORDER BY "
       "customer_id)",
       "PL,PT,JP,SE,IN,DE"},
      {"SELECT group_concat(customer_id, ',') FROM customers WHERE city IS NULL", "4"},
      {"SELECT group_concat(customer_id, ',') FROM customers WHERE signup_at IS NULL", "6"},
      {"SELECT count(*) FROM customers WHERE signup_at IS NOT NULL AND signup_at NOT GLOB "
       "'2023-[0-1][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]'",
       "0"},
      {"SELECT count(*) FROM customers WHERE first_name = '' OR last_name = '' OR "
       "email NOT LIKE '%_@_%._%'",
       "0"},
      {"SELECT group_concat(invoice_id || '|' || customer_id || '|' || invoice_date || '|' || "
       "total, ',') FROM (SELECT * FROM invoices ORDER BY invoice_id)",
       "1|1|2023-05-01 10:00:00|3.96,2|1|2023-06-14 11:30:00|1.29,"
       "3|2|2023-05-21 09:15:00|2.58,4|3|2023-07-02 20:00:00|4.47,"
       "5|4|2023-07-19 12:40:00|0.79,6|5|2023-08-05 16:05:00|2.28,"
       "7|2|2023-08-30 13:00:00|1.49"},
      {"SELECT count(*) FROM pragma_foreign_key_check", "0"},
  };
  // The ASSERT ends the test if the sample cannot be opened, because every case needs the
  // connection.
  auto connection = open_or_fail(sample_profile());
  ASSERT_TRUE(connection);
  for (const FactCase& test_case : cases) {
    // Labels each failure with the query that produced it.
    SCOPED_TRACE(test_case.sql);
    EXPECT_EQ(scalar(*connection, test_case.sql), test_case.expected);
  }
}

// The first connection removes tracks and confirms it is gone; a second connect with the same
// profile still sees all 15 rows, so changes do not carry from one connect to the next.
TEST(SampleDatabase, EachConnectGetsItsOwnDatabase) {
  auto first = open_or_fail(sample_profile());
  ASSERT_TRUE(first);
  run_ok(*first, "DROP VIEW track_catalog");
  run_ok(*first, "DROP TABLE tracks");
  // run reports the missing table as an error rather than as an empty result.
  EXPECT_FALSE(first->run("SELECT count(*) FROM tracks"));

  auto second = open_or_fail(sample_profile());
  ASSERT_TRUE(second);
  EXPECT_EQ(scalar(*second, "SELECT count(*) FROM tracks"), "15");
}

TEST(SampleDatabase, SnippetsRunAndReturnRows) {
  // Listed in the same order as kSampleSnippets, so entry i belongs to snippet i.
  const std::vector<std::vector<std::string>> expected_columns = {
      {"name", "unit_price", "duration_ms"},
      {"album", "artist", "rating"},
      {"customer", "invoices", "spent"},
      {"track", "artist", "album", "genre", "unit_price"},
      {"genre", "tracks"},
  };
  auto connection = open_or_fail(sample_profile());
  ASSERT_TRUE(connection);
  // Makes sure the indexing below stays in range for both vectors.
  ASSERT_EQ(kSampleSnippets.size(), expected_columns.size());
  for (std::size_t index = 0; index < kSampleSnippets.size(); ++index) {
    SCOPED_TRACE(kSampleSnippets[index].name);
    const QueryResult result = run_ok(*connection, kSampleSnippets[index].sql);
    EXPECT_EQ(result.columns, expected_columns[index]);
    // Every snippet must return at least one row on the sample data.
    EXPECT_FALSE(result.rows.empty());
    // No snippet text ends with a newline.
    EXPECT_FALSE(kSampleSnippets[index].sql.ends_with('\n'));
  }
}

}  // namespace
}  // namespace db_client
