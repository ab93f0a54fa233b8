/*
 * Checks that the action constructors turn a ConnectionProfile or an id into the matching DbAction
 * variant, with the id written as lower-case text and enums written as short strings. It also
 * checks that debug_string prints each variant as its name followed by its fields in order. The
 * printed form of an added connection must leave out the password and the SSH key file path,
 * passphrase and fingerprint.
 */
#include "actions/db_action.h"

#include <gtest/gtest.h>

namespace db_client {
namespace {

using namespace db_action;

// Parsed from upper-case text, and the dereference assumes the parse succeeds. kIdText is the
// lower-case form the constructors are expected to write.
const ProfileId kId = *ProfileId::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
constexpr const char* kIdText = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(DbActionConstructors, BuildTheirVariantWithLowerCaseIdText) {
  ConnectionProfile profile;
  profile.name = "Orders";
  profile.host = "db.example";
  profile.database = "orders";
  profile.user = "app";
  profile.password = "secret";
  profile.file_path = "";
  profile.id = kId;
  profile.port = 65535;
  profile.engine = Engine::Mysql;

  struct Case {
    DbAction built;
    DbAction expected;
  };
  // The expected AddConnection shows what the profile maps to. Fields come in declaration order,
  // and the default TLS mode is written as "prefer". The TLS and SSH fields are empty with
  // ssh_port 0, and there is no password member at all.
  const Case cases[] = {
      {add_connection_action(profile),
       AddConnection{kIdText, "Orders", "mysql", "db.example", 65535, "orders", "app", "",
                     "prefer", "", "", 0, "", ""}},
      {remove_connection_action(kId), RemoveConnection{kIdText}},
      {rename_connection_action(kId, "New"), RenameConnection{kIdText, "New"}},
      {save_query_action(kId, "q", "SELECT 1"), SaveQuery{kIdText, "q", "SELECT 1"}},
      {remove_query_action(kId), RemoveQuery{kIdText}},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(item.built, item.expected) << debug_string(item.built);
  }
  // The profile's password is "secret", so finding that word in the printed action would mean it
  // was carried.
  EXPECT_EQ(debug_string(add_connection_action(profile)).find("secret"), std::string::npos);

  // Each enum becomes the short string shown: Sqlite is written as sqlite, Postgres as postgres
  // and VerifyCertificate as verify. The CA file path is copied as it stands.
  profile.engine = Engine::Sqlite;
  EXPECT_EQ(std::get<AddConnection>(add_connection_action(profile)).engine, "sqlite");
  profile.engine = Engine::Postgres;
  EXPECT_EQ(std::get<AddConnection>(add_connection_action(profile)).engine, "postgres");
  profile.tls_mode = TlsMode::VerifyCertificate;
  profile.tls_ca_file = "/etc/ca.pem";
  const auto verify = std::get<AddConnection>(add_connection_action(profile));
  EXPECT_EQ(verify.tls_mode, "verify");
  EXPECT_EQ(verify.tls_ca_file, "/etc/ca.pem");

  // The tunnel's settings travel; its key file path and secret never do.
  profile.ssh = SshSettings{"bastion", 2222, "ops", SshAuth::KeyFile, "/home/me/.ssh/id_secret",
                            "passphrase-secret", "SHA256:x"};
  const auto tunnelled = std::get<AddConnection>(add_connection_action(profile));
  EXPECT_EQ(tunnelled.ssh_host, "bastion");
  EXPECT_EQ(tunnelled.ssh_port, 2222u);
  EXPECT_EQ(tunnelled.ssh_user, "ops");
  EXPECT_EQ(tunnelled.ssh_auth, "key_file");
  const std::string printed = debug_string(add_connection_action(profile));
  // One search covers all three: the key file path and the passphrase both contain "secret". The
  // fingerprint is checked by its SHA256 prefix.
  EXPECT_EQ(printed.find("secret"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("SHA256"), std::string::npos) << printed;
}

TEST(DbActionDebug, PrintsVariantAndFieldsByNameInOrder) {
  struct Case {
    DbAction action;
    const char* text;
  };
  const Case cases[] = {
      {AddConnection{"i", "n", "postgres", "h", 5432, "d", "u", "f", "", "", "", 0, "", ""},
       R"(AddConnection { id: "i", name: "n", engine: "postgres", host: "h", port: 5432, database: "d", user: "u", file_path: "f", tls_mode: "", tls_ca_file: "", ssh_host: "", ssh_port: 0, ssh_user: "", ssh_auth: "" })"},
      {RemoveConnection{"i"}, R"(RemoveConnection { id: "i" })"},
      {RenameConnection{"i", "say \"hi\"\n"},
       R"(RenameConnection { id: "i", name: "say \"hi\"\n" })"},
      {SaveQuery{"i", "n", "a\\b\t"}, R"(SaveQuery { id: "i", name: "n", sql: "a\\b\t" })"},
      {RemoveQuery{"\x01"}, R"(RemoveQuery { id: "\u{1}" })"},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(debug_string(item.action), item.text);
    // variant_name must give exactly the name that debug_string prints before the opening brace.
    EXPECT_TRUE(std::string(item.text).starts_with(std::string(variant_name(item.action)) + " {"))
        << variant_name(item.action);
  }
}

}  // namespace
}  // namespace db_client
