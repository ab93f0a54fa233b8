// The connection dialog's fields, actions and the profile it saves; its keyboard use, its
// accessibility node and its geometry in a real workspace.
#include <gtest/gtest.h>

#include <QTest>

#include "app/connection_dialog.h"
#include "app_harness.h"

namespace db_client {
namespace {

// port_from_text accepts digits with at most one leading plus, up to 65535. Anything else falls
// back to the engine's default: 5432 for Postgres, 3306 for MySQL, 0 for SQLite. That covers empty
// text, a lone sign, a minus, a leading space, letters and a value past 16 bits.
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
    // The text is printed in quotes so a failure shows leading spaces and empty input.
    EXPECT_EQ(port_from_text(entry.text, entry.engine), entry.port) << '"' << entry.text << '"';
  }
}

TEST(ConnectionDialogTest, OpenActionsAndSave) {
  ConnectionDialog dialog;
  // Each opening starts from the defaults: localhost, the Postgres port, a placeholder name, and
  // the keyboard on the name field.
  dialog.open_with_defaults();
  EXPECT_EQ(dialog.field_text(DialogField::Name), "New connection");
  EXPECT_EQ(dialog.field_text(DialogField::Host), "localhost");
  EXPECT_EQ(dialog.field_text(DialogField::Port), "5432");
  EXPECT_EQ(dialog.engine(), Engine::Postgres);
  EXPECT_EQ(dialog.focused_field(), DialogField::Name);

  // A field action carrying a value replaces that field's text and moves focus to it; the outcome
  // Nothing means the dialog stays open with nothing to save or cancel.
  EXPECT_EQ(dialog.perform_action("db.modal.field:port", std::string("6543")),
            DialogOutcome::Nothing);
  EXPECT_EQ(dialog.field_text(DialogField::Port), "6543");
  EXPECT_EQ(dialog.focused_field(), DialogField::Port);
  EXPECT_EQ(dialog.perform_action("db.modal.field:user", {}), DialogOutcome::Nothing);
  EXPECT_EQ(dialog.focused_field(), DialogField::User);
  EXPECT_EQ(dialog.field_text(DialogField::Port), "6543") << "focus alone changes no text";
  EXPECT_EQ(dialog.perform_action("db.modal.field:password", std::string("pw  ")),
            DialogOutcome::Nothing);
  // A field or engine name the dialog does not know yields no outcome at all, unlike Nothing,
  // which means the action was handled.
  EXPECT_EQ(dialog.perform_action("db.modal.field:nope", {}), std::nullopt);
  EXPECT_EQ(dialog.perform_action("db.modal.engine:oracle", {}), std::nullopt);
  EXPECT_EQ(dialog.perform_action("db.modal.engine:sqlite", {}), DialogOutcome::Nothing);
  EXPECT_EQ(dialog.engine(), Engine::Sqlite);
  EXPECT_EQ(dialog.field_text(DialogField::Host), "localhost") << "hidden fields keep their text";
  EXPECT_EQ(dialog.perform_action("db.modal.save", {}), DialogOutcome::Save);
  EXPECT_EQ(dialog.perform_action("db.modal.cancel", {}), DialogOutcome::Cancel);

  // Only the name is trimmed, and a blank name becomes Untitled; the port is still taken from its
  // text with SQLite chosen.
  dialog.set_field_text(DialogField::Name, "   ");
  ConnectionProfile profile = dialog.to_profile();
  EXPECT_EQ(profile.name, "Untitled");
  EXPECT_EQ(profile.engine, Engine::Sqlite);
  EXPECT_EQ(profile.port, 6543);
  EXPECT_EQ(profile.password, "pw  ") << "texts other than the name are kept as typed";
  EXPECT_EQ(profile.host, "localhost");

  dialog.set_field_text(DialogField::Name, "  Reports  ");
  EXPECT_EQ(dialog.to_profile().name, "Reports");
  // to_profile makes a fresh id on each call, so two calls on the same dialog give two different
  // profiles.
  EXPECT_NE(dialog.to_profile().id, profile.id) << "every save is a new profile";

  dialog.open_with_defaults();
  EXPECT_EQ(dialog.field_text(DialogField::Password), "") << "a cancelled entry is not kept";
}

