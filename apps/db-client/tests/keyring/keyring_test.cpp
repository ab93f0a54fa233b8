// Remembered passwords through the program's own start-up, against a real Secret Service
// (gnome-keyring-daemon in a D-Bus session of the test's own: with_keyring.sh) and the real
// PostgreSQL test server (DBC_PG_*): remembered, then a restart on the same workspace folder
// connects without typing; unticking and removing delete the secret; the password never
// reaches the workspace folder. The "NoKeyring" cases run without any session bus.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/startup.h"
#include "app/system_keyring.h"
#include "framework/actions/registry.h"
#include "framework/crdt/store.h"
#include "framework/ui/host.h"
#include "framework/ui/persist.h"
#include "framework/ui/tests/test_application.h"
#include "framework/ui/theme.h"
#include "test_sshd.h"

namespace db_client {
namespace {

using Clock = std::chrono::steady_clock;

// How long a wait for the keyring or the server may take before the test reports it as
// never having happened (a bound against hanging, not a speed check).
constexpr auto kPatience = std::chrono::seconds(30);

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The PostgreSQL test server scripts/test starts; a run without it fails, never skips.
struct PgServer {
  std::string host = environment("DBC_PG_HOST");
  std::string port = environment("DBC_PG_PORT");
  std::string user = environment("DBC_PG_USER");
  std::string password = environment("DBC_PG_PASSWORD");
  std::string database = environment("DBC_PG_DATABASE");
  bool given() const { return !host.empty() && !port.empty() && !password.empty(); }
};

// A workspace folder and an installation state folder of the test's own.
class Folders {
 public:
  Folders()
      : root_(std::filesystem::temp_directory_path() /
              ("dbc-keyring-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(root_);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  }
  ~Folders() {
    ::unsetenv("XDG_STATE_HOME");
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path workspace() const { return root_ / "workspace"; }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

const wexo_ui::AccessNode* child_with_id(const wexo_ui::AccessNode& node, std::string_view id) {
  for (const wexo_ui::AccessNode& child : node.children) {
    if (child.id == id) {
      return &child;
    }
  }
  return nullptr;
}

// One run of the program's plain start on `folder`: the launch factory's workspace, hosted
// in a window, its shared document persisted in the folder. Destroying it quits.
class ProgramRun {
 public:
  explicit ProgramRun(const std::filesystem::path& folder) {
    static_cast<void>(wexo_ui::testing::test_application());
    auto opened = wexo_ui::persist::open({"so.wexo.db-client", folder});
    EXPECT_TRUE(opened.has_value()) << opened.error();
    store_ = std::make_unique<crdt::Workspace>(std::move(*opened));
    wexo_ui::LaunchArgs args;
    args.workspace = folder;
    auto app = build_workspace(args, &FixtureEnvironment::from_process);
    host_ = std::make_unique<wexo_ui::HostWidget>(std::move(app), wexo_ui::Theme::light());
    this->app().attach_framework(&store_->document(), registry_);
    host_->attach_workspace(store_.get());
    host_->attach_actions(&registry_, &store_->document());
    host_->resize(1280, 800);
    host_->show();
  }
  ~ProgramRun() {
    host_->attach_workspace(nullptr);
    host_->attach_actions(nullptr, nullptr);
    host_.reset();
    EXPECT_TRUE(store_->close().has_value());
  }

  DbClientApp& app() { return static_cast<DbClientApp&>(host_->root()); }
  DbSession& session() { return app().session(); }

  // Runs frames until `condition` holds; false when it never did.
  [[nodiscard]] bool wait_until(const std::function<bool()>& condition) {
    const Clock::time_point give_up = Clock::now() + kPatience;
    while (Clock::now() < give_up) {
      host_->request_frame();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      if (condition()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void run_frames(int count) {
    for (int frame = 0; frame < count; ++frame) {
      host_->request_frame();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  }

  bool act(std::string_view id, const wexo_ui::SemanticValue& value = {}) {
    return host_->perform_semantic_action(id, value);
  }

  // Adds a PostgreSQL profile for `server` through the connection dialog (the one open, or a
  // new one), the password typed as `password`, "Remember on this computer" ticked when
  // `remember`.
  void add_profile(const PgServer& server, const std::string& name, const std::string& password,
                   bool remember) {
    if (!app().dialog().is_open()) {
      ASSERT_TRUE(act("db.new-connection"));
    }
    ASSERT_TRUE(act("db.modal.engine:postgres"));
    ASSERT_TRUE(act("db.modal.field:name", name));
    ASSERT_TRUE(act("db.modal.field:host", server.host));
    ASSERT_TRUE(act("db.modal.field:port", server.port));
    ASSERT_TRUE(act("db.modal.field:database", server.database));
    ASSERT_TRUE(act("db.modal.field:user", server.user));
    ASSERT_TRUE(act("db.modal.field:password", password));
    if (remember) {
      // The box can be ticked once the keyring has answered.
      ASSERT_TRUE(wait_until([this] {
        const std::optional<wexo_ui::AccessNode> tree = app().accessibility();
        const wexo_ui::AccessNode* box = tree ? child_with_id(*tree, "db.modal.remember") : nullptr;
        return box != nullptr && !box->states.disabled;
      })) << app().keyring().availability().reason;
      ASSERT_TRUE(act("db.modal.remember"));
    }
    ASSERT_TRUE(act("db.modal.save"));
  }

  bool connected_to(const std::string& name) {
    const ConnectionProfile* active = session().active();
    return session().connected && active != nullptr && active->name == name;
  }

  // The index of the profile called `name`.
  std::size_t index_of(const std::string& name) {
    for (std::size_t index = 0; index < session().profiles.size(); ++index) {
      if (session().profiles[index].name == name) {
        return index;
      }
    }
    ADD_FAILURE() << "no profile " << name;
    return 0;
  }

  // Waits until every keyring request has answered (stores and erasures included).
  [[nodiscard]] bool keyring_settled() {
    return wait_until([this] { return !app().keyring().waiting(); });
  }

 private:
  wexo_actions::ActionRegistry registry_;
  std::unique_ptr<crdt::Workspace> store_;
  std::unique_ptr<wexo_ui::HostWidget> host_;
};

wexo_ui::InputEvent press(wexo_ui::NamedKey key) {
  return wexo_ui::KeyPress{wexo_ui::Key::named(key), "", {}, false};
}

// What the system keyring holds for `profile`, asked afresh (none: nothing; an error
// fails the test).
std::optional<std::string> keyring_entry(const ProfileId& profile,
                                         SecretKind kind = SecretKind::Password) {
  SystemKeyring keyring("so.wexo.db-client");
  keyring.read(profile, kind);
  const Clock::time_point give_up = Clock::now() + kPatience;
  while (Clock::now() < give_up) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (KeyringRead& read : keyring.take_reads()) {
      EXPECT_TRUE(read.password.has_value()) << read.password.error();
      return read.password.value_or(std::nullopt);
    }
  }
  ADD_FAILURE() << "the keyring never answered";
  return std::nullopt;
}

// Every file under `folder` that holds the bytes of `secret`.
std::vector<std::filesystem::path> files_holding(const std::filesystem::path& folder,
                                                 const std::string& secret) {
  std::vector<std::filesystem::path> found;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) {
      continue;
    }
    std::ifstream in(item.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.find(secret) != std::string::npos) {
      found.push_back(item.path());
    }
  }
  return found;
}

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.given()) << "DBC_PG_* is not set: run through scripts/test, which "
                                    "starts the PostgreSQL test server";
  }
  PgServer server_;
  Folders folders_;
};

TEST_F(KeyringTest, ARememberedPasswordConnectsAfterARestartWithoutTyping) {
  ProfileId id;
  {
    ProgramRun first(folders_.workspace());
    first.add_profile(server_, "Reports", server_.password, true);
    ASSERT_TRUE(first.wait_until([&] { return first.connected_to("Reports"); }));
    id = first.session().active()->id;
    ASSERT_TRUE(first.keyring_settled());
  }
  EXPECT_EQ(keyring_entry(id), server_.password);
  // Not a byte of it in the shared folder, nor in the installation's own state.
  EXPECT_TRUE(files_holding(folders_.root(), server_.password).empty());

  ProgramRun again(folders_.workspace());
  ASSERT_TRUE(again.wait_until([&] { return again.connected_to("Reports"); }))
      << status_text(again.session().status);
  EXPECT_FALSE(again.app().password_prompt().is_open());
  EXPECT_EQ(again.session().active()->id, id);
}

TEST_F(KeyringTest, APasswordNotRememberedIsAskedOnceAtStartAndNeverKept) {
  {
    ProgramRun first(folders_.workspace());
    first.add_profile(server_, "Ledger", server_.password, false);
    ASSERT_TRUE(first.wait_until([&] { return first.connected_to("Ledger"); }));
  }
  ProgramRun again(folders_.workspace());
  ASSERT_TRUE(again.wait_until([&] { return again.app().password_prompt().is_open(); }));
  EXPECT_FALSE(again.session().connected);
  const ProfileId id = *again.app().password_prompt().profile();
  EXPECT_EQ(again.session().active()->id, id);
  // Escape cancels: nothing connects and nothing asks again by itself.
  again.app().handle_event(press(wexo_ui::NamedKey::Escape));
  again.run_frames(5);
  EXPECT_FALSE(again.app().password_prompt().is_open());
  EXPECT_FALSE(again.session().connected);
  // Asked again when the user connects; typed, Enter connects.
  ASSERT_TRUE(again.act("db.connection:" + id.to_string()));
  ASSERT_TRUE(again.wait_until([&] { return again.app().password_prompt().is_open(); }));
  ASSERT_TRUE(again.act("db.password.field", server_.password));
  again.app().handle_event(press(wexo_ui::NamedKey::Enter));
  ASSERT_TRUE(again.wait_until([&] { return again.connected_to("Ledger"); }))
      << status_text(again.session().status);
  ASSERT_TRUE(again.keyring_settled());
  EXPECT_EQ(keyring_entry(id), std::nullopt);
  EXPECT_TRUE(files_holding(folders_.root(), server_.password).empty());
}

TEST_F(KeyringTest, UntickingOrRemovingTheProfileDeletesTheSecret) {
  ProgramRun run(folders_.workspace());
  // Remembered wrong: the failed connect asks again, with the box still ticked.
  run.add_profile(server_, "Stale", "not-the-password", true);
  ASSERT_TRUE(run.wait_until([&] {
    return std::holds_alternative<StatusError>(run.session().status);
  }));
  const ProfileId stale = run.session().active()->id;
  ASSERT_TRUE(run.keyring_settled());
  ASSERT_EQ(keyring_entry(stale), "not-the-password");
  ASSERT_TRUE(run.act("db.connection:" + stale.to_string()));
  ASSERT_TRUE(run.wait_until([&] { return run.app().password_prompt().is_open(); }));
  EXPECT_TRUE(run.app().password_prompt().remembers_password());
  ASSERT_TRUE(run.act("db.password.remember"));
  ASSERT_TRUE(run.act("db.password.field", server_.password));
  ASSERT_TRUE(run.act("db.password.connect"));
  ASSERT_TRUE(run.wait_until([&] { return run.connected_to("Stale"); }));
  ASSERT_TRUE(run.keyring_settled());
  EXPECT_EQ(keyring_entry(stale), std::nullopt) << "unticked";

  run.add_profile(server_, "Doomed", server_.password, true);
  ASSERT_TRUE(run.wait_until([&] { return run.connected_to("Doomed"); }));
  const ProfileId doomed = run.session().active()->id;
  ASSERT_TRUE(run.keyring_settled());
  ASSERT_EQ(keyring_entry(doomed), server_.password);
  ASSERT_TRUE(run.act("db.connection.remove:" + doomed.to_string()));
  ASSERT_TRUE(run.wait_until([&] {
    return run.session().profiles.size() == 2 && !run.app().keyring().waiting();
  }));
  EXPECT_EQ(keyring_entry(doomed), std::nullopt) << "removed";
}

// A tunnel through a real sshd with an encrypted key: the key's passphrase remembered in the
// keyring under an entry of its own, the key file's path in the installation's state (never
// the shared folder); a restart connects through the tunnel without typing anything; removing
// the profile deletes both secrets and the path.
TEST_F(KeyringTest, ARememberedSshPassphraseAndKeyFileConnectThroughTheTunnelAfterARestart) {
  DBC_START_TEST_SSHD(sshd);
  sshd.know_host();
  const std::string key_file = sshd.key_path("encrypted_key");
  ProfileId id;
  {
    ProgramRun first(folders_.workspace());
    ASSERT_TRUE(first.act("db.new-connection"));
    ASSERT_TRUE(first.act("db.modal.ssh"));
    ASSERT_TRUE(first.act("db.modal.ssh-auth:key_file"));
    ASSERT_TRUE(first.act("db.modal.field:ssh-host", std::string("127.0.0.1")));
    ASSERT_TRUE(first.act("db.modal.field:ssh-port", std::to_string(sshd.port())));
    ASSERT_TRUE(first.act("db.modal.field:ssh-user", sshd.key_file_settings().user));
    ASSERT_TRUE(first.act("db.modal.field:ssh-key-file", key_file));
    ASSERT_TRUE(first.act("db.modal.field:ssh-secret", std::string(sshd.kKeyPassphrase)));
    ASSERT_TRUE(first.wait_until([&first] {
      const std::optional<wexo_ui::AccessNode> tree = first.app().accessibility();
      const wexo_ui::AccessNode* box = tree ? tree->find("db.modal.ssh-remember") : nullptr;
      return box != nullptr && !box->states.disabled;
    }));
    ASSERT_TRUE(first.act("db.modal.ssh-remember"));
    first.add_profile(server_, "Behind the bastion", server_.password, true);
    ASSERT_TRUE(first.wait_until([&] { return first.connected_to("Behind the bastion"); }))
        << status_text(first.session().status);
    id = first.session().active()->id;
    ASSERT_TRUE(first.keyring_settled());
  }
  EXPECT_EQ(keyring_entry(id, SecretKind::SshSecret), sshd.kKeyPassphrase);
  EXPECT_EQ(keyring_entry(id, SecretKind::Password), server_.password);
  EXPECT_TRUE(files_holding(folders_.root(), sshd.kKeyPassphrase).empty());
  EXPECT_TRUE(files_holding(folders_.workspace(), key_file).empty()) << "a path of this machine";
  EXPECT_FALSE(files_holding(folders_.root() / "state", key_file).empty());

  ProgramRun again(folders_.workspace());
  ASSERT_TRUE(again.wait_until([&] { return again.connected_to("Behind the bastion"); }))
      << status_text(again.session().status);
  EXPECT_FALSE(again.app().password_prompt().is_open());
  ASSERT_TRUE(again.session().active()->ssh.has_value()) << "it came through the tunnel";

  ASSERT_TRUE(again.act("db.connection.remove:" + id.to_string()));
  ASSERT_TRUE(again.wait_until([&] {
    return again.session().profiles.size() == 1 && !again.app().keyring().waiting();
  }));
  EXPECT_EQ(keyring_entry(id, SecretKind::SshSecret), std::nullopt);
  EXPECT_EQ(keyring_entry(id, SecretKind::Password), std::nullopt);
  EXPECT_TRUE(files_holding(folders_.root(), key_file).empty());
}

// Without a session bus there is no keyring: the box is disabled and says why, and a
// server's password is still asked for (and kept for the session only).
TEST(NoKeyringTest, TheCheckboxIsDisabledWithTheReason) {
  Folders folders;
  ProgramRun run(folders.workspace());
  ASSERT_TRUE(run.wait_until([&] {
    return run.app().keyring().availability().state == KeyringState::Unavailable;
  }));
  const std::string reason = run.app().keyring().availability().reason;
  EXPECT_FALSE(reason.empty());
  ASSERT_TRUE(run.act("db.new-connection"));
  ASSERT_TRUE(run.wait_until([] { return true; }));
  const std::optional<wexo_ui::AccessNode> tree = run.app().accessibility();
  ASSERT_TRUE(tree.has_value());
  const wexo_ui::AccessNode* box = child_with_id(*tree, "db.modal.remember");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->states.disabled);
  EXPECT_FALSE(box->states.checked);
  EXPECT_EQ(box->description, reason);
  // Its tooltip says the same; ticking it does nothing.
  ASSERT_TRUE(box->bounds.has_value());
  EXPECT_EQ(run.app().tooltip_at({box->bounds->x0 + 2, box->bounds->y0 + 2}), reason);
  ASSERT_TRUE(run.act("db.modal.remember"));
  EXPECT_FALSE(run.app().dialog().remembers_password());
}

}  // namespace
}  // namespace db_client
