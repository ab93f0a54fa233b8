// The password prompt of a workspace without a keyring (the demonstration's): a server profile
// with no password in memory asks for it; the card is modal, keyboard-usable and never shows
// the password anywhere.
#include <gtest/gtest.h>

#include "app_harness.h"

namespace db_client {
namespace {

using testing::Harness;
using wexo_ui::NamedKey;

constexpr const char* kSecret = "zq-prompt-secret";

// The prompt's focused stop, read from its accessibility node.
std::string focused_stop(const DbClientApp& app) {
  const std::optional<wexo_ui::AccessNode> card = app.accessibility();
  for (const wexo_ui::AccessNode& child : card->children) {
    if (child.states.focused) {
      return child.id;
    }
  }
  return {};
}

bool tree_mentions(const wexo_ui::AccessNode& node, std::string_view text) {
  for (const std::optional<std::string>& part : {node.label, node.description, node.value}) {
    if (part && part->find(text) != std::string::npos) {
      return true;
    }
  }
  for (const wexo_ui::AccessNode& child : node.children) {
    if (tree_mentions(child, text)) {
      return true;
    }
  }
  return false;
}

TEST(PasswordPromptTest, AServerWithoutAPasswordAsksForItFromTheKeyboard) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  ConnectionProfile server = new_profile("Billing", Engine::Postgres);
  server.host = "127.0.0.1";
  server.port = 9;  // nothing listens: the connect that follows fails at once
  app.save_connection(server);
  workspace->pump();
  ASSERT_TRUE(app.perform_semantic_action("db.connection:" + server.id.to_string(), {}));
  workspace->pump();
  ASSERT_TRUE(app.password_prompt().is_open());
  EXPECT_FALSE(workspace->session().connected) << "the sample's connection was left";
  EXPECT_EQ(app.accessibility()->id, "db.password") << "modal: only the card is offered";
  EXPECT_FALSE(app.perform_semantic_action("db.new-connection", {}));

  // Tab walks the field, the (disabled) box, Cancel and Connect, and wraps.
  EXPECT_EQ(focused_stop(app), "db.password.field");
  for (const char* stop : {"db.password.remember", "db.password.cancel", "db.password.connect",
                           "db.password.field"}) {
    app.handle_event(testing::key(NamedKey::Tab));
    EXPECT_EQ(focused_stop(app), stop);
  }
  EXPECT_TRUE(app.accessibility()->find("db.password.remember")->states.disabled);
  app.handle_event(testing::key(NamedKey::Tab));
  app.handle_event(wexo_ui::KeyPress{wexo_ui::Key::character_key(U' '), " ", {}, false});
  EXPECT_FALSE(app.password_prompt().remembers_password()) << "no keyring: it cannot be ticked";

  // Escape cancels: nothing connects, the password typed is gone.
  ASSERT_TRUE(app.perform_semantic_action("db.password.field", std::string(kSecret)));
  app.handle_event(testing::key(NamedKey::Escape));
  workspace->pump();
  EXPECT_FALSE(app.password_prompt().is_open());
  EXPECT_FALSE(workspace->session().remembered_passwords.contains(server.id));

  // Asked again; Enter connects with it, and it shows nowhere.
  ASSERT_TRUE(app.perform_semantic_action("db.connection:" + server.id.to_string(), {}));
  ASSERT_TRUE(app.password_prompt().is_open());
  ASSERT_TRUE(app.perform_semantic_action("db.password.field", std::string(kSecret)));
  EXPECT_EQ(app.password_prompt().input().text(), kSecret);
  EXPECT_FALSE(tree_mentions(*app.accessibility(), kSecret));
  app.handle_event(testing::key(NamedKey::Enter));
  EXPECT_FALSE(app.password_prompt().is_open());
  EXPECT_EQ(app.password_prompt().input().text(), "") << "the card keeps no copy";
  EXPECT_EQ(workspace->session().remembered_passwords.at(server.id), kSecret);
  workspace->pump();
  EXPECT_TRUE(std::holds_alternative<StatusError>(workspace->session().status));
  EXPECT_EQ(app.status_line_text().find(kSecret), std::string::npos);
  EXPECT_FALSE(app.password_prompt().is_open()) << "a password typed this run is not asked again";
  ASSERT_TRUE(app.perform_semantic_action("db.connection:" + server.id.to_string(), {}));
  EXPECT_FALSE(app.password_prompt().is_open());
}

}  // namespace
}  // namespace db_client