// Sends a key through Qt to whatever holds Qt's focus (a field's line edit, else the window).
void key_click(testing::Harness& workspace, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  // Keys go to the focused line edit when there is one, as a real keyboard would, and pump lets
  // the app see the change.
  QWidget* target = QApplication::focusWidget();
  QTest::keyClick(target != nullptr ? target : &workspace.host(), key, modifiers);
  workspace.pump();
}

// The stop that has the keyboard: a field's name, or the control's.
std::string focused_stop(const ConnectionDialog& dialog) {
  // Fields are named by dialog_field_name; other stops index kControls by the control's enumerator
  // value, so the array has to follow that enum's order. No focus gives an empty string.
  if (const std::optional<DialogField> field = dialog.focused_field()) {
    return std::string(dialog_field_name(*field));
  }
  constexpr std::array<const char*, 9> kControls = {"engine",   "browse", "cancel",
                                                    "save",     "tls",    "remember",
                                                    "ssh",      "ssh-auth", "ssh-remember"};
  return dialog.focused_control() ? kControls[static_cast<std::size_t>(*dialog.focused_control())]
                                  : "";
}

TEST(ConnectionDialogTest, EveryControlIsReachedWithTabAlone) {
  auto workspace = testing::sample_workspace();
  // Control+N opens the connection dialog with the keyboard on its name field.
  QTest::keyClick(&workspace->host(), Qt::Key_N, Qt::ControlModifier);
  workspace->pump();
  const ConnectionDialog& dialog = workspace->app().dialog();
  ASSERT_TRUE(dialog.is_open());
  ASSERT_EQ(focused_stop(dialog), "name");

  // Twelve Tabs pass every Postgres stop and come back to name, so the cycle wraps.
  const std::vector<std::string> forward = {"host", "port",   "database", "user",
                                            "password", "remember", "tls", "ssh", "cancel",
                                            "save", "engine", "name"};
  for (const std::string& stop : forward) {
    key_click(*workspace, Qt::Key_Tab);
    EXPECT_EQ(focused_stop(dialog), stop);
    if (stop == "host") {
      // Typing right after Tab replaces localhost, which only works if reaching the field selected
      // its text.
      QTest::keyClicks(QApplication::focusWidget(), "127.0.0.1");
      workspace->pump();
      EXPECT_EQ(dialog.field_text(DialogField::Host), "127.0.0.1")
          << "a field reached by Tab has its text selected";
    }
  }
  key_click(*workspace, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused_stop(dialog), "engine") << "Shift+Tab goes back";
  // The TLS choice: the arrows step through its modes, and Verify certificate adds the CA
  // file as the next stop.
  for (int step = 0; step < 4; ++step) {
    // Four steps back from engine pass save, cancel and ssh to land on the TLS choice.
    key_click(*workspace, Qt::Key_Backtab, Qt::ShiftModifier);
  }
  ASSERT_EQ(focused_stop(dialog), "tls");
  // Prefer is the first TLS mode and Verify certificate the last, so Left wraps one way here and
  // Down wraps the other way below.
  key_click(*workspace, Qt::Key_Left);
  EXPECT_EQ(dialog.tls_mode(), TlsMode::VerifyCertificate) << "Left wraps from Prefer";
  EXPECT_TRUE(workspace->app().accessibility()->find("db.modal.tls:verify")->states.focused);
  // Only with Verify certificate does a CA file stop follow the TLS choice.
  key_click(*workspace, Qt::Key_Tab);
  EXPECT_EQ(focused_stop(dialog), "ca-file");
  QTest::keyClicks(QApplication::focusWidget(), "/etc/db/ca.pem");
  workspace->pump();
  EXPECT_EQ(dialog.to_profile().tls_ca_file, "/etc/db/ca.pem");
  // Back on the TLS stop, Down moves from Verify to Prefer, and the next Down moves to Require.
  key_click(*workspace, Qt::Key_Backtab, Qt::ShiftModifier);
  key_click(*workspace, Qt::Key_Down);
  EXPECT_EQ(dialog.tls_mode(), TlsMode::Prefer) << "Down wraps from Verify certificate";
  key_click(*workspace, Qt::Key_Down);
  EXPECT_EQ(dialog.to_profile().tls_mode, TlsMode::Require);
  // Leaving Verify drops the CA path from the profile even though it was typed.
  EXPECT_EQ(dialog.to_profile().tls_ca_file, "") << "the CA file belongs to Verify only";
  key_click(*workspace, Qt::Key_Tab);
  EXPECT_EQ(focused_stop(dialog), "ssh") << "no CA file stop without Verify";
  // From ssh, three Tabs pass cancel and save to reach the engine choice.
  key_click(*workspace, Qt::Key_Tab);
  key_click(*workspace, Qt::Key_Tab);
  key_click(*workspace, Qt::Key_Tab);
  ASSERT_EQ(focused_stop(dialog), "engine");
  // Left from Postgres chooses SQLite, whose card swaps host and port for a file path and a browse
  // button.
  key_click(*workspace, Qt::Key_Left);
  EXPECT_EQ(dialog.engine(), Engine::Sqlite) << "the arrow keys choose the engine";
  const std::optional<wexo_ui::AccessNode> node = workspace->app().accessibility();
  EXPECT_TRUE(node->find("db.modal.engine:sqlite")->states.focused);
  // SQLite's stops run engine, name, file path, browse, then cancel, where Enter closes the dialog
  // without saving.
  key_click(*workspace, Qt::Key_Tab);
  key_click(*workspace, Qt::Key_Tab);
  EXPECT_EQ(focused_stop(dialog), "file-path");
  key_click(*workspace, Qt::Key_Tab);
  EXPECT_EQ(focused_stop(dialog), "browse");
  key_click(*workspace, Qt::Key_Tab);
  key_click(*workspace, Qt::Key_Return);
  EXPECT_FALSE(dialog.is_open()) << "Enter on Cancel cancels";
  EXPECT_EQ(workspace->session().profiles.size(), 3u);
}

