// The window that hosts one root widget and drives it frame by frame.
//
// A frame is: root.frame_sync(); build_layout/apply_layout when the size changed or the
// root asks for it; then a paint through QtScene. Frames run only when something asked
// for one -- an input event, a resize, an accessibility action, request_frame() -- or
// while the root says it needs another frame; requests that arrive before the pending
// frame runs share it. With nothing asking, no timer runs and the window uses no CPU.
//
// Persistence: with a workspace attached, every frame ends by committing the local edits of
// the shared document and writing them to the workspace's log; a timer keeps the promise to
// sync the log soon after, also when no further frame runs.
//
// Live sharing: the workspace folder and its files are watched (QFileSystemWatcher), with a
// slow periodic look as well for folders that send no notifications (network shares). What
// other clients wrote is merged into the document between frames, and a frame is asked for
// so the root shows it. When the folder cannot be read or written the root is told
// (Widget::workspace_problem) and the host keeps retrying; the document lives on in memory.
// Problems found in the folder's files are handed to the root as they are found
// (Widget::workspace_damage). The periodic look also has the workspace check its own files.
//
// Tooltips: Qt's tooltip request shows the root's tooltip_at text for the pointer position.
//
// Input: Application::notify offers every key, mouse and wheel event aimed at the host or
// any of its child widgets to root.handle_event before Qt delivers it; a consumed event
// goes no further, an ignored one reaches the child (e.g. a QLineEdit) as usual.
//
// Command palette: Control+K (Command+K on macOS) opens the palette over the root. While it
// is open it takes every key and pointer event before the root, so nothing behind it
// reacts; it is painted after the root and its node joins the root's accessibility tree.
// The root may also ask for it to open straight at one of its actions
// (Widget::take_palette_request), after an event or a semantic action.
// Document actions it invokes are dispatched to the registry and document given by
// attach_actions.
//
// Native children: the root is attached to the host's NativeParent before the first frame
// and detached before it is destroyed; each paint is bracketed so native children show
// exactly while their owners draw them.
#pragma once

#include <QApplication>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "framework/crdt/store.h"
#include "framework/actions/registry.h"
#include "framework/ui/access_node.h"
#include "framework/ui/command_palette.h"
#include "framework/ui/detail/palette_backend.h"
#include "framework/ui/layout.h"
#include "framework/ui/qt_native_parent.h"
#include "framework/ui/qt_text_renderer.h"
#include "framework/ui/theme.h"
#include "framework/ui/widget.h"

namespace wexo_ui {

// The QApplication every program with a HostWidget runs on (see the header comment).
class Application final : public QApplication {
 public:
  // `argc` must stay valid for the application's lifetime (Qt keeps a reference).
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

struct HostOptions {
  // Switch between the light and dark theme when the desktop palette changes.
  bool follow_desktop_theme = true;
  // Expose the root's AccessNode tree to assistive technology.
  bool accessibility = true;
};

class HostWidget final : public QWidget {
 public:
  HostWidget(std::unique_ptr<Widget> root, Theme theme, HostOptions options = {},
             QWidget* parent = nullptr);
  ~HostWidget() override;

  Widget& root() { return *root_; }
  // Where the root's ready widgets put their native children (see NativeParent).
  NativeParent& native_parent() { return native_parent_; }
  const Theme& theme() const { return theme_; }

  // Saves `workspace`'s document at the end of every frame from now on, and merges what
  // other clients write to its folder; nullptr detaches. The workspace must outlive the
  // attachment.
  void attach_workspace(crdt::Workspace* workspace);
  // Where the command palette dispatches document actions; both must outlive the host
  // (or be detached with nullptr first).
  void attach_actions(const wexo_actions::ActionRegistry* registry, crdt::Document* document);

  const CommandPalette& palette() const { return palette_; }

  // How long the host waits between looks at the workspace folder when no notification
  // comes.
  static constexpr int kWorkspacePollMs = 2000;

  // Asks for a frame as soon as the event loop is free.
  void request_frame();
  // True while a frame is scheduled and has not run yet.
  bool frame_pending() const { return frame_timer_.isActive(); }
  // Frames run so far (each called root.frame_sync() exactly once).
  std::uint64_t frame_count() const { return frame_count_; }

  // Calls `callback` once, from the event loop, after the first paint that leaves no
  // frame pending while the root needs no other frame; or after `frame_limit` frames,
  // with `settled` false, when that never happens.
  void call_when_settled(std::function<void(bool settled)> callback, std::uint64_t frame_limit);

  // Offers one Qt event to the root; Consumed when the root took it. Events that are not
  // input are Ignored.
  EventResult offer_input(const QEvent& event);

  // The root's current accessibility tree (rebuilt once per frame on demand).
  const AccessNode* access_tree();
  // Counts the rebuilds of access_tree(): a tree pointer stays valid while it is unchanged.
  std::uint64_t access_tree_generation() const { return access_tree_generation_; }
  // Runs the semantic action `id` on the root and schedules a frame; true when handled.
  bool perform_semantic_action(std::string_view id, const SemanticValue& value);
  // Runs an accessibility action on the root and schedules a frame; true when handled.
  bool perform_access_action(AccessAction action);

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void run_frame();
  void lay_out();
  void schedule_frame(int delay_ms);
  void schedule_wake();
  void check_settled();
  void apply_cursor(std::optional<CursorShape> shape);
  void save_workspace();
  EventResult route_to_palette(const InputEvent& input);
  // Opens the palette at the action the root asked for, if it asked.
  void open_requested_palette_action();
  Rect viewport() const;
  bool wants_frames() const;
  void merge_workspace();
  void watch_workspace_files();
  void report_workspace_problem();
  // Hands the root the workspace's problems it has not been told of yet.
  void report_workspace_damage();

  std::unique_ptr<Widget> root_;
  detail::RootPaletteBackend palette_backend_;
  CommandPalette palette_;
  NativeParent native_parent_;
  Theme theme_;
  HostOptions options_;
  QtTextRenderer text_renderer_;
  QTimer frame_timer_;
  // Fires a frame at the root's wake_at instant; not a pending frame (see call_when_settled).
  QTimer wake_timer_;
  crdt::Workspace* workspace_ = nullptr;
  QTimer save_timer_;
  std::string last_save_error_;
  std::string last_read_error_;
  std::optional<std::string> reported_problem_;
  std::size_t reported_damage_ = 0;  // entries of the workspace's damage() the root was told of
  QFileSystemWatcher workspace_watcher_;
  // Coalesces a burst of notifications into one merge as soon as the loop is free.
  QTimer merge_timer_;
  QTimer poll_timer_;
  LayoutTree layout_tree_;
  bool layout_dirty_ = true;
  std::uint64_t frame_count_ = 0;
  std::uint64_t painted_frame_ = 0;
  std::optional<AccessNode> access_tree_;
  bool access_tree_stale_ = true;
  std::uint64_t access_tree_generation_ = 0;
  // The tree assistive technology was last told about (kept only while one listens).
  std::optional<AccessNode> announced_access_tree_;
  std::function<void(bool)> settled_callback_;
  std::uint64_t settle_frame_limit_ = 0;
};

}  // namespace wexo_ui
