/*
 * Tests the readers that turn a CRDT document into connection profiles and saved queries. The
 * cases cover which root values count as the records lists, how each record field is parsed with
 * fallbacks for missing or wrong-typed values, which records are skipped or given fresh ids, and
 * how find_record_index locates a record by its id text. Helpers append map records to a root
 * list. full_record and expected_profile form a matching baseline, and each case changes one field
 * of it.
 */
#include "doc/records.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace db_client {
namespace {

using crdt::Document;
using crdt::ObjectKind;
using crdt::Scalar;
using Fields = std::vector<std::pair<std::string, Scalar>>;

// Two fixed, well-formed UUID texts; kIdA is the id full_record uses by default.
constexpr const char* kIdA = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kIdB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Creates a new list under `key` at the document root and returns its object id.
crdt::ObjectId root_list(Document& document, std::string_view key) {
  return document.put_object(Document::root(), key, ObjectKind::List).value();
}

// Appends a map at the list's current length, that is at its end, and then stores each field. An
// ASSERT failure inside this void helper returns only from the helper, so the caller continues
// with a partly filled record.
void append_record(Document& document, const crdt::ObjectId& list, const Fields& fields) {
  const auto record =
      document.insert_object(list, document.length(list).value(), ObjectKind::Map).value();
  for (const auto& [key, value] : fields) {
    ASSERT_TRUE(document.put(record, key, value).has_value());
  }
}

// Flattens every compared field into one line for failure messages. Enums print as their integer
// values, and the SSH part appears only when a tunnel was read.
std::string describe(const ConnectionProfile& profile) {
  return "{name=" + profile.name + " host=" + profile.host + " db=" + profile.database +
         " user=" + profile.user + " file=" + profile.file_path +
         " port=" + std::to_string(profile.port) + " sample=" + std::to_string(profile.is_sample) +
         " engine=" + std::to_string(static_cast<int>(profile.engine)) +
         (profile.ssh ? " ssh=" + profile.ssh->user + "@" + profile.ssh->host + ":" +
                            std::to_string(profile.ssh->port) + " auth=" +
                            std::to_string(static_cast<int>(profile.ssh->auth))
                      : std::string()) +
         "}";
}

// Every value other than a List object under the key must be ignored; a map or text object with
// the right key does not count.
TEST(RootLists, OnlyAListUnderTheKeyCounts) {
  struct Case {
    const char* name;
    void (*shape)(Document&, std::string_view);
    bool is_list;
  };
  const Case cases[] = {
      {"absent", [](Document&, std::string_view) {}, false},
      {"string",
       [](Document& d, std::string_view k) { (void)d.put(Document::root(), k, std::string("x")); },
       false},
      {"integer",
       [](Document& d, std::string_view k) { (void)d.put(Document::root(), k, std::int64_t{1}); },
       false},
      {"map",
       [](Document& d, std::string_view k) {
         (void)d.put_object(Document::root(), k, ObjectKind::Map);
       },
       false},
      {"text",
       [](Document& d, std::string_view k) {
         (void)d.put_object(Document::root(), k, ObjectKind::Text);
       },
       false},
      {"list",
       [](Document& d, std::string_view k) {
         (void)d.put_object(Document::root(), k, ObjectKind::List);
       },
       true},
  };
  // Each shape is placed under one key in a fresh document. The other key must then stay absent,
  // and a non-list under the connections key must yield no profiles.
  for (const Case& item : cases) {
    Document connections_doc;
    item.shape(connections_doc, kConnectionsKey);
    EXPECT_EQ(connections_list(connections_doc).has_value(), item.is_list) << item.name;
    EXPECT_FALSE(saved_queries_list(connections_doc).has_value()) << item.name;
    EXPECT_TRUE(read_connections(connections_doc).empty()) << item.name;

    Document queries_doc;
    item.shape(queries_doc, kSavedQueriesKey);
    EXPECT_EQ(saved_queries_list(queries_doc).has_value(), item.is_list) << item.name;
    EXPECT_FALSE(connections_list(queries_doc).has_value()) << item.name;
  }
}

// Matches what full_record's defaults should parse to. The id is left unset because each test
// fills it in after parsing.
ConnectionProfile expected_profile(std::uint16_t port, Engine engine, bool is_sample = false) {
  ConnectionProfile profile;
  profile.name = "Orders";
  profile.host = "db.example";
  profile.database = "orders";
  profile.user = "app";
  profile.file_path = "/data/a.db";
  profile.port = port;
  profile.engine = engine;
  profile.is_sample = is_sample;
  return profile;
}

// Starts from a complete live postgres record and applies overrides. A key already present has its
// value replaced in place; a new key is appended. For example, {{"port", 70000}} keeps nine fields
// with the port changed, while {{"is_sample", true}} makes ten.
Fields full_record(Fields overrides) {
  Fields fields = {{"id", std::string(kIdA)},
                   {"name", std::string("Orders")},
                   {"engine", std::string("postgres")},
                   {"host", std::string("db.example")},
                   {"port", std::int64_t{5432}},
                   {"database", std::string("orders")},
                   {"user", std::string("app")},
                   {"file_path", std::string("/data/a.db")},
                   {"removed", false}};
  for (auto& [key, value] : overrides) {
    bool replaced = false;
    for (auto& field : fields) {
      if (field.first == key) {
        field.second = value;
        replaced = true;
      }
    }
    if (!replaced) {
      fields.emplace_back(key, value);
    }
  }
  return fields;
}

// Baseline postgres profile with only the TLS mode and CA file changed.
ConnectionProfile with_tls(TlsMode mode, std::string ca_file) {
  ConnectionProfile profile = expected_profile(5432, Engine::Postgres);
  profile.tls_mode = mode;
  profile.tls_ca_file = std::move(ca_file);
  return profile;
}

// Baseline profile with an SSH tunnel whose three trailing string settings are empty, as a record
// without those keys reads.
ConnectionProfile with_ssh(std::string host, std::uint16_t port, std::string user, SshAuth auth) {
  ConnectionProfile profile = expected_profile(5432, Engine::Postgres);
  profile.ssh = SshSettings{std::move(host), port, std::move(user), auth, "", "", ""};
  return profile;
}

TEST(ReadConnections, AppliesEveryReadingRuleToOneRecord) {
  struct Case {
    const char* name;
    Fields fields;
    std::optional<ConnectionProfile> expected;  // none: not listed
  };
  // Worked numbers for the port cases: 70000 reads as 4464 (70000 − 65536) and −1 reads as 65535,
  // as if truncated to 16 bits, while a string or boolean port reads as 0. The engine matches only
  // the exact lowercase keys; "MySQL", an empty string or a number gives Postgres. is_sample and
  // removed count only as a stored boolean true, not as the text "true" or the integer 1. A
  // password or connected field is not read into the profile.
  const Case cases[] = {
      {"full record", full_record({}), expected_profile(5432, Engine::Postgres)},
      {"engine sqlite", full_record({{"engine", std::string("sqlite")}}),
       expected_profile(5432, Engine::Sqlite)},
      {"engine mysql", full_record({{"engine", std::string("mysql")}}),
       expected_profile(5432, Engine::Mysql)},
      {"engine MySQL", full_record({{"engine", std::string("MySQL")}}),
       expected_profile(5432, Engine::Postgres)},
      {"engine PostgreSQL", full_record({{"engine", std::string("PostgreSQL")}}),
       expected_profile(5432, Engine::Postgres)},
      {"engine empty", full_record({{"engine", std::string("")}}),
       expected_profile(5432, Engine::Postgres)},
      {"engine number", full_record({{"engine", std::int64_t{0}}}),
       expected_profile(5432, Engine::Postgres)},
      {"port unsigned", full_record({{"port", std::uint64_t{5432}}}),
       expected_profile(5432, Engine::Postgres)},
      {"port string", full_record({{"port", std::string("5432")}}),
       expected_profile(0, Engine::Postgres)},
      {"port 70000", full_record({{"port", std::int64_t{70000}}}),
       expected_profile(4464, Engine::Postgres)},
      {"port unsigned 70000", full_record({{"port", std::uint64_t{70000}}}),
       expected_profile(4464, Engine::Postgres)},
      {"port -1", full_record({{"port", std::int64_t{-1}}}),
       expected_profile(65535, Engine::Postgres)},
      {"port boolean", full_record({{"port", true}}), expected_profile(0, Engine::Postgres)},
      {"is_sample true", full_record({{"is_sample", true}}),
       expected_profile(5432, Engine::Postgres, true)},
      {"is_sample false", full_record({{"is_sample", false}}),
       expected_profile(5432, Engine::Postgres)},
      {"is_sample text", full_record({{"is_sample", std::string("true")}}),
       expected_profile(5432, Engine::Postgres)},
      {"is_sample 1", full_record({{"is_sample", std::int64_t{1}}}),
       expected_profile(5432, Engine::Postgres)},
      {"stored password ignored",
       full_record({{"password", std::string("secret")}, {"connected", true}}),
       expected_profile(5432, Engine::Postgres)},
      {"removed true", full_record({{"removed", true}}), std::nullopt},
      {"removed text", full_record({{"removed", std::string("true")}}),
       expected_profile(5432, Engine::Postgres)},
      {"removed 1", full_record({{"removed", std::int64_t{1}}}),
       expected_profile(5432, Engine::Postgres)},
      // Records written before profiles had a TLS mode read as Prefer; so does a mode this
      // version does not know.
      {"tls_mode require", full_record({{"tls_mode", std::string("require")}}),
       with_tls(TlsMode::Require, "")},
      {"tls_mode verify with a CA file",
       full_record({{"tls_mode", std::string("verify")}, {"tls_ca_file", std::string("/ca.pem")}}),
       with_tls(TlsMode::VerifyCertificate, "/ca.pem")},
      {"tls_mode unknown", full_record({{"tls_mode", std::string("strict")}}),
       with_tls(TlsMode::Prefer, "")},
      {"tls_mode number", full_record({{"tls_mode", std::int64_t{1}}}),
       with_tls(TlsMode::Prefer, "")},
      // A tunnel is there only with an SSH host; older records connect directly.
      {"ssh tunnel",
       full_record({{"ssh_host", std::string("bastion")},
                    {"ssh_port", std::int64_t{2222}},
                    {"ssh_user", std::string("ops")},
                    {"ssh_auth", std::string("password")}}),
       with_ssh("bastion", 2222, "ops", SshAuth::Password)},
      {"ssh tunnel without port or method",
       full_record({{"ssh_host", std::string("bastion")}}),
       with_ssh("bastion", 22, "", SshAuth::Agent)},
      {"ssh_auth unknown",
       full_record({{"ssh_host", std::string("b")}, {"ssh_auth", std::string("kerberos")}}),
       with_ssh("b", 22, "", SshAuth::Agent)},
      {"ssh_host empty",
       full_record({{"ssh_host", std::string()}, {"ssh_user", std::string("ops")}}),
       expected_profile(5432, Engine::Postgres)},
      {"ssh_host number", full_record({{"ssh_host", std::int64_t{1}}}),
       expected_profile(5432, Engine::Postgres)},
  };
  for (const Case& item : cases) {
    Document document;
    append_record(document, root_list(document, kConnectionsKey), item.fields);
    const auto profiles = read_connections(document);
    // A case without an expected profile means the record must not be listed at all, as with
    // removed=true.
    if (!item.expected) {
      EXPECT_TRUE(profiles.empty()) << item.name;
      continue;
    }
    ASSERT_EQ(profiles.size(), 1u) << item.name;
    ConnectionProfile expected = *item.expected;
    // The expected id is the one parsed from full_record's default id text, because the comparison
    // covers the id.
    expected.id = *ProfileId::parse(kIdA);
    EXPECT_EQ(profiles[0], expected) << item.name << "\n  got " << describe(profiles[0]);
  }
}

// Only an id is usable here. The integer name and the boolean host fall back to empty defaults,
// and the missing engine reads as Postgres.
TEST(ReadConnections, MissingOrNonTextValuesReadAsDefaults) {
  Document document;
  append_record(document, root_list(document, kConnectionsKey),
                {{"id", std::string(kIdA)}, {"name", std::int64_t{7}}, {"host", false}});
  const auto profiles = read_connections(document);
  ASSERT_EQ(profiles.size(), 1u);
  ConnectionProfile expected;
  expected.id = *ProfileId::parse(kIdA);
  expected.engine = Engine::Postgres;
  EXPECT_EQ(profiles[0], expected) << describe(profiles[0]);
}

// Invalid, numeric, empty or missing ids still produce a listed profile. Two readings give
// different ids, so such an id is not stable across readings.
TEST(ReadConnections, RecordsWithoutAValidIdGetAFreshIdOnEveryReading) {
  const std::optional<Scalar> id_variants[] = {std::string("not-a-uuid"), std::int64_t{5},
                                               std::string(""), std::nullopt};
  for (const auto& id : id_variants) {
    Fields fields = full_record({});
    // Drops the baseline id and then re-adds the variant; std::nullopt leaves the record with no
    // id at all.
    std::erase_if(fields, [](const auto& field) { return field.first == "id"; });
    if (id) {
      fields.emplace_back("id", *id);
    }
    Document document;
    append_record(document, root_list(document, kConnectionsKey), fields);
    const auto first = read_connections(document);
    const auto second = read_connections(document);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0].id, second[0].id);
    EXPECT_EQ(first[0].name, "Orders");
  }
}

