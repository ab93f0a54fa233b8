/*
 * Tests apply_db_action on a crdt::Document, where actions write connection-profile and
 * saved-query records into lists under root keys, which read_connections and read_saved_queries
 * read back. The tests check that actions on absent ids and repeated actions record no change (the
 * document heads stay the same), that removal leaves a hidden tombstone, and that re-adding an id
 * revives that tombstone. They also check that odd root values are replaced and that replicas
 * which exchange changes converge. The helpers apply_ok, record_value, sync and profile_lines wrap
 * the apply, raw reads, two-way merge and comparison steps the tests share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "actions/db_action.h"
#include "doc/editor_text.h"
#include "doc/records.h"

namespace db_client {
namespace {

using namespace db_action;
using crdt::Document;
using crdt::ObjectKind;
using crdt::Scalar;

// Two distinct profile ids, so a record for one must never be touched by actions on the other.
constexpr const char* kIdA = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kIdB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// AddConnection for kIdA with postgres settings; the trailing fields stay empty or zero, so no TLS
// or SSH keys are written, which the key-count tests rely on.
AddConnection add_a(std::string name = "Orders") {
  return AddConnection{kIdA, std::move(name), "postgres", "db.example", 5432, "orders", "app", "", "", "", "", 0, "", ""};
}

// ASSERT inside a void helper only returns from the helper; the failure message names the action
// and the returned error.
void apply_ok(Document& document, const DbAction& action) {
  const auto applied = apply_db_action(document, action);
  ASSERT_TRUE(applied.has_value()) << debug_string(action) << ": " << applied.error();
}

// Names of visible profiles in list order; tombstoned records are left out, as the tombstone test
// shows.
std::vector<std::string> connection_names(const Document& document) {
  std::vector<std::string> names;
  for (const auto& profile : read_connections(document)) {
    names.push_back(profile.name);
  }
  return names;
}

// Reads a raw scalar from the record at index in list; value() and std::get throw if the list is
// absent, the index has no map, the key is missing or the value is not a scalar.
Scalar record_value(const Document& document, std::optional<crdt::ObjectId> list, std::size_t index,
                    std::string_view key) {
  const auto record = map_element(document, list.value(), index).value();
  return std::get<Scalar>(document.get(record, key).value());
}

// Every action targets kIdA, which exists in neither document; unchanged heads mean nothing was
// written, and on the empty document no root key is created.
TEST(ApplyDbAction, ActionsOnMissingRecordsChangeNothing) {
  const DbAction actions[] = {
      RemoveConnection{kIdA},
      RenameConnection{kIdA, "x"},
      RemoveQuery{kIdA},
  };
  for (const DbAction& action : actions) {
    Document empty;
    const auto heads = empty.heads();
    apply_ok(empty, action);
    EXPECT_EQ(empty.heads(), heads) << debug_string(action);
    EXPECT_TRUE(empty.keys(Document::root()).value().empty()) << debug_string(action);

    // This document holds records only for kIdB, so any write here would mean the kIdA action
    // matched the wrong record.
    Document with_other;
    apply_ok(with_other, AddConnection{kIdB, "B", "mysql", "", 3306, "", "", "", "", "", "", 0, "", ""});
    apply_ok(with_other, SaveQuery{kIdB, "q", "SELECT 1"});
    const auto other_heads = with_other.heads();
    apply_ok(with_other, action);
    EXPECT_EQ(with_other.heads(), other_heads) << debug_string(action);
  }
}

// A default add writes exactly nine keys, with no TLS or SSH keys; the expected list is compared
// exactly, order included.
TEST(ApplyDbAction, AddConnectionCreatesTheListWithOneNineKeyRecord) {
  Document document;
  apply_ok(document, add_a());
  const auto list = connections_list(document);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(document.length(*list).value(), 1u);
  const auto record = map_element(document, *list, 0).value();
  EXPECT_EQ(document.keys(record).value(),
            (std::vector<std::string>{"database", "engine", "file_path", "host", "id", "name",
                                      "port", "removed", "user"}));
  EXPECT_EQ(record_value(document, list, 0, "port"), Scalar(std::int64_t{5432}));
  EXPECT_EQ(record_value(document, list, 0, "removed"), Scalar(false));
  EXPECT_EQ(record_value(document, list, 0, "id"), Scalar(std::string(kIdA)));
  EXPECT_EQ(record_value(document, list, 0, "engine"), Scalar(std::string("postgres")));

  const auto profiles = read_connections(document);
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].id.to_string(), kIdA);
  EXPECT_EQ(profiles[0].port, 5432);
  EXPECT_EQ(profiles[0].engine, Engine::Postgres);
}

// An empty or "prefer" mode is not stored and reads back as Prefer; the CA file key is stored only
// when non-empty, independently of the mode, as the verify case with no CA file shows.
TEST(ApplyDbAction, AddConnectionStoresATlsChoiceOnlyWhenItIsNotTheDefault) {
  struct Case {
    std::string tls_mode;
    std::string tls_ca_file;
    bool stores_mode;
    TlsMode read_mode;
  };
  const Case cases[] = {
      {"", "", false, TlsMode::Prefer},  // an older client's payload
      {"prefer", "", false, TlsMode::Prefer},
      {"require", "", true, TlsMode::Require},
      {"verify", "/etc/db/ca.pem", true, TlsMode::VerifyCertificate},
      {"verify", "", true, TlsMode::VerifyCertificate},
  };
  for (const Case& item : cases) {
    Document document;
    AddConnection add = add_a();
    add.tls_mode = item.tls_mode;
    add.tls_ca_file = item.tls_ca_file;
    apply_ok(document, add);
    const auto list = connections_list(document);
    const auto record = map_element(document, list.value(), 0).value();
    const auto keys = document.keys(record).value();
    EXPECT_EQ(std::ranges::count(keys, "tls_mode"), item.stores_mode ? 1 : 0) << item.tls_mode;
    EXPECT_EQ(std::ranges::count(keys, "tls_ca_file"), item.tls_ca_file.empty() ? 0 : 1);
    const auto profiles = read_connections(document);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].tls_mode, item.read_mode) << item.tls_mode;
    EXPECT_EQ(profiles[0].tls_ca_file, item.tls_ca_file);
  }
}

// A direct connection writes no key starting with "ssh_" and reads back with no SSH settings;
// setting a host writes them, and "key_file" reads back as SshAuth::KeyFile with the other three
// strings empty.
TEST(ApplyDbAction, AddConnectionStoresAnSshTunnelOnlyWhenThereIsOne) {
  Document direct;
  apply_ok(direct, add_a());
  const auto direct_keys =
      direct.keys(map_element(direct, connections_list(direct).value(), 0).value()).value();
  EXPECT_EQ(std::ranges::count_if(direct_keys, [](const std::string& key) {
              return key.starts_with("ssh_");
            }),
            0);
  EXPECT_FALSE(read_connections(direct).at(0).ssh);

  Document tunnelled;
  AddConnection add = add_a();
  add.ssh_host = "bastion.example";
  add.ssh_port = 2222;
  add.ssh_user = "ops";
  add.ssh_auth = "key_file";
  apply_ok(tunnelled, add);
  const auto profiles = read_connections(tunnelled);
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].ssh, (SshSettings{"bastion.example", 2222, "ops", SshAuth::KeyFile, "", "", ""}));
}

// If the root keys hold a string or a map instead of a list, the first add and save replace them
// with lists instead of failing, and reads then see exactly the new records.
TEST(ApplyDbAction, RootListsReplaceNonListValues) {
  struct Case {
    const char* name;
    // A plain function pointer, which the captureless lambdas below convert to.
    void (*shape)(Document&);
  };
  const Case cases[] = {
      {"string",
       [](Document& d) {
         (void)d.put(Document::root(), kConnectionsKey, std::string("x"));
         (void)d.put(Document::root(), kSavedQueriesKey, std::string("x"));
       }},
      {"map",
       [](Document& d) {
         (void)d.put_object(Document::root(), kConnectionsKey, ObjectKind::Map);
         (void)d.put_object(Document::root(), kSavedQueriesKey, ObjectKind::Map);
       }},
  };
  for (const Case& item : cases) {
    Document document;
    item.shape(document);
    apply_ok(document, add_a());
    apply_ok(document, SaveQuery{kIdB, "q", "SELECT 1"});
    EXPECT_EQ(connection_names(document), std::vector<std::string>{"Orders"}) << item.name;
    EXPECT_EQ(read_saved_queries(document).size(), 1u) << item.name;
  }
}

// Removal hides the record but keeps it, so later actions on the same id still find it.
TEST(ApplyDbAction, TombstonesAndRevival) {
  Document document;
  apply_ok(document, add_a("Stored"));
  apply_ok(document, RemoveConnection{kIdA});
  EXPECT_TRUE(connection_names(document).empty());

  // Renaming a tombstone renames it and keeps it hidden.
  apply_ok(document, RenameConnection{kIdA, "Renamed"});
  EXPECT_TRUE(connection_names(document).empty());

  // Adding the same id revives the record only; the stored fields stay.
  AddConnection other = add_a("Different");
  other.engine = "mysql";
  other.port = 3306;
  apply_ok(document, other);
  const auto profiles = read_connections(document);
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].name, "Renamed");
  EXPECT_EQ(profiles[0].engine, Engine::Postgres);
  EXPECT_EQ(profiles[0].port, 5432);
  // Revival reuses the tombstone instead of appending, so the list still has one element.
  EXPECT_EQ(document.length(connections_list(document).value()).value(), 1u);
}

// Unlike AddConnection, saving onto a tombstoned query id both revives it and overwrites its name
// and SQL, without adding a second element.
TEST(ApplyDbAction, SaveQueryRevivesAndOverwrites) {
  Document document;
  apply_ok(document, SaveQuery{kIdA, "first", "SELECT 1"});
  apply_ok(document, RemoveQuery{kIdA});
  EXPECT_TRUE(read_saved_queries(document).empty());
  apply_ok(document, SaveQuery{kIdA, "second", "SELECT 2"});
  // ProfileId::parse returns an optional, dereferenced because kIdA is a well-formed id.
  const std::vector<SavedQuery> expected = {{*ProfileId::parse(kIdA), "second", "SELECT 2"}};
  EXPECT_EQ(read_saved_queries(document), expected);
  EXPECT_EQ(document.length(saved_queries_list(document).value()).value(), 1u);
}

// Each action is applied twice in a row and the second pass must leave the heads unchanged; since
// kIdA and kIdB already exist, even the first add_a and the rename to the current name are
// repeats.
TEST(ApplyDbAction, RepeatingAnActionWritesNothing) {
  const DbAction actions[] = {
      add_a(),
      RenameConnection{kIdA, "Orders"},
      RemoveConnection{kIdA},
      SaveQuery{kIdB, "q", "SELECT 1"},
      RemoveQuery{kIdB},
  };
  Document document;
  apply_ok(document, add_a());
  apply_ok(document, SaveQuery{kIdB, "q", "SELECT 1"});
  for (const DbAction& action : actions) {
    apply_ok(document, action);
    const auto heads = document.heads();
    apply_ok(document, action);
    EXPECT_EQ(document.heads(), heads) << debug_string(action);
  }
}

// The stored name is an integer 5 and removed is a map, so renaming to the string "5" must still
// write because the kind differs, and removing must replace the map with true.
TEST(ApplyDbAction, PutIfChangedComparesKindAndValue) {
  Document document;
  apply_ok(document, add_a());
  const auto list = connections_list(document);
  const auto record = map_element(document, *list, 0).value();
  ASSERT_TRUE(document.put(record, "name", std::int64_t{5}).has_value());
  ASSERT_TRUE(document.put_object(record, "removed", ObjectKind::Map).has_value());

  const auto heads = document.heads();
  apply_ok(document, RenameConnection{kIdA, "5"});
  EXPECT_NE(document.heads(), heads);
  EXPECT_EQ(record_value(document, list, 0, "name"), Scalar(std::string("5")));

  apply_ok(document, RemoveConnection{kIdA});
  EXPECT_EQ(record_value(document, list, 0, "removed"), Scalar(true));
}

// A second record with the same id is inserted after the first; the rename reaches only index 0,
// and the twin, having no removed key, stays visible under its own name.
TEST(ApplyDbAction, ActionsReachTheFirstOfDuplicateRecords) {
  Document document;
  apply_ok(document, add_a("first"));
  const auto list = connections_list(document).value();
  const auto twin = document.insert_object(list, 1, ObjectKind::Map).value();
  ASSERT_TRUE(document.put(twin, "id", std::string(kIdA)).has_value());
  ASSERT_TRUE(document.put(twin, "name", std::string("second")).has_value());

  apply_ok(document, RenameConnection{kIdA, "renamed"});
  EXPECT_EQ(connection_names(document), (std::vector<std::string>{"renamed", "second"}));
}

// changes_since with empty heads returns the full history, so after both applies each replica
// holds every change of the other.
void sync(Document& left, Document& right) {
  ASSERT_TRUE(left.apply_changes(right.changes_since({})).has_value());
  ASSERT_TRUE(right.apply_changes(left.changes_since({})).has_value());
}

// One line per visible profile, with id, name and port, so replicas can be compared as plain
// strings.
std::vector<std::string> profile_lines(const Document& document) {
  std::vector<std::string> lines;
  for (const auto& profile : read_connections(document)) {
    lines.push_back(profile.id.to_string() + " " + profile.name + " " +
                    std::to_string(profile.port));
  }
  return lines;
}

// Each scenario applies its base to left, copies left to right so both share that history, then
// runs diverging actions on each side, merges them, and expects the same visible profiles on both.
TEST(ApplyDbAction, ConcurrentReplicasConverge) {
  struct Scenario {
    const char* name;
    std::vector<DbAction> base;
    std::vector<DbAction> left;
    std::vector<DbAction> right;
  };
  const Scenario scenarios[] = {
      {"both add, one renames, the other removes",
       {},
       {add_a("Left"), RenameConnection{kIdA, "Left renamed"}},
       {add_a("Right"), RemoveConnection{kIdA}}},
      {"rename against remove of a shared record",
       {add_a("Shared")},
       {RenameConnection{kIdA, "Left"}},
       {RemoveConnection{kIdA}, RenameConnection{kIdA, "Right"}}},
      {"revive against rename",
       {add_a("Shared"), RemoveConnection{kIdA}},
       {add_a("Ignored"), RenameConnection{kIdA, "Left"}},
       {RenameConnection{kIdA, "Right"}}},
  };
  for (const Scenario& scenario : scenarios) {
    Document left;
    for (const DbAction& action : scenario.base) {
      apply_ok(left, action);
    }
    // Loading from left's saved bytes gives right the same base history, so the later changes
    // merge against common objects.
    Document right = Document::load(left.save()).value();
    for (const DbAction& action : scenario.left) {
      apply_ok(left, action);
    }
    for (const DbAction& action : scenario.right) {
      apply_ok(right, action);
    }
    sync(left, right);
    EXPECT_EQ(profile_lines(left), profile_lines(right)) << scenario.name;

    // A later action on the id lands on the same record on both replicas.
    apply_ok(left, RenameConnection{kIdA, "Final"});
    // On an existing id the add only revives without overwriting, so after merging the name stays
    // "Final" and the port stays the 5432 that every scenario's first add used.
    apply_ok(left, add_a());
    sync(left, right);
    const auto lines = profile_lines(left);
    EXPECT_EQ(lines, profile_lines(right)) << scenario.name;
    ASSERT_FALSE(lines.empty()) << scenario.name;
    // The first visible profile must be the kIdA record carrying the rename made after the merge.
    EXPECT_EQ(lines.front(), std::string(kIdA) + " Final 5432") << scenario.name;
  }
}

// Two clients opening an empty workspace at once each make the first editor text, profile
// list and saved-query list they use; what each writes there stays visible to both. The
// same holds for a workspace of the earlier form, whose lists and text were made by an
// operation before.
TEST(ApplyDbAction, FirstUsesOnConcurrentReplicasKeepEveryWrite) {
  // Each case pairs a way to write one word into one kind of shared data with a way to read it all
  // back as one string.
  struct Case {
    const char* name;
    void (*write)(Document&, const char* id, const char* word);
    std::string (*read)(const Document&);
  };
  const Case cases[] = {
      {"editor text", [](Document& d, const char*, const char* word) { write_editor_text(d, word); },
       [](const Document& d) { return read_editor_text(d); }},
      {"connection profiles",
       [](Document& d, const char* id, const char* word) {
         apply_ok(d, AddConnection{id, word, "sqlite", "", 0, "", "", "", "", "", "", 0, "", ""});
       },
       [](const Document& d) {
         std::string names;
         for (const std::string& name : connection_names(d)) {
           names += name;
         }
         return names;
       }},
      {"saved queries",
       [](Document& d, const char* id, const char* word) { apply_ok(d, SaveQuery{id, word, ""}); },
       [](const Document& d) {
         std::string names;
         for (const SavedQuery& query : read_saved_queries(d)) {
           names += query.name;
         }
         return names;
       }},
  };
  // Builds the earlier workspace shape once, with the editor map, its text object and both lists
  // made up front; loading the same bytes gives both replicas those same objects.
  const auto earlier_form = [] {
    Document document;
    const auto editor = document.put_object(Document::root(), kEditorKey, ObjectKind::Map).value();
    (void)document.put_object(editor, kEditorSqlKey, ObjectKind::Text);
    (void)document.put_object(Document::root(), kConnectionsKey, ObjectKind::List);
    (void)document.put_object(Document::root(), kSavedQueriesKey, ObjectKind::List);
    return document.save();
  }();
  for (const Case& item : cases) {
    for (const bool earlier : {false, true}) {
      const std::string name = std::string(item.name) + (earlier ? " (earlier form)" : "");
      // Without the earlier form, each replica creates the editor text and lists on its own, so
      // the merge meets two concurrent creations under the same root keys.
      Document left = earlier ? Document::load(earlier_form).value() : Document();
      Document right = earlier ? Document::load(earlier_form).value() : Document();
      item.write(left, kIdA, "left");
      item.write(right, kIdB, "right");
      sync(left, right);
      const std::string seen = item.read(left);
      // Nine characters is "left" plus "right", so both words survive the merge and nothing else
      // is added; their order is not fixed, hence the find checks.
      EXPECT_EQ(seen.size(), 9u) << name << ": " << seen;
      EXPECT_NE(seen.find("left"), std::string::npos) << name << ": " << seen;
      EXPECT_NE(seen.find("right"), std::string::npos) << name << ": " << seen;
      EXPECT_EQ(item.read(right), seen) << name;
    }
  }
}

}  // namespace
}  // namespace db_client
