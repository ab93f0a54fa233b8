/*
 * Pins down what decode_db_action and decode_db_operation accept and the exact messages they
 * refuse with. A payload is a JSON object with one member named after the variant. Its value is
 * either an object of named fields in any order or an array of fields in declaration order.
 * Unknown object members are ignored, while missing, duplicate, wrongly typed or out-of-range
 * known fields are refused. Malformed JSON is refused with the parser's message, checked by a
 * fragment only.
 */
#include <gtest/gtest.h>

#include <string>

#include "actions/payload.h"

namespace db_client {
namespace {

using namespace db_action;
using namespace db_operation;

using ActionResult = std::expected<DbAction, std::string>;
using OperationResult = std::expected<DbClientOperation, std::string>;

// Renders a result for failure output: a decoded action through debug_string, an error as its
// message.
std::string describe(const ActionResult& result) {
  return result ? "ok " + debug_string(*result) : "error " + result.error();
}

// A decoded operation is shown as its variant name followed by its JSON encoding.
std::string describe(const OperationResult& result) {
  return result
             ? "ok " + std::string(variant_name(*result)) + " " + encode_db_operation_json(*result)
             : "error " + result.error();
}

// Pairs one JSON input with the whole expected result, either the value or the exact error
// message.
struct ActionCase {
  std::string json;
  ActionResult expected;
};

// Port 70000 is above 65535 but fits in u32, so the decoder does not hold ports to the TCP range.
// Both the object and the array forms below must give this value.
const AddConnection kAdd{"i", "n", "postgres", "h", 70000, "d", "u", "f", "", "", "", 0, "", ""};

// The id is never checked as a UUID, and the engine is never checked against known names. Both are
// copied as text, as the "not a uuid" and "nonsense" cases show, and -0 is read as port 0.
TEST(DecodeDbAction, AcceptsEveryValidForm) {
  // The AddConnection array form needs the first eight fields and may stop anywhere after them. A
  // field left out becomes empty text, or 0 for ssh_port. For example, nine elements ending in
  // "verify" set tls_mode and leave tls_ca_file and every SSH field empty.
  const ActionCase cases[] = {
      {R"({"RemoveQuery":{"id":"X"}})", RemoveQuery{"X"}},
      {" \n\t{\"RemoveQuery\":{\"id\":\"X\"}} \r\n", RemoveQuery{"X"}},
      {R"({ "RemoveQuery" : { "id" : "X" } })", RemoveQuery{"X"}},
      {R"({"RemoveQuery":{"id":"X","extra":1}})", RemoveQuery{"X"}},
      {R"({"RemoveQuery":{"extra":{"deep":[1,{"a":null}]},"id":"X"}})", RemoveQuery{"X"}},
      // Unknown members are ignored, even when repeated or when they repeat keys inside.
      {R"({"RemoveQuery":{"extra":1,"id":"X","extra":"again"}})", RemoveQuery{"X"}},
      {R"({"RemoveQuery":{"extra":{"a":1,"a":[2]},"id":"X"}})", RemoveQuery{"X"}},
      {R"({"RemoveQuery":{"name":"a","name":"b","id":"X","sql":[],"sql":{}}})", RemoveQuery{"X"}},
      {R"({"RemoveQuery":["X"]})", RemoveQuery{"X"}},
      {R"({"RemoveConnection":{"id":"not a uuid"}})", RemoveConnection{"not a uuid"}},
      {R"({"RenameConnection":{"name":"","id":"X"}})", RenameConnection{"X", ""}},
      {R"({"SaveQuery":{"sql":"SELECT \"a\"\n","name":"é ☃","id":"X"}})",
       SaveQuery{"X", "é ☃", "SELECT \"a\"\n"}},
      {R"({"SaveQuery":["X","n","SELECT 1"]})", SaveQuery{"X", "n", "SELECT 1"}},
      {R"({"AddConnection":{"file_path":"f","user":"u","database":"d","port":70000,)"
       R"("host":"h","engine":"postgres","name":"n","id":"i"}})",
       kAdd},
      {R"({"AddConnection":["i","n","postgres","h",70000,"d","u","f"]})", kAdd},
      // The TLS fields came later: older clients leave them out of either form.
      {R"({"AddConnection":["i","n","postgres","h",70000,"d","u","f","require","/ca.pem"]})",
       AddConnection{"i", "n", "postgres", "h", 70000, "d", "u", "f", "require", "/ca.pem", "", 0, "", ""}},
      {R"({"AddConnection":["i","n","postgres","h",70000,"d","u","f","verify"]})",
       AddConnection{"i", "n", "postgres", "h", 70000, "d", "u", "f", "verify", "", "", 0, "", ""}},
      {R"({"AddConnection":{"tls_mode":"verify","id":"i","name":"n","engine":"postgres",)"
       R"("host":"h","port":70000,"database":"d","user":"u","file_path":"f"}})",
       AddConnection{"i", "n", "postgres", "h", 70000, "d", "u", "f", "verify", "", "", 0, "", ""}},
      // So did the SSH tunnel's fields.
      {R"({"AddConnection":{"ssh_auth":"password","ssh_port":2222,"ssh_user":"ops",)"
       R"("ssh_host":"bastion","id":"i","name":"n","engine":"postgres","host":"h","port":70000,)"
       R"("database":"d","user":"u","file_path":"f"}})",
       AddConnection{"i", "n", "postgres", "h", 70000, "d", "u", "f", "", "", "bastion", 2222,
                     "ops", "password"}},
      {R"({"AddConnection":["i","n","nonsense","",4294967295,"","",""]})",
       AddConnection{"i", "n", "nonsense", "", 4294967295u, "", "", "", "", "", "", 0, "", ""}},
      {R"({"AddConnection":["i","n","mysql","",-0,"","",""]})",
       AddConnection{"i", "n", "mysql", "", 0, "", "", "", "", "", "", 0, "", ""}},
  };
  // Comparing whole std::expected values checks the variant and every field, and for failures the
  // exact message.
  for (const ActionCase& item : cases) {
    const ActionResult decoded = decode_db_action(item.json);
    EXPECT_EQ(decoded, item.expected) << item.json << "\n  got: " << describe(decoded)
                                      << "\n  expected: " << describe(item.expected);
  }
}

