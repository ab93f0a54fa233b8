/*
 * Checks ProfileId and the two ConnectionProfile factories. ProfileId is a 16-byte identifier with
 * random version-4 generation, a 36-character lower-case hyphenated text form, parsing back from
 * that text, ordering and hashing. new_profile fills in per-engine defaults and a fresh id on each
 * call. sample_profile yields a connected in-memory SQLite profile, and two calls give different
 * ids.
 */
#include "model/connection_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace db_client {
namespace {

TEST(ProfileId, RandomIdsAreVersionFourAndDistinct) {
  // The unordered_set exercises std::hash<ProfileId>; a failed insert means an id repeated among
  // the 64 draws.
  std::unordered_set<ProfileId> seen;
  for (int draw = 0; draw < 64; ++draw) {
    const ProfileId id = ProfileId::random();
    // The high nibble of byte 6 holds the version, which must be 4.
    EXPECT_EQ(id.bytes[6] >> 4, 4) << id.to_string();
    // The top two bits of byte 8 must be binary 10.
    EXPECT_EQ(id.bytes[8] >> 6, 2) << id.to_string();  // RFC 4122 variant
    EXPECT_TRUE(seen.insert(id).second) << "repeated " << id.to_string();
  }
}

TEST(ProfileId, TextFormRoundTripsInLowerCase) {
  const ProfileId id = ProfileId::random();
  const std::string text = id.to_string();
  ASSERT_EQ(text.size(), 36U);
  for (std::size_t index = 0; index < text.size(); ++index) {
    // Hyphens at 8, 13, 18 and 23 split the 32 hex digits into groups of 8, 4, 4, 4 and 12.
    const bool hyphen_position = index == 8 || index == 13 || index == 18 || index == 23;
    const char character = text[index];
    if (hyphen_position) {
      EXPECT_EQ(character, '-') << text;
    } else {
      EXPECT_TRUE((character >= '0' && character <= '9') || (character >= 'a' && character <= 'f'))
          << text;
    }
  }
  EXPECT_EQ(ProfileId::parse(text), id);
}

TEST(ProfileId, ParseAcceptsOnlyTheHyphenatedForm) {
  const std::string canonical = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const auto parsed = ProfileId::parse(canonical);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->bytes[0], 0x0F);
  EXPECT_EQ(parsed->bytes[15], 0x0E);
  EXPECT_EQ(parsed->to_string(), canonical);
  // Upper-case input parses to the same id, and to_string gives the lower-case form.
  EXPECT_EQ(ProfileId::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"), parsed);

  // The braced, NUL-holding and non-ASCII entries are each exactly 36 bytes, so only a check of
  // every character rejects them. In the NUL entry the octal escape stops at '9', leaving a NUL
  // byte followed by 950e.
  const std::vector<std::string> rejected = {
      "",
      "0f8fad5b-d9cb-469f-a165-70867728950",    // 35 characters
      "0f8fad5b-d9cb-469f-a165-70867728950e0",  // 37 characters
      "0f8fad5bd9cb469fa16570867728950e",       // no hyphens
      "0f8fad5b-d9cb-469f-a165_70867728950e",   // wrong separator
      "0f8fad5b-d9cb-469f-a165-70867728950g",   // not hexadecimal
      "{0f8fad5b-d9cb-469f-a165-7086772895}",   // braces
      std::string("0f8fad5b-d9cb-469f-a165-7086772\0950e", 36),
      "0f8fad5b-d9cb-469f-a165-7086772895\xC3\xA9",
  };
  for (const std::string& text : rejected) {
    EXPECT_FALSE(ProfileId::parse(text).has_value()) << text;
  }
}

TEST(ProfileId, OrderAndHashFollowTheBytes) {
  // The two ids differ only in their last byte, so ordering must reach byte 15. Equal copies must
  // hash alike.
  ProfileId low;
  ProfileId high;
  high.bytes[15] = 1;
  EXPECT_LT(low, high);
  EXPECT_NE(low, high);
  ProfileId copy = high;
  EXPECT_EQ(copy, high);
  EXPECT_EQ(std::hash<ProfileId>{}(copy), std::hash<ProfileId>{}(high));
}

TEST(NewProfile, DefaultsDependOnTheEngine) {
  struct Case {
    Engine engine;
    std::uint16_t port;
  };
  // SQLite has no port, so 0; PostgreSQL and MySQL get their usual 5432 and 3306. Every engine,
  // SQLite included, gets localhost as host.
  for (const Case& test_case :
       std::vector<Case>{{Engine::Sqlite, 0}, {Engine::Postgres, 5432}, {Engine::Mysql, 3306}}) {
    const ConnectionProfile profile = new_profile("Local", test_case.engine);
    EXPECT_EQ(profile.name, "Local");
    EXPECT_EQ(profile.host, "localhost");
    EXPECT_EQ(profile.database, "");
    EXPECT_EQ(profile.user, "");
    EXPECT_EQ(profile.password, "");
    EXPECT_EQ(profile.file_path, "");
    EXPECT_EQ(profile.port, test_case.port);
    EXPECT_FALSE(profile.connected);
    EXPECT_FALSE(profile.is_sample);
    EXPECT_EQ(profile.engine, test_case.engine);
  }
  // The same name and engine still give distinct ids.
  EXPECT_NE(new_profile("a", Engine::Sqlite).id, new_profile("a", Engine::Sqlite).id);
}

TEST(SampleProfile, IsAConnectedInMemorySqliteProfile) {
  const ConnectionProfile sample = sample_profile();
  EXPECT_EQ(sample.name, "Sample \xC2\xB7 chinook");
  EXPECT_EQ(sample.engine, Engine::Sqlite);
  EXPECT_EQ(sample.file_path, ":memory:");
  EXPECT_EQ(sample.database, "main");
  EXPECT_EQ(sample.host, "");
  EXPECT_EQ(sample.user, "");
  EXPECT_EQ(sample.password, "");
  EXPECT_EQ(sample.port, 0);
  EXPECT_TRUE(sample.is_sample);
  EXPECT_TRUE(sample.connected);
  EXPECT_NE(sample.id, sample_profile().id);
}

}  // namespace
}  // namespace db_client
