/*
 * Pins down the JSON that encode_db_action_json and encode_db_operation_json write, and the type
 * names that encode_db_action and encode_db_operation attach to it. Output is compact: one member
 * named after the variant holds every field in declaration order, even empty ones. Decoding an
 * encoding must give back the same value.
 */
#include <gtest/gtest.h>

#include <string>

#include "actions/payload.h"

namespace db_client {
namespace {

using namespace db_action;
using namespace db_operation;

// Every AddConnection field is written even when empty or zero, and port is written in full up to
// 4294967295.
TEST(EncodeDbAction, WritesCompactJsonWithFieldsInOrder) {
  struct Case {
    DbAction action;
    std::string json;
  };
  const Case cases[] = {
      {RenameConnection{"X", "N"}, R"({"RenameConnection":{"id":"X","name":"N"}})"},
      {RemoveQuery{"X"}, R"({"RemoveQuery":{"id":"X"}})"},
      {RemoveConnection{"X"}, R"({"RemoveConnection":{"id":"X"}})"},
      {AddConnection{"i", "n", "postgres", "h", 5432, "d", "u", "f", "verify", "/ca.pem",
                     "bastion", 2222, "ops", "key_file"},
       R"({"AddConnection":{"id":"i","name":"n","engine":"postgres","host":"h","port":5432,)"
       R"("database":"d","user":"u","file_path":"f","tls_mode":"verify","tls_ca_file":"/ca.pem",)"
       R"("ssh_host":"bastion","ssh_port":2222,"ssh_user":"ops","ssh_auth":"key_file"}})"},
      {AddConnection{"", "", "", "", 4294967295u, "", "", "", "", "", "", 0, "", ""},
       R"({"AddConnection":{"id":"","name":"","engine":"","host":"","port":4294967295,)"
       R"("database":"","user":"","file_path":"","tls_mode":"","tls_ca_file":"",)"
       R"("ssh_host":"","ssh_port":0,"ssh_user":"","ssh_auth":""}})"},
      {SaveQuery{"i", "é ☃/x", "SELECT \"a\"\\\n\t\x01"},
       "{\"SaveQuery\":{\"id\":\"i\",\"name\":\"é ☃/x\",\"sql\":\"SELECT "
       "\\\"a\\\"\\\\\\n\\t\\u0001\"}}"},
      // Invalid UTF-8 cannot come from the JSON reader or the UI, but a payload must still be
      // produced: the bad byte becomes U+FFFD.
      {RenameConnection{"X", "a\xff"},
       "{\"RenameConnection\":{\"id\":\"X\",\"name\":\"a\xEF\xBF\xBD\"}}"},
  };
  // The typed encoder must wrap exactly this JSON text under the db_client.action type name.
  for (const Case& item : cases) {
    EXPECT_EQ(encode_db_action_json(item.action), item.json) << debug_string(item.action);
    const auto encoded = encode_db_action(item.action);
    EXPECT_EQ(encoded.type_name, "db_client.action");
    EXPECT_EQ(encoded.json, item.json);
  }
}

// An absent schema is written as an explicit null rather than left out, and generations are
// written in full up to the u64 maximum.
TEST(EncodeDbClientOperation, WritesNullForAbsentSchemaAndFullRangeGenerations) {
  struct Case {
    DbClientOperation operation;
    std::string json;
  };
  const Case cases[] = {
      {FocusCatalog{"c", std::nullopt}, R"({"FocusCatalog":{"connection_id":"c","schema":null}})"},
      {FocusCatalog{"c", "public"}, R"({"FocusCatalog":{"connection_id":"c","schema":"public"}})"},
      {ShowResult{"c", 18446744073709551615u},
       R"({"ShowResult":{"connection_id":"c","result_generation":18446744073709551615}})"},
      {RunHistory{"c", 0}, R"({"RunHistory":{"connection_id":"c","generation":0}})"},
      {RunQuery{"c", "BEGIN"}, R"({"RunQuery":{"connection_id":"c","sql":"BEGIN"}})"},
      {Connect{"c"}, R"({"Connect":{"connection_id":"c"}})"},
      {BrowseTable{"c", "s", "t"},
       R"({"BrowseTable":{"connection_id":"c","schema":"s","table":"t"}})"},
      {ExportCsv{"c", 9}, R"({"ExportCsv":{"connection_id":"c","result_generation":9}})"},
      {RunEditor{"c"}, R"({"RunEditor":{"connection_id":"c"}})"},
      {RunEditorAtCaret{"c"}, R"({"RunEditorAtCaret":{"connection_id":"c"}})"},
      {CancelQuery{"c"}, R"({"CancelQuery":{"connection_id":"c"}})"},
      {ShowWorkspaceProblem{4}, R"({"ShowWorkspaceProblem":{"index":4}})"},
      {ExportAllRows{"c", 7}, R"({"ExportAllRows":{"connection_id":"c","result_generation":7}})"},
      {CopySelection{"c", "csv"}, R"({"CopySelection":{"connection_id":"c","format":"csv"}})"},
  };
  // Each expected text is decoded back as well, so the decoder accepts exactly what the encoder
  // writes and returns the same operation.
  for (const Case& item : cases) {
    EXPECT_EQ(encode_db_operation_json(item.operation), item.json) << item.json;
    EXPECT_EQ(encode_db_operation(item.operation).type_name, "db_client.operation");
    EXPECT_EQ(decode_db_operation(item.json), item.operation) << item.json;
  }
}

// Round trips cover quotes, backslashes, spaces, newlines and non-ASCII text, an empty id and an
// empty name, and AddConnection with and without its SSH fields set.
TEST(EncodeDbAction, DecodingTheEncodingGivesTheSameAction) {
  const DbAction actions[] = {
      AddConnection{"i", "n\"\\", "sqlite", "", 0, "", "", "/tmp/a b.db", "prefer", "", "", 0,
                    "", ""},
      AddConnection{"i", "n", "mysql", "h", 3306, "", "", "", "require", "/ca dir/ca.pem",
                    "bastion.example", 22, "me", "agent"},
      RemoveConnection{"0f8fad5b-d9cb-469f-a165-70867728950e"},
      RenameConnection{"X", "line\nbreak"},
      SaveQuery{"X", "", "SELECT '☃'"},
      RemoveQuery{""},
  };
  for (const DbAction& action : actions) {
    EXPECT_EQ(decode_db_action(encode_db_action_json(action)), action) << debug_string(action);
  }
}

}  // namespace
}  // namespace db_client