TEST(DecodeDbAction, RefusesWithTheReadersMessage) {
  // Appended to every unknown-variant message, the five action names in declaration order.
  // Matching is case sensitive, so removequery is refused, and so is the field name ID in place of
  // id.
  const std::string unknown_tail =
      ", expected one of `AddConnection`, `RemoveConnection`, `RenameConnection`, `SaveQuery`, "
      "`RemoveQuery`";
  // Two different variant keys give an invalid-length error with the member count. The same key
  // twice is instead reported as a duplicate field. A top-level array or string is refused as the
  // wrong type.
  const ActionCase cases[] = {
      {R"({"removequery":{"id":"X"}})",
       std::unexpected("unknown variant `removequery`" + unknown_tail)},
      {R"({"Remove":{"id":"X"}})", std::unexpected("unknown variant `Remove`" + unknown_tail)},
      {R"({"RemoveQuery":{"id":"X"},"RemoveConnection":{"id":"X"}})",
       std::unexpected(
           "invalid length 2, expected enum DbAction as an object with exactly one member")},
      {R"({})",
       std::unexpected(
           "invalid length 0, expected enum DbAction as an object with exactly one member")},
      {R"(["RemoveQuery",{"id":"X"}])",
       std::unexpected("invalid type: sequence, expected enum DbAction")},
      {R"("RemoveQuery")",
       std::unexpected("invalid type: string \"RemoveQuery\", expected enum DbAction")},
      {R"({"RemoveQuery":{}})", std::unexpected("missing field `id`")},
      {R"({"RemoveQuery":{"ID":"X"}})", std::unexpected("missing field `id`")},
      {R"({"RenameConnection":{"id":"X"}})", std::unexpected("missing field `name`")},
      {R"({"AddConnection":{"id":"i","name":"n","engine":"e","host":"h","port":1,"database":"d","user":"u"}})",
       std::unexpected("missing field `file_path`")},
      {R"({"RemoveQuery":{"id":"X","id":"Y"}})", std::unexpected("duplicate field `id`")},
      {R"({"RemoveQuery":{"id":"X"},"RemoveQuery":{"id":"Y"}})",
       std::unexpected("duplicate field `RemoveQuery`")},
      {R"({"RemoveQuery":{"id":1}})",
       std::unexpected("invalid type: integer `1`, expected a string")},
      {R"({"RemoveQuery":{"id":null}})", std::unexpected("invalid type: null, expected a string")},
      {R"({"RemoveQuery":{"id":["X"]}})",
       std::unexpected("invalid type: sequence, expected a string")},
      {R"({"RemoveQuery":"X"})",
       std::unexpected(
           "invalid type: string \"X\", expected struct variant DbAction::RemoveQuery")},
      {R"({"RemoveQuery":null})",
       std::unexpected("invalid type: null, expected struct variant DbAction::RemoveQuery")},
      {R"({"AddConnection":["i","n","postgres"]})",
       std::unexpected(
           "invalid length 3, expected struct variant DbAction::AddConnection with 8 elements")},
      {R"({"AddConnection":["i","n","postgres","h",1,"d","u","f","verify","c","b",22,"o","agent","x"]})",
       std::unexpected(
           "invalid length 15, expected struct variant DbAction::AddConnection with 14 elements")},
      {R"({"AddConnection":{"ssh_port":-1,"id":"i","name":"n","engine":"postgres","host":"h",)"
       R"("port":1,"database":"d","user":"u","file_path":"f"}})",
       std::unexpected("invalid value: integer `-1`, expected u32")},
      {R"({"AddConnection":["i","n","postgres","h",1,"d","u","f",null]})",
       std::unexpected("invalid type: null, expected a string")},
      {R"({"RemoveQuery":[]})",
       std::unexpected(
           "invalid length 0, expected struct variant DbAction::RemoveQuery with 1 element")},
      {R"({"RemoveQuery":["X","Y"]})",
       std::unexpected(
           "invalid length 2, expected struct variant DbAction::RemoveQuery with 1 element")},
      {R"({"RemoveQuery":[7]})", std::unexpected("invalid type: integer `7`, expected a string")},
      {R"({"AddConnection":["i","n","postgres","h",-1,"d","u","f"]})",
       std::unexpected("invalid value: integer `-1`, expected u32")},
      {R"({"AddConnection":["i","n","postgres","h",4294967296,"d","u","f"]})",
       std::unexpected("invalid value: integer `4294967296`, expected u32")},
      {R"({"AddConnection":["i","n","postgres","h",1.5,"d","u","f"]})",
       std::unexpected("invalid type: floating point `1.5`, expected u32")},
      {R"({"AddConnection":["i","n","postgres","h",5432.0,"d","u","f"]})",
       std::unexpected("invalid type: floating point `5432.0`, expected u32")},
      {R"({"AddConnection":["i","n","postgres","h","5432","d","u","f"]})",
       std::unexpected("invalid type: string \"5432\", expected u32")},
      {R"({"AddConnection":["i","n","postgres","h",true,"d","u","f"]})",
       std::unexpected("invalid type: boolean `true`, expected u32")},
      {R"({"AddConnection":["i","n","postgres","h",{},"d","u","f"]})",
       std::unexpected("invalid type: map, expected u32")},
  };
  // A too-short array reports "with 8 elements" while a too-long one reports "with 14 elements",
  // so the message names the bound that was crossed. A single-field variant says "1 element".
  // Ports are read from JSON integers only: -1 and 4294967296 are refused as invalid values, while
  // 1.5, 5432.0, "5432", true and {} are refused as the wrong type. An explicit null in the array
  // form is refused rather than taken as an omitted field.
  for (const ActionCase& item : cases) {
    const ActionResult decoded = decode_db_action(item.json);
    EXPECT_EQ(decoded, item.expected) << item.json << "\n  got: " << describe(decoded)
                                      << "\n  expected: " << describe(item.expected);
  }
}