TEST(ConnectionDialogTest, TheSshSectionOpensByKeyboardAndDescribesTheTunnel) {
  auto workspace = testing::sample_workspace();
  QTest::keyClick(&workspace->host(), Qt::Key_N, Qt::ControlModifier);
  workspace->pump();
  const ConnectionDialog& dialog = workspace->app().dialog();
  // Eight Tabs from name pass host, port, database, user, password, remember and tls to reach the
  // SSH toggle.
  for (int step = 0; step < 8; ++step) {
    key_click(*workspace, Qt::Key_Tab);
  }
  ASSERT_EQ(focused_stop(dialog), "ssh");
  EXPECT_FALSE(dialog.ssh_expanded()) << "the section starts collapsed";
  EXPECT_FALSE(workspace->app().accessibility()->find("db.modal.ssh")->states.expanded);
  // Space opens the section, and its fields then follow the toggle in the Tab order.
  key_click(*workspace, Qt::Key_Space);
  ASSERT_TRUE(dialog.ssh_expanded());
  EXPECT_TRUE(dialog.is_open()) << "Space on the toggle opens the section, never saves";

  // Each field of the section, in Tab order, with what is typed into it.
  const std::vector<std::pair<std::string, std::string>> typed = {
      {"ssh-host", "127.0.0.1"}, {"ssh-port", "1"}, {"ssh-user", "ops"}};
  for (const auto& [stop, text] : typed) {
    key_click(*workspace, Qt::Key_Tab);
    ASSERT_EQ(focused_stop(dialog), stop);
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(text));
    workspace->pump();
  }
  key_click(*workspace, Qt::Key_Tab);
  ASSERT_EQ(focused_stop(dialog), "ssh-auth");
  // With only host, port and user typed, the login defaults to Agent and the key file and secret
  // stay empty.
  EXPECT_EQ(dialog.to_profile().ssh,
            (SshSettings{"127.0.0.1", 1, "ops", SshAuth::Agent, "", "", ""}));
  // Right steps the login from Agent to key file, which adds a key file field after the auth
  // choice.
  key_click(*workspace, Qt::Key_Right);
  EXPECT_EQ(dialog.ssh_auth(), SshAuth::KeyFile);
  key_click(*workspace, Qt::Key_Tab);
  ASSERT_EQ(focused_stop(dialog), "ssh-key-file");
  QTest::keyClicks(QApplication::focusWidget(), "/home/me/.ssh/id_ed25519");
  key_click(*workspace, Qt::Key_Tab);
  ASSERT_EQ(focused_stop(dialog), "ssh-secret");
  QTest::keyClicks(QApplication::focusWidget(), "phrase");
  workspace->pump();
  EXPECT_EQ(dialog.to_profile().ssh, (SshSettings{"127.0.0.1", 1, "ops", SshAuth::KeyFile,
                                                  "/home/me/.ssh/id_ed25519", "phrase", ""}));
  const std::optional<wexo_ui::AccessNode> node = workspace->app().accessibility();
  const wexo_ui::AccessNode* secret = node->find("db.modal.field:ssh-secret");
  ASSERT_NE(secret, nullptr);
  // The passphrase field is marked protected and carries no value in the tree, while the chosen
  // login shows as checked.
  EXPECT_TRUE(secret->states.protected_text);
  EXPECT_FALSE(secret->value.has_value()) << "a secret is never exposed";
  EXPECT_TRUE(node->find("db.modal.ssh-auth:key_file")->states.checked);
  // The secret's own "Remember on this computer": disabled without a keyring, as here.
  key_click(*workspace, Qt::Key_Tab);
  // The stop stays in the Tab order although it is disabled, so the keyboard passes through it on
  // the way to cancel.
  EXPECT_EQ(focused_stop(dialog), "ssh-remember");
  EXPECT_TRUE(workspace->app().accessibility()->find("db.modal.ssh-remember")->states.disabled);
  key_click(*workspace, Qt::Key_Tab);
  EXPECT_EQ(focused_stop(dialog), "cancel");

  // The password login has no key file; the agent neither key file nor secret.
  ASSERT_TRUE(workspace->app().perform_semantic_action("db.modal.ssh-auth:password", {}));
  EXPECT_EQ(workspace->app().accessibility()->find("db.modal.field:ssh-key-file"), nullptr);
  EXPECT_EQ(dialog.to_profile().ssh->key_file, "");
  EXPECT_EQ(dialog.to_profile().ssh->secret, "phrase");
  ASSERT_TRUE(workspace->app().perform_semantic_action("db.modal.ssh-auth:key_file", {}));

  // Saved: the key file path and the passphrase stay in this session's memory only.
  ASSERT_TRUE(workspace->app().perform_semantic_action("db.modal.save", {}));
  EXPECT_FALSE(dialog.is_open());
  const ConnectionProfile& saved = workspace->session().profiles.back();
  ASSERT_TRUE(saved.ssh);
  // The key file path and the passphrase are held in ssh_local under the saved profile's id.
  const SshLocal& local = workspace->session().ssh_local.at(saved.id);
  EXPECT_EQ(local.key_file, "/home/me/.ssh/id_ed25519");
  EXPECT_EQ(local.secret, "phrase");

  // Collapsing the section drops the tunnel; SQLite has none.
  QTest::keyClick(&workspace->host(), Qt::Key_N, Qt::ControlModifier);
  workspace->pump();
  EXPECT_FALSE(dialog.ssh_expanded()) << "every opening starts collapsed";
  // Setting an SSH field through its action opens the section by itself, and an open section is
  // what makes the profile carry SSH settings.
  ASSERT_TRUE(workspace->app().perform_semantic_action("db.modal.field:ssh-host",
                                                       wexo_ui::SemanticValue{std::string("b")}));
  EXPECT_TRUE(dialog.ssh_expanded()) << "a field of the section asked for opens it";
  EXPECT_TRUE(dialog.to_profile().ssh);
  // The toggle collapses the section and drops the tunnel; once reopened, the tunnel is dropped
  // again by choosing SQLite, whose card has no SSH toggle.
  ASSERT_TRUE(workspace->app().perform_semantic_action("db.modal.ssh", {}));
  EXPECT_FALSE(dialog.to_profile().ssh);
  ASSERT_TRUE(workspace->app().perform_semantic_action("db.modal.ssh", {}));
  ASSERT_TRUE(workspace->app().perform_semantic_action("db.modal.engine:sqlite", {}));
  EXPECT_FALSE(dialog.to_profile().ssh);
  EXPECT_EQ(workspace->app().accessibility()->find("db.modal.ssh"), nullptr);
}