// The list ends up as 0 scalar, 1 record B, 2 list, 3 text, 4 A1, 5 A2. Reading skips the three
// non-map elements, keeps list order and lists both A records even though they share kIdA.
TEST(ReadConnections, SkipsNonMapElementsAndKeepsListOrderAndDuplicates) {
  Document document;
  const auto list = root_list(document, kConnectionsKey);
  ASSERT_TRUE(document.insert(list, 0, std::string("scalar")).has_value());
  append_record(document, list,
                full_record({{"id", std::string(kIdB)}, {"name", std::string("B")}}));
  // Explicit indexes 2 and 3 place these directly after record B.
  ASSERT_TRUE(document.insert_object(list, 2, ObjectKind::List).has_value());
  ASSERT_TRUE(document.insert_object(list, 3, ObjectKind::Text).has_value());
  append_record(document, list, full_record({{"name", std::string("A1")}}));
  append_record(document, list, full_record({{"name", std::string("A2")}}));

  std::vector<std::string> names;
  for (const auto& profile : read_connections(document)) {
    names.push_back(profile.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"B", "A1", "A2"}));
  // find_record_index returns raw list positions, counting the skipped elements, and the first
  // match for a duplicated id: 4, not 5.
  EXPECT_EQ(find_record_index(document, list, kIdA), 4u);
  EXPECT_EQ(find_record_index(document, list, kIdB), 1u);
}