// Only a fragment of each message has to appear in the error text.
TEST(DecodeDbAction, RefusesMalformedJsonWithTheParsersMessage) {
  struct Case {
    std::string json;
    std::string message_part;
  };
  // Anything after the single top-level value is refused, even a second object, and so is an empty
  // string. Nesting 200 arrays deep fails on the recursion limit even inside an unknown member
  // that would otherwise be ignored.
  const Case cases[] = {
      {R"({"RemoveQuery":{"id":"X"}} x)", "expected end of input"},
      {R"({"RemoveQuery":{"id":"X"}}{})", "expected end of input"},
      {R"({"RemoveQuery":{"id":"X"})", "unexpected end of input"},
      {"", "unexpected end of input"},
      {R"({"RemoveQuery":{'id':"X"}})", "syntax error"},
      {"{\"RemoveQuery\":{\"id\":\"\xff\"}}", "ill-formed UTF-8"},
      {R"({"RemoveQuery":{"id":"X","extra":)" + std::string(200, '[') + std::string(200, ']') +
           "}}",
       "recursion limit exceeded"},
  };
  for (const Case& item : cases) {
    const ActionResult decoded = decode_db_action(item.json);
    ASSERT_FALSE(decoded.has_value()) << item.json;
    EXPECT_NE(decoded.error().find(item.message_part), std::string::npos)
        << item.json << "\n  got: " << decoded.error();
  }
}