TEST(ConnectionDialogTest, AnUnknownHostKeyIsAskedAboutOnACardThatDefaultsToCancel) {
  auto workspace = testing::sample_workspace();
  DbSession& session = workspace->session();
  const ProfileId id = session.active()->id;
  const UnknownHostKey key{"bastion", 22, "SHA256:fingerprint"};
  // Setting the question on the session and pumping puts the host key card up as the whole
  // accessible tree, with the fingerprint as its value.
  session.host_key_question = HostKeyQuestion{id, key};
  workspace->pump();
  std::optional<wexo_ui::AccessNode> node = workspace->app().accessibility();
  ASSERT_EQ(node->id, "db.ssh-host");
  EXPECT_EQ(node->value, "SHA256:fingerprint");
  EXPECT_TRUE(node->find(std::string(kHostKeyCancel))->states.focused);
  // While the card is up, other actions are refused and return false.
  EXPECT_FALSE(workspace->app().perform_semantic_action("db.query.run", {}))
      << "the card is modal";

  // Cancel holds the focus first, so Enter declines: the question goes away and no entry is made
  // for the profile.
  key_click(*workspace, Qt::Key_Return);
  EXPECT_FALSE(session.host_key_question) << "Enter on the default button cancels";
  EXPECT_EQ(session.ssh_local.count(id), 0u) << "nothing was trusted";

  session.host_key_question = HostKeyQuestion{id, key};
  workspace->pump();
  // Tab moves to Trust, and Enter there records the fingerprint in the profile's local SSH state.
  key_click(*workspace, Qt::Key_Tab);
  EXPECT_TRUE(workspace->app().accessibility()->find(std::string(kHostKeyTrust))->states.focused);
  key_click(*workspace, Qt::Key_Return);
  EXPECT_FALSE(session.host_key_question);
  EXPECT_EQ(session.ssh_local.at(id).trusted_fingerprint, "SHA256:fingerprint");
}

