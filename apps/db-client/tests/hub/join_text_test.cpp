#include <gtest/gtest.h>

#include "hub/join_text.h"

namespace db_client {
namespace {

constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(JoinText, ReadsEveryPartAndWritesItBack) {
  // %40 decodes to "@" and %20 to a space, and the upper-case workspace compares equal to the
  // lower-case kId.
  const auto parsed = parse_join_text(std::string("postgresql://ana%40team@db.example.com:6543/"
                                                  "team%20hub?workspace=") + "0F8FAD5B-D9CB-469F-A165-70867728950E");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->user, "ana@team");
  EXPECT_EQ(parsed->host, "db.example.com");
  EXPECT_EQ(parsed->port, 6543);
  EXPECT_EQ(parsed->database, "team hub");
  EXPECT_EQ(parsed->workspace, kId);
  // Writing the parsed value and parsing it again must give an equal result, escapes included.
  EXPECT_EQ(parse_join_text(join_text(*parsed)), parsed);

  // The brackets around an IPv6 host are dropped from host, and a missing port becomes 5432.
  const auto ipv6 = parse_join_text(std::string("postgresql://u@[::1]/db?workspace=") + kId);
  ASSERT_TRUE(ipv6.has_value()) << ipv6.error();
  EXPECT_EQ(ipv6->host, "::1");
  EXPECT_EQ(ipv6->port, 5432);
  EXPECT_EQ(parse_join_text(join_text(*ipv6)), ipv6);
}

TEST(JoinText, RefusesAnythingElseSayingWhy) {
  const std::string id = kId;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mysql://u@h/db?workspace=" + id, "starts with postgresql://"},
      {"postgresql://u:secret@h/db?workspace=" + id, "never carries a password"},
      {"postgresql://h/db?workspace=" + id, "no user"},
      {"postgresql://u@/db?workspace=" + id, "no host"},
      {"postgresql://u@h:/db?workspace=" + id, "port after the host is empty"},
      {"postgresql://u@h:0/db?workspace=" + id, "1 to 65535"},
      {"postgresql://u@h:70000/db?workspace=" + id, "1 to 65535"},
      {"postgresql://u@h:54x/db?workspace=" + id, "1 to 65535"},
      {"postgresql://u@h?workspace=" + id, "no database"},
      {"postgresql://u@h/?workspace=" + id, "no database"},
      {"postgresql://u@h/db", "no workspace"},
      {"postgresql://u@h/db?workspace=12345", "not a UUID"},
      {"postgresql://u@h/db?workspace=" + id + "&sslmode=disable", "nothing else"},
      {"postgresql://u@h/db?password=x", "nothing else"},
      {"postgresql://u%4@h/db?workspace=" + id, "two hex digits"},
      {"postgresql://u@h/d b?workspace=" + id, "must be %-escaped"},
  };
  for (const auto& [text, reason] : cases) {
    const auto parsed = parse_join_text(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    // Each reason need only appear somewhere in the error, so the wording around it may change;
    // ASSERT_FALSE stops the loop at the first text that parses.
    EXPECT_NE(parsed.error().find(reason), std::string::npos) << text << ": " << parsed.error();
  }
}

}  // namespace
}  // namespace db_client