// The records sit at 0 (integer id), 1 (no id), 2 (kIdA, removed), 3 (kIdA) and 4 ("plain").
TEST(FindRecordIndex, ComparesIdTextsExactlyIncludingTombstones) {
  Document document;
  const auto list = root_list(document, kConnectionsKey);
  append_record(document, list, {{"id", std::int64_t{1}}});
  append_record(document, list, {{"name", std::string("no id")}});
  append_record(document, list, {{"id", std::string(kIdA)}, {"removed", true}});
  append_record(document, list, {{"id", std::string(kIdA)}});
  append_record(document, list, {{"id", std::string("plain")}});

  struct Case {
    const char* wanted;
    std::optional<std::size_t> index;
  };
  // kIdA finds index 2 even though that record is removed, so tombstones match and the earliest
  // wins. Matching is exact text: the uppercase UUID misses, "1" does not match an integer 1, and
  // "plain" matches although it is not a UUID.
  const Case cases[] = {
      {kIdA, 2},          {"0F8FAD5B-D9CB-469F-A165-70867728950E", std::nullopt},
      {"plain", 4},       {"1", std::nullopt},
      {"", std::nullopt}, {kIdB, std::nullopt},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(find_record_index(document, list, item.wanted), item.index) << item.wanted;
  }
}

