// A Database Client for tests and benchmarks of live sharing: the real program (its start-up
// record, launcher, host, workspace folder and DbClientApp) plus a command reader on stdin,
// so a test can run several clients as separate processes on one workspace folder and act
// in each as a person would: the connection dialog through its semantic actions, the
// editor through key events delivered to the real QsciScintilla, collaborative actions
// through the framework's typed dispatch of the payloads the command search would invoke.
//
// Protocol: one command per line, fields separated by tabs; one answer line per command,
// "ok" or "error" followed by tab-separated fields. Texts in fields escape backslash, tab and
// newline as \\, \t, \n.
//
//   add NAME PASSWORD          new PostgreSQL connection through the dialog
//   add-sqlite NAME FILE       new SQLite connection through the dialog
//   profiles                   ok ID=NAME ... as the workspace lists them
//   active                     ok NAME connected|not-connected STATUS-LINE-TEXT, for the
//                              active profile (NAME empty when none is)
//   rename ID NAME             the connection's "rename" action
//   save-query NAME SQL        a new saved query (ok ID)
//   remove-query ID            the saved query's "remove" action
//   queries                    ok ID=NAME ... as the command search publishes them
//   type POSITION TEXT         caret to code point POSITION, then the keys of TEXT
//   backspace POSITION         caret to POSITION, then Backspace
//   text                       ok EDITOR-TEXT DOCUMENT-TEXT
//   caret                      ok POSITION (code points)
//   heads                      ok HASH,HASH,...
//   status                     ok STATUS-PILL-TEXT STATUS-LINE-TEXT
//   edits COUNT SEED           COUNT random insertions and deletions, the event loop running
//                              between them; ok when done
//   tokens COUNT FIRST SEED [ZERO]
//                              COUNT words typed at random places between words, each of its
//                              own: numbers FIRST, FIRST + 1, ... as 4 letters (base 26, code
//                              point ZERO for 0, "a" when not given, most significant first),
//                              the event loop running between them; ok when done (the text
//                              must hold whole words of 4 code points only)
//   actor                      ok WRITER-ID (hex) the client writes its changes under
//   await-length LENGTH        ok STEADY-NS once the document's text has LENGTH code points
//                              (looked at every millisecond)
//   quit                       ok, then the window closes and the workspace is closed
//
// After a command that edits, the answer comes once a frame has run, so the edit is
// committed and written to the workspace folder; "type" answers with the steady-clock
// instant of that moment (ok STEADY-NS).
#include <Qsci/qsciscintilla.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "actions/action_resources.h"
#include "actions/db_action.h"
#include "actions/payload.h"
#include "app/db_client_app.h"
#include "app/startup.h"
#include "doc/editor_text.h"
#include "framework/actions/dispatch.h"
#include "framework/ui/host.h"
#include "sync/sync_protocol.h"

namespace {

using db_client::DbClientApp;

using sync_protocol::escape;
using sync_protocol::split_fields;

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class Driver {
 public:
  Driver(wexo_ui::HostWidget& host, DbClientApp& app, crdt::Document& document,
         wexo_actions::ActionRegistry& registry)
      : host_(host), app_(app), document_(document), action_host_(registry), stdin_(0, QSocketNotifier::Read) {
    ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
    QObject::connect(&stdin_, &QSocketNotifier::activated, [this] { read_input(); });
  }

 private:
  using Reply = std::function<void(const std::string&)>;

  void read_input() {
    char buffer[4096];
    while (true) {
      const ssize_t got = ::read(0, buffer, sizeof buffer);
      if (got > 0) {
        pending_.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got == 0) {
        stdin_.setEnabled(false);
        QApplication::quit();  // the test went away
      }
      break;
    }
    for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      queue_.push_back(pending_.substr(0, end));
      pending_.erase(0, end + 1);
    }
    run_next();
  }

  // One command at a time: an edit's answer waits for its frame, and commands behind it
  // wait too.
  void run_next() {
    if (busy_ || queue_.empty()) {
      return;
    }
    busy_ = true;
    const std::vector<std::string> fields = split_fields(queue_.front());
    queue_.pop_front();
    run(fields, [this](const std::string& answer) {
      std::fputs((answer + "\n").c_str(), stdout);
      std::fflush(stdout);
      busy_ = false;
      QTimer::singleShot(0, [this] { run_next(); });
    });
  }

  QsciScintilla* editor_widget() { return host_.findChild<QsciScintilla*>(); }

  // Calls `then` once a frame has run after this moment (the edit is then committed and
  // written by the host).
  void after_frame(std::function<void()> then) {
    const std::uint64_t frame = host_.frame_count();
    host_.request_frame();
    wait_for_frame(frame, std::move(then));
  }
  void wait_for_frame(std::uint64_t frame, std::function<void()> then) {
    if (host_.frame_count() > frame) {
      then();
      return;
    }
    QTimer::singleShot(0, [this, frame, then = std::move(then)]() mutable {
      wait_for_frame(frame, std::move(then));
    });
  }

