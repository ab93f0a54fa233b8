// The connection dialog's fields, actions and the profile it saves.
#include <gtest/gtest.h>

#include "app/connection_dialog.h"

namespace db_client {
namespace {

TEST(ConnectionDialogTest, PortRule) {
  struct Case {
    const char* text;
    Engine engine;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"5433", Engine::Postgres, 5433}, {"+5433", Engine::Mysql, 5433},
      {"", Engine::Postgres, 5432},     {"-5", Engine::Postgres, 5432},
      {"65535", Engine::Mysql, 65535},  {"65536", Engine::Mysql, 3306},
      {"12ab", Engine::Sqlite, 0},      {"+", Engine::Mysql, 3306},
      {"++5", Engine::Postgres, 5432},  {" 5433", Engine::Postgres, 5432},
  };
  for (const Case& entry : cases) {
    EXPECT_EQ(port_from_text(entry.text, entry.engine), entry.port) << '"' << entry.text << '"';
  }
}

TEST(ConnectionDialogTest, OpenActionsAndSave) {
  ConnectionDialog dialog;
  dialog.open_with_defaults();
  EXPECT_EQ(dialog.field_text(DialogField::Name), "New connection");
  EXPECT_EQ(dialog.field_text(DialogField::Host), "localhost");
  EXPECT_EQ(dialog.field_text(DialogField::Port), "5432");
  EXPECT_EQ(dialog.engine(), Engine::Postgres);
  EXPECT_EQ(dialog.focused_field(), DialogField::Name);

  EXPECT_EQ(dialog.perform_action("db.modal.field:port", std::string("6543")),
            DialogOutcome::Nothing);
  EXPECT_EQ(dialog.field_text(DialogField::Port), "6543");
  EXPECT_EQ(dialog.focused_field(), DialogField::Port);
  EXPECT_EQ(dialog.perform_action("db.modal.field:user", {}), DialogOutcome::Nothing);
  EXPECT_EQ(dialog.focused_field(), DialogField::User);
  EXPECT_EQ(dialog.field_text(DialogField::Port), "6543") << "focus alone changes no text";
  EXPECT_EQ(dialog.perform_action("db.modal.field:password", std::string("pw  ")),
            DialogOutcome::Nothing);
  EXPECT_EQ(dialog.perform_action("db.modal.field:nope", {}), std::nullopt);
  EXPECT_EQ(dialog.perform_action("db.modal.engine:oracle", {}), std::nullopt);
  EXPECT_EQ(dialog.perform_action("db.modal.engine:sqlite", {}), DialogOutcome::Nothing);
  EXPECT_EQ(dialog.engine(), Engine::Sqlite);
  EXPECT_EQ(dialog.field_text(DialogField::Host), "localhost") << "hidden fields keep their text";
  EXPECT_EQ(dialog.perform_action("db.modal.save", {}), DialogOutcome::Save);
  EXPECT_EQ(dialog.perform_action("db.modal.cancel", {}), DialogOutcome::Cancel);

  dialog.set_field_text(DialogField::Name, "   ");
  ConnectionProfile profile = dialog.to_profile();
  EXPECT_EQ(profile.name, "Untitled");
  EXPECT_EQ(profile.engine, Engine::Sqlite);
  EXPECT_EQ(profile.port, 6543);
  EXPECT_EQ(profile.password, "pw  ") << "texts other than the name are kept as typed";
  EXPECT_EQ(profile.host, "localhost");

  dialog.set_field_text(DialogField::Name, "  Reports  ");
  EXPECT_EQ(dialog.to_profile().name, "Reports");
  EXPECT_NE(dialog.to_profile().id, profile.id) << "every save is a new profile";

  dialog.open_with_defaults();
  EXPECT_EQ(dialog.field_text(DialogField::Password), "") << "a cancelled entry is not kept";
}

}  // namespace
}  // namespace db_client