TEST(ConnectionDialogTest, AccessibilityNodeAndGeometry) {
  auto workspace = testing::sample_workspace();
  DbClientApp& app = workspace->app();
  app.open_connection_dialog();
  // Setting the password through its action also focuses it, which the focused state checked below
  // relies on.
  ASSERT_TRUE(app.perform_semantic_action("db.modal.field:password", std::string("s3cret")));
  workspace->pump();
  const std::optional<wexo_ui::AccessNode> node = app.accessibility();
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->role, wexo_ui::AccessRole::Dialog);
  EXPECT_EQ(node->label, "New database connection");
  std::vector<std::string> ids;
  for (const wexo_ui::AccessNode& child : node->children) {
    ids.push_back(child.id);
  }
  // The children follow the card's order; the two empty ids are unnamed children, and the second
  // of them is the TLS group checked just below.
  EXPECT_EQ(ids, (std::vector<std::string>{"", "db.modal.field:name", "db.modal.field:host",
                                           "db.modal.field:port", "db.modal.field:database",
                                           "db.modal.field:user", "db.modal.field:password",
                                           "db.modal.remember", "", "db.modal.ssh",
                                           "db.modal.cancel", "db.modal.save"}));
  EXPECT_EQ(node->children[8].label, "TLS mode");
  EXPECT_TRUE(node->find("db.modal.tls:prefer")->states.checked) << "Prefer is the default";
  ASSERT_TRUE(app.perform_semantic_action("db.modal.tls:verify", {}));
  ASSERT_TRUE(app.perform_semantic_action("db.modal.field:ca-file", std::string("/ca.pem")));
  workspace->pump();
  const std::optional<wexo_ui::AccessNode> verify = app.accessibility();
  // With Verify chosen, the CA file field takes index 9, right after the TLS group, and shows its
  // text as its value.
  EXPECT_EQ(verify->children[9].id, "db.modal.field:ca-file");
  EXPECT_EQ(verify->children[9].value, "/ca.pem");
  EXPECT_TRUE(verify->find("db.modal.tls:verify")->states.checked);
  // node is the snapshot taken before Verify, so it still holds the password field's earlier
  // state.
  const wexo_ui::AccessNode* password = node->find("db.modal.field:password");
  ASSERT_NE(password, nullptr);
  EXPECT_TRUE(password->states.protected_text);
  EXPECT_FALSE(password->value.has_value()) << "the password never reaches the tree";
  EXPECT_TRUE(password->states.focused);
  EXPECT_EQ(node->find("db.modal.field:host")->value, "localhost");

  // A 460-wide card centred in the 1280-wide window; inputs 24 in from its sides, the host
  // 280.16 wide with the port 12 to its right.
  const ConnectionDialog& dialog = app.dialog();
  // With these numbers the card starts at x 410: the name input spans 434 to 846, the host ends at
  // 714.16 and the port starts at 726.16.
  const double card_x0 = (1280.0 - 460.0) / 2;
  const wexo_ui::Rect name = dialog.input(DialogField::Name).rect();
  const wexo_ui::Rect host = dialog.input(DialogField::Host).rect();
  const wexo_ui::Rect port = dialog.input(DialogField::Port).rect();
  EXPECT_DOUBLE_EQ(name.x0, card_x0 + 24);
  EXPECT_DOUBLE_EQ(name.x1, card_x0 + 436);
  EXPECT_DOUBLE_EQ(name.height(), 28.0);
  EXPECT_DOUBLE_EQ(host.x1, card_x0 + 24 + 280.16);
  EXPECT_DOUBLE_EQ(port.x0, host.x1 + 12);
  // Rows are 56 apart, and the port shares the host's row.
  EXPECT_DOUBLE_EQ(host.y0 - name.y0, 56.0) << "one row below";
  EXPECT_DOUBLE_EQ(port.y0, host.y0);
  // "Remember on this computer" sits under User | Password, then the TLS row, the CA file
  // one row further.
  const wexo_ui::Rect password_input = dialog.input(DialogField::Password).rect();
  const wexo_ui::Rect ca_file = dialog.input(DialogField::CaFile).rect();
  const wexo_ui::Rect remember = *node->find("db.modal.remember")->bounds;
  // The remember checkbox lies wholly between the password input and a point one row above the CA
  // file, which leaves room for the TLS row.
  EXPECT_GT(remember.y0, password_input.y1);
  EXPECT_DOUBLE_EQ(remember.x0, card_x0 + 24);
  EXPECT_LT(remember.y1, ca_file.y0 - 56.0);
  // From password to CA file is two rows of 56 plus 26 for the remember line.
  EXPECT_DOUBLE_EQ(ca_file.y0 - password_input.y0, 2 * 56.0 + 26.0);
  EXPECT_DOUBLE_EQ(ca_file.x1, card_x0 + 436);
}

}  // namespace
}  // namespace db_client
