// A real DbClientApp with its real worker thread, driven by a host window on Qt's offscreen
// platform: frames run as the host schedules them until the workspace is idle again.
#pragma once

#include <gtest/gtest.h>

#include <QAccessible>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/startup.h"
#include "framework/actions/registry.h"
#include "framework/crdt/document.h"
#include "framework/ui/host.h"
#include "framework/ui/tests/test_application.h"
#include "framework/ui/theme.h"

namespace db_client::testing {

// The environment of a default start: no DB_CLIENT_ variable set.
inline FixtureEnvironment no_environment() { return {}; }

class Harness {
 public:
  // Hosts `app`, attached to a shared document and registry of the harness's own.
  explicit Harness(std::unique_ptr<DbClientApp> app, wexo_ui::Theme theme = wexo_ui::Theme::light())
      : application_(wexo_ui::testing::test_application()),
        host_(std::move(app), theme) {
    this->app().attach_framework(&document_, registry_);
    host_.attach_actions(&registry_, &document_);
    host_.resize(1280, 800);
    host_.show();
    pump();
  }

  DbClientApp& app() { return static_cast<DbClientApp&>(host_.root()); }
  DbSession& session() { return app().session(); }
  crdt::Document& document() { return document_; }
  wexo_actions::ActionRegistry& registry() { return registry_; }
  wexo_ui::HostWidget& host() { return host_; }

  // Runs frames until none is pending: every worker reply has arrived and been folded.
  void pump() {
    host_.request_frame();
    ASSERT_TRUE(wexo_ui::testing::settle(host_, 100000)) << "the workspace never went idle";
  }

  // Runs exactly one frame.
  void one_frame() {
    const std::uint64_t before = host_.frame_count();
    host_.request_frame();
    while (host_.frame_count() == before) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }

  // The active profile's id text (the default start's sample profile).
  std::string active_id() { return session().active()->id.to_string(); }

 private:
  wexo_ui::Application& application_;
  crdt::Document document_;
  wexo_actions::ActionRegistry registry_;
  wexo_ui::HostWidget host_;
};

inline std::unique_ptr<Harness> sample_workspace(FixtureEnvironment environment = {}) {
  return std::make_unique<Harness>(build_sample_workspace(environment));
}

inline std::unique_ptr<Harness> empty_workspace() {
  return std::make_unique<Harness>(build_empty_workspace());
}

// A SQLite statement that keeps the worker busy for a while (seconds) until cancelled.
inline constexpr const char* kLongQuery =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400000000) "
    "SELECT count(*) FROM n;";

// A fresh press of a named key, with Shift when `shift`.
inline wexo_ui::KeyPress key(wexo_ui::NamedKey name, bool shift = false) {
  wexo_ui::KeyPress press{wexo_ui::Key::named(name), "", {}, false};
  press.modifiers.shift = shift;
  return press;
}

// Control+Tab (Control+Shift+Tab): the focus moves on from any stop, the editor included.
inline wexo_ui::KeyPress next_stop_key(bool backwards = false) {
  wexo_ui::KeyPress press = key(wexo_ui::NamedKey::Tab, backwards);
  press.modifiers.control = true;
  return press;
}

inline wexo_ui::Point centre(const wexo_ui::Rect& rect) {
  return {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2};
}

// The node of Qt's accessibility tree under `node` whose help text (the node id) is `id`.
inline QAccessibleInterface* node_with_id(QAccessibleInterface* node, const QString& id) {
  if (node->text(QAccessible::Help) == id) {
    return node;
  }
  for (int index = 0; index < node->childCount(); ++index) {
    if (QAccessibleInterface* child = node->child(index)) {
      if (QAccessibleInterface* found = node_with_id(child, id)) {
        return found;
      }
    }
  }
  return nullptr;
}

// The workspace's root in Qt's accessibility tree (the host window's last child).
inline QAccessibleInterface* workspace_root(Harness& workspace) {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&workspace.host());
  return window == nullptr ? nullptr : window->child(window->childCount() - 1);
}

// Waits (without running frames) until the worker has had time to start a statement.
inline void let_worker_start() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

}  // namespace db_client::testing