// An integer in place of the payload gives an invalid-type error whose expectation ends in
// DbAction:: and the variant's own name. This shows each key reaches its own variant's reader.
TEST(DecodeDbAction, EveryVariantNamesItselfInTheExpectation) {
  const char* variants[] = {"AddConnection", "RemoveConnection", "RenameConnection", "SaveQuery",
                            "RemoveQuery"};
  for (const char* variant : variants) {
    const std::string json = std::string("{\"") + variant + "\":1}";
    EXPECT_EQ(decode_db_action(json),
              ActionResult(std::unexpected(
                  std::string("invalid type: integer `1`, expected struct variant DbAction::") +
                  variant)))
        << json;
  }
}

// The same check for the operation variants listed here, using a boolean as the wrongly typed
// payload.
TEST(DecodeDbClientOperation, EveryVariantNamesItselfInTheExpectation) {
  const char* variants[] = {"FocusCatalog", "ShowResult",  "RunHistory", "RunQuery",
                            "Connect",      "BrowseTable", "ExportCsv",  "RunEditor",
                            "RunEditorAtCaret", "CancelQuery", "ShowWorkspaceProblem",
                            "CopySelection", "ExportAllRows"};
  for (const char* variant : variants) {
    const std::string json = std::string("{\"") + variant + "\":true}";
    EXPECT_EQ(decode_db_operation(json),
              OperationResult(std::unexpected(
                  std::string(
                      "invalid type: boolean `true`, expected struct variant DbClientOperation::") +
                  variant)))
        << json;
  }
}

struct OperationCase {
  std::string json;
  OperationResult expected;
};

