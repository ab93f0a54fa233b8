/*
 * Checks the one-line location shown for a connection profile. Server engines give
 * host:port/database, keeping the trailing slash when the database is empty. SQLite gives the file
 * path, "in-memory" for ":memory:", or "no file" when the path is empty, whatever the host is.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/profile_subtitle.h"

namespace db_client {
namespace {

struct SubtitleCase {
  Engine engine;
  std::string host;
  std::uint16_t port;
  std::string database;
  std::string file_path;
  std::string expected;
};

TEST(ProfileSubtitle, DescribesWhereTheDatabaseLives) {
  const std::vector<SubtitleCase> cases = {
      {Engine::Postgres, "db.example", 5432, "shop", "", "db.example:5432/shop"},
      {Engine::Mysql, "localhost", 3306, "", "", "localhost:3306/"},
      {Engine::Sqlite, "", 0, "main", ":memory:", "in-memory"},
      {Engine::Sqlite, "", 0, "", "/tmp/music.db", "/tmp/music.db"},
      {Engine::Sqlite, "localhost", 0, "", "", "no file"},
  };
  for (const SubtitleCase& test_case : cases) {
    // Every field the subtitle reads is overwritten after new_profile, so engine defaults cannot
    // affect the result.
    ConnectionProfile profile = new_profile("name", test_case.engine);
    profile.host = test_case.host;
    profile.port = test_case.port;
    profile.database = test_case.database;
    profile.file_path = test_case.file_path;
    EXPECT_EQ(profile_subtitle(profile), test_case.expected);
  }
}

}  // namespace
}  // namespace db_client