  bool move_caret(std::size_t position) {
    QsciScintilla* editor = editor_widget();
    if (editor == nullptr) {
      return false;
    }
    editor->setFocus();
    const long byte = editor->SendScintilla(QsciScintilla::SCI_POSITIONRELATIVE, 0UL,
                                            static_cast<long>(position));
    if (position > 0 && byte == 0) {
      return false;
    }
    editor->SendScintilla(QsciScintilla::SCI_GOTOPOS, static_cast<unsigned long>(byte));
    return true;
  }

  void press(int key, const QString& text) {
    QsciScintilla* editor = editor_widget();
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(editor, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(editor, &up);
  }

  void type_text(std::string_view text) {
    for (const QChar letter : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))) {
      const int key = letter == QChar(u'\n') ? static_cast<int>(Qt::Key_Return) : static_cast<int>(letter.toUpper().unicode());
      press(key, letter == '\n' ? QString("\r") : QString(letter));
    }
  }

  std::size_t editor_length() {
    const std::string& text = app_.editor().text();
    return static_cast<std::size_t>(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size());
  }

  bool dispatch(const wexo_actions::EncodedAction& payload) {
    const bool done = action_host_.dispatch_encoded(document_, payload, {}).has_value();
    host_.request_frame();
    return done;
  }

  std::optional<wexo_actions::EncodedAction> published_payload(const std::string& resource,
                                                               std::string_view action,
                                                               std::string_view text) {
    const auto found = app_.action_resources()->lookup(resource);
    if (!found) {
      return std::nullopt;
    }
    for (const wexo_actions::ActionSpec& spec : found->actions) {
      if (spec.name == action) {
        auto payload = spec.encode_text(text);
        return payload ? std::optional(*payload) : std::nullopt;
      }
    }
    return std::nullopt;
  }

  void random_edits(std::size_t remaining, std::shared_ptr<std::mt19937> random, Reply reply) {
    if (remaining == 0) {
      after_frame([reply] { reply("ok"); });
      return;
    }
    const std::size_t length = editor_length();
    std::uniform_int_distribution<std::size_t> at(0, length);
    const std::size_t position = at(*random);
    if (length > 0 && position > 0 && (*random)() % 3 == 0) {
      move_caret(position);
      press(Qt::Key_Backspace, QString());
    } else {
      move_caret(position);
      const char letter = static_cast<char>('a' + (*random)() % 26);
      type_text(std::string_view(&letter, 1));
    }
    // The loop runs in between (frames, writes, merges of the others' edits).
    QTimer::singleShot(0, [this, remaining, random, reply] {
      random_edits(remaining - 1, random, reply);
    });
  }

  void random_tokens(std::size_t remaining, std::size_t next, char16_t zero,
                     std::shared_ptr<std::mt19937> random, Reply reply) {
    if (remaining == 0) {
      after_frame([reply] { reply("ok"); });
      return;
    }
    constexpr std::size_t width = 4;
    move_caret(width * std::uniform_int_distribution<std::size_t>(0, editor_length() / width)(*random));
    QString word(static_cast<qsizetype>(width), QChar(zero));
    for (std::size_t digit = width, rest = next; digit-- > 0; rest /= 26) {
      word[static_cast<qsizetype>(digit)] = QChar(static_cast<char16_t>(zero + rest % 26));
    }
    type_text(word.toStdString());
    QTimer::singleShot(0, [this, remaining, next, zero, random, reply] {
      random_tokens(remaining - 1, next + 1, zero, random, reply);
    });
  }

  void await_length(std::size_t length, Reply reply) {
    const std::string text = db_client::read_editor_text(document_);
    if (static_cast<std::size_t>(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size()) >= length) {
      reply("ok\t" + std::to_string(steady_ns()));
      return;
    }
    QTimer::singleShot(1, [this, length, reply] { await_length(length, reply); });
  }

  void run(const std::vector<std::string>& fields, Reply reply) {
    const std::string& command = fields[0];
    auto argument = [&](std::size_t index) -> std::string {
      return index < fields.size() ? fields[index] : std::string();
    };
    if (command == "add" || command == "add-sqlite") {
      const bool sqlite = command == "add-sqlite";
      bool done = host_.perform_semantic_action("db.new-connection", {});
      done = done && host_.perform_semantic_action(
                         sqlite ? "db.modal.engine:sqlite" : "db.modal.engine:postgres", {});
      const std::vector<std::pair<std::string, std::string>> fields =
          sqlite ? std::vector<std::pair<std::string, std::string>>{{"name", argument(1)},
                                                                    {"file-path", argument(2)}}
                 : std::vector<std::pair<std::string, std::string>>{
                       {"name", argument(1)}, {"host", "127.0.0.1"}, {"port", "1"},
                       {"database", "db"},    {"user", "someone"},   {"password", argument(2)}};
      for (const auto& [field, value] : fields) {
        done = done && host_.perform_semantic_action("db.modal.field:" + field,
                                                     wexo_ui::SemanticValue{value});
      }
      done = done && host_.perform_semantic_action("db.modal.save", {});
      after_frame([reply, done] { reply(done ? "ok" : "error\tthe dialog refused"); });
    } else if (command == "active") {
      const db_client::ConnectionProfile* active = app_.session().active();
      reply("ok\t" + escape(active == nullptr ? std::string() : active->name) + "\t" +
            (app_.session().connected ? "connected" : "not-connected") + "\t" +
            escape(app_.status_line_text()));
    } else if (command == "profiles") {
      std::string answer = "ok";
      for (const auto& profile : app_.session().profiles) {
        answer += "\t" + escape(profile.id.to_string() + "=" + profile.name);
      }
      reply(answer);
    } else if (command == "rename" || command == "remove-query") {
      const auto payload =
          command == "rename"
              ? published_payload("connection:" + argument(1), "rename", argument(2))
              : published_payload("saved-query:" + argument(1), "remove", "");
      const bool done = payload && dispatch(*payload);
      after_frame([reply, done] { reply(done ? "ok" : "error\tno such action"); });
    } else if (command == "save-query") {
      const auto id = db_client::ProfileId::random();
      const bool done = dispatch(db_client::encode_db_action(
          db_client::save_query_action(id, argument(1), argument(2))));
      after_frame([reply, done, id] { reply(done ? "ok\t" + id.to_string() : "error\tnot saved"); });
    } else if (command == "queries") {
      std::string answer = "ok";
      for (const std::string& id : app_.action_resources()->resource_ids()) {
        if (id.starts_with("saved-query:")) {
          answer += "\t" + escape(id.substr(12) + "=" + app_.action_resources()->lookup(id)->label);
        }
      }
      reply(answer);
    } else if (command == "type" || command == "backspace") {
      if (!move_caret(std::stoul(argument(1)))) {
        reply("error\tno editor, or the position is past the end");
        return;
      }
      if (command == "type") {
        type_text(argument(2));
      } else {
        press(Qt::Key_Backspace, QString());
      }
      after_frame([reply] { reply("ok\t" + std::to_string(steady_ns())); });
    } else if (command == "text") {
      reply("ok\t" + escape(app_.editor().text()) + "\t" +
            escape(db_client::read_editor_text(document_)));
    } else if (command == "caret") {
      QsciScintilla* editor = editor_widget();
      const long byte = editor == nullptr ? 0 : editor->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
      const long chars = editor == nullptr ? 0 : editor->SendScintilla(QsciScintilla::SCI_COUNTCHARACTERS, 0UL, byte);
      reply("ok\t" + std::to_string(chars));
    } else if (command == "heads") {
      std::string answer = "ok\t";
      for (const crdt::ChangeHash& head : document_.heads()) {
        answer += head.to_hex() + ",";
      }
      reply(answer);
    } else if (command == "status") {
      reply("ok\t" + escape(app_.status_pill_text()) + "\t" + escape(app_.status_line_text()));
    } else if (command == "edits") {
      random_edits(std::stoul(argument(1)), std::make_shared<std::mt19937>(std::stoul(argument(2))),
                   reply);
    } else if (command == "tokens") {
      const auto zero = static_cast<char16_t>(fields.size() > 4 ? std::stoul(argument(4)) : 'a');
      random_tokens(std::stoul(argument(1)), std::stoul(argument(2)), zero,
                    std::make_shared<std::mt19937>(std::stoul(argument(3))), reply);
    } else if (command == "actor") {
      reply("ok\t" + document_.actor().to_hex());
    } else if (command == "await-length") {
      await_length(std::stoul(argument(1)), reply);
    } else if (command == "quit") {
      reply("ok");
      QTimer::singleShot(0, [] { QApplication::quit(); });
    } else {
      reply("error\tunknown command " + escape(command));
    }
  }

  wexo_ui::HostWidget& host_;
  DbClientApp& app_;
  crdt::Document& document_;
  wexo_actions::ActionHost action_host_;
  QSocketNotifier stdin_;
  std::string pending_;
  std::deque<std::string> queue_;
  bool busy_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> join = db_client::take_join_argument(argc, argv);
  wexo_ui::launch::StartupRecord record = db_client::make_startup_record(std::move(join));
  auto ready = std::move(record.ready);
  record.ready = [ready = std::move(ready)](wexo_ui::App& app) {
    ready(app);
    wexo_ui::HostWidget* host = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* found = dynamic_cast<wexo_ui::HostWidget*>(widget)) {
        host = found;
      }
    }
    if (host == nullptr || app.shared_document() == nullptr) {
      std::fputs("sync_client: needs a window and a workspace\n", stderr);
      std::exit(1);
    }
    auto* driver = new Driver(*host, static_cast<DbClientApp&>(app.root()),
                              *app.shared_document(), app.action_registry_mut());
    QObject::connect(host, &QObject::destroyed, [driver] { delete driver; });
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
  };
  wexo_ui::launch::run_or_exit(std::move(record), argc, argv);
}