// schema is optional in FocusCatalog: left out or null in the object form, it becomes
// std::nullopt. The array form still needs both elements, with null standing for the absent
// schema.
TEST(DecodeDbClientOperation, ReadsFieldsOptionalSchemaAndRanges) {
  // Generations are u64: 18446744073709551615 is accepted, but the next integer up is reported as
  // a floating point value and refused. Negative generations are refused as invalid values.
  const OperationCase cases[] = {
      {R"({"FocusCatalog":{"connection_id":"X"}})", FocusCatalog{"X", std::nullopt}},
      {R"({"FocusCatalog":{"connection_id":"X","schema":null}})", FocusCatalog{"X", std::nullopt}},
      {R"({"FocusCatalog":{"schema":"public","connection_id":"X"}})", FocusCatalog{"X", "public"}},
      {R"({"FocusCatalog":["X",null]})", FocusCatalog{"X", std::nullopt}},
      {R"({"FocusCatalog":["X","s"]})", FocusCatalog{"X", "s"}},
      {R"({"FocusCatalog":["X"]})",
       std::unexpected("invalid length 1, expected struct variant "
                       "DbClientOperation::FocusCatalog with 2 elements")},
      {R"({"FocusCatalog":{"connection_id":"X","schema":1}})",
       std::unexpected("invalid type: integer `1`, expected a string")},
      {R"({"FocusCatalog":{"schema":"s"}})", std::unexpected("missing field `connection_id`")},
      {R"({"ShowResult":{"connection_id":"X","result_generation":18446744073709551615}})",
       ShowResult{"X", 18446744073709551615u}},
      {R"({"ShowResult":{"connection_id":"X","result_generation":18446744073709551616}})",
       std::unexpected("invalid type: floating point `18446744073709551616.0`, expected u64")},
      {R"({"ShowResult":{"connection_id":"X"}})",
       std::unexpected("missing field `result_generation`")},
      {R"({"RunHistory":{"connection_id":"X","generation":7}})", RunHistory{"X", 7}},
      {R"({"RunHistory":{"connection_id":"X","generation":-5}})",
       std::unexpected("invalid value: integer `-5`, expected u64")},
      {R"({"RunQuery":["X","SELECT 1"]})", RunQuery{"X", "SELECT 1"}},
      {R"({"Connect":{"connection_id":""}})", Connect{""}},
      {R"({"Connect":{}})", std::unexpected("missing field `connection_id`")},
      {R"({"BrowseTable":{"connection_id":"X","schema":"s","table":"t"}})",
       BrowseTable{"X", "s", "t"}},
      {R"({"BrowseTable":{"connection_id":"X","schema":"s"}})",
       std::unexpected("missing field `table`")},
      {R"({"ExportCsv":{"result_generation":3,"connection_id":"X","extra":[]}})",
       ExportCsv{"X", 3}},
      {R"({"ExportCsv":{"connection_id":"X","result_generation":3,"connection_id":"Y"}})",
       std::unexpected("duplicate field `connection_id`")},
      {R"({"FocusCatalog":{"connection_id":"X","schema":null,"schema":"s"}})",
       std::unexpected("duplicate field `schema`")},
      // "schema" is no field of Connect: repeating it there is an ignored unknown member.
      {R"({"Connect":{"schema":1,"connection_id":"X","schema":2}})", Connect{"X"}},
      {R"({"RemoveQuery":{"id":"X"}})",
       std::unexpected("unknown variant `RemoveQuery`, expected one of `FocusCatalog`, "
                       "`ShowResult`, `RunHistory`, `RunQuery`, `Connect`, `BrowseTable`, "
                       "`ExportCsv`, `RunEditor`, `RunEditorAtCaret`, `CancelQuery`, "
                       "`ShowWorkspaceProblem`, `CopySelection`, `ExportAllRows`, `GoToRow`, "
                       "`FilterByCell`, `ExplainEditor`, `ExplainAnalyzeEditor`, "
                       "`ApplyPendingChanges`, `DiscardPendingChanges`, `ShareWorkspace`, "
                       "`JoinWorkspace`")},
      {R"({"GoToRow":{"connection_id":"X","row":"1,234"}})", GoToRow{"X", "1,234"}},
      {R"({"ShowWorkspaceProblem":{"index":2}})", ShowWorkspaceProblem{2}},
      {R"({"RunEditorAtCaret":["X"]})", RunEditorAtCaret{"X"}},
      {R"({"RunEditor":{}})", std::unexpected("missing field `connection_id`")},
  };
  // A known field given twice is refused even when its first value is null. GoToRow keeps its row
  // as the raw text "1,234". An action name such as RemoveQuery is an unknown variant to the
  // operation decoder, whose message lists twenty-one operation names.
  for (const OperationCase& item : cases) {
    const OperationResult decoded = decode_db_operation(item.json);
    EXPECT_EQ(decoded, item.expected) << item.json << "\n  got: " << describe(decoded)
                                      << "\n  expected: " << describe(item.expected);
  }
}

}  // namespace
}  // namespace db_client