// Only records with a parseable id that are not removed are listed. The first kIdB record is
// removed, but the later one with the same id is still listed; its missing name and numeric sql
// read as empty.
TEST(ReadSavedQueries, ListsLiveRecordsWithValidIdsOnly) {
  Document document;
  const auto list = root_list(document, kSavedQueriesKey);
  append_record(document, list,
                {{"id", std::string(kIdA)},
                 {"name", std::string("a")},
                 {"sql", std::string("SELECT 1")},
                 {"removed", false}});
  append_record(document, list,
                {{"id", std::string("not-a-uuid")}, {"name", std::string("bad id")}});
  append_record(document, list, {{"name", std::string("no id")}});
  append_record(document, list,
                {{"id", std::string(kIdB)}, {"name", std::string("gone")}, {"removed", true}});
  append_record(document, list, {{"id", std::string(kIdB)}, {"sql", std::int64_t{3}}});
  // Index 5 is just past the five appended records; a boolean element there must be skipped.
  ASSERT_TRUE(document.insert(list, 5, true).has_value());

  const std::vector<SavedQuery> expected = {
      {*ProfileId::parse(kIdA), "a", "SELECT 1"},
      {*ProfileId::parse(kIdB), "", ""},
  };
  EXPECT_EQ(read_saved_queries(document), expected);
}

// engine_key and engine_from_key must be inverses for all three engines. "postgres" is also the
// engine text the baseline record stores.
TEST(EngineKeys, RoundTripThroughTheReader) {
  for (const Engine engine : {Engine::Sqlite, Engine::Postgres, Engine::Mysql}) {
    EXPECT_EQ(engine_from_key(engine_key(engine)), engine);
  }
  EXPECT_EQ(engine_key(Engine::Postgres), "postgres");
}

}  // namespace
}  // namespace db_client
