/*
 * Drives a root widget from Qt timers and events. Single-shot timers turn requests into frames,
 * wake-ups, saves and merges, and a repeating poll backs up the file watcher. Input enters through
 * Application::notify, which finds the owning HostWidget and offers the event to the command
 * palette, then to the root, then back to Qt. run_frame syncs, lays out, queues a paint and saves.
 * paintEvent draws and records the painted frame that call_when_settled waits for.
 */
#include "framework/ui/host.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "framework/ui/command_palette_view.h"
#include "framework/ui/desktop_theme.h"
#include "framework/ui/detail/qt_accessibility.h"
#include "framework/ui/qt_input.h"
#include "framework/ui/qt_scene.h"

namespace wexo_ui {

namespace {

// About one display refresh; frames the root asks for (animations, polling background
// work) come at this pace, frames for events as soon as the loop is free.
constexpr int kAnimationFrameMs = 16;

// A value outside the listed enumerators falls through the switch to the arrow.
Qt::CursorShape to_qt_cursor(CursorShape shape) {
  switch (shape) {
    case CursorShape::Arrow:
      return Qt::ArrowCursor;
    case CursorShape::PointingHand:
      return Qt::PointingHandCursor;
    case CursorShape::Text:
      return Qt::IBeamCursor;
    case CursorShape::ColumnResize:
      return Qt::SplitHCursor;
    case CursorShape::RowResize:
      return Qt::SplitVCursor;
  }
  return Qt::ArrowCursor;
}

// Only these event types are offered to the root; key releases and every other type go to Qt
// directly.
bool is_input(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
      return true;
    default:
      return false;
  }
}

// Stops at the first window, so events for a separate top-level window parented to the host, such
// as a dialog, are not offered to it.
HostWidget* host_of(QWidget* widget) {
  for (QWidget* current = widget; current != nullptr; current = current->parentWidget()) {
    if (auto* host = dynamic_cast<HostWidget*>(current)) {
      return host;
    }
    if (current->isWindow()) {
      break;
    }
  }
  return nullptr;
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

// notify() sees each delivery once, before Qt propagates an ignored key or mouse event to
// parent widgets; filtering there (rather than in an event filter, which Qt calls again
// for every parent) gives the root exactly one look at each event.
bool Application::notify(QObject* receiver, QEvent* event) {
  if (receiver->isWidgetType() && is_input(event->type())) {
    if (HostWidget* host = host_of(static_cast<QWidget*>(receiver))) {
      // Returning true without calling QApplication::notify means neither the receiver nor its
      // parents see the event.
      if (host->offer_input(*event) == EventResult::Consumed) {
        event->accept();
        return true;
      }
    }
  }
  return QApplication::notify(receiver, event);
}

// palette_backend_ binds to *root_ during construction, which works because root_ is declared, and
// so initialised, first.
HostWidget::HostWidget(std::unique_ptr<Widget> root, Theme theme, HostOptions options,
                       QWidget* parent)
    : QWidget(parent),
      root_(std::move(root)),
      palette_backend_(*root_),
      native_parent_(*this),
      theme_(theme),
      options_(options),
      text_renderer_(this) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Single-shot: a frame runs once per start, so when nothing requests frames no timer keeps
  // firing.
  frame_timer_.setSingleShot(true);
  QObject::connect(&frame_timer_, &QTimer::timeout, this, [this] { run_frame(); });
  wake_timer_.setSingleShot(true);
  QObject::connect(&wake_timer_, &QTimer::timeout, this, [this] { request_frame(); });
  save_timer_.setSingleShot(true);
  QObject::connect(&save_timer_, &QTimer::timeout, this, [this] { save_workspace(); });
  merge_timer_.setSingleShot(true);
  QObject::connect(&merge_timer_, &QTimer::timeout, this, [this] { merge_workspace(); });
  // Not single-shot: once started, it repeats every kWorkspacePollMs until attach_workspace stops
  // it.
  QObject::connect(&poll_timer_, &QTimer::timeout, this, [this] { merge_workspace(); });
  QObject::connect(&workspace_watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
    // The isActive check folds a burst of change notifications into one pending merge.
    if (!merge_timer_.isActive()) {
      merge_timer_.start(0);
    }
  });
  QObject::connect(&workspace_watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    // A file renamed into place is a new file: its watch must follow the path.
    watch_workspace_files();
    if (!merge_timer_.isActive()) {
      merge_timer_.start(0);
    }
  });
  if (options_.accessibility) {
    detail::install_accessibility_bridge();
  }
  root_->attach_native(&native_parent_);
  request_frame();
}

// Runs before any member is destroyed, so the root lets go of native_parent_ while both still
// exist; native_parent_, declared after root_, is destroyed first.
HostWidget::~HostWidget() {
  root_->attach_native(nullptr);
}

// Everything started for the previous workspace is stopped and unwatched first, so none of it
// fires against the new one. reported_damage_ returns to zero, so the new workspace's whole damage
// list is reported.
void HostWidget::attach_workspace(crdt::Workspace* workspace) {
  workspace_ = workspace;
  save_timer_.stop();
  merge_timer_.stop();
  poll_timer_.stop();
  for (const QStringList& paths : {workspace_watcher_.files(), workspace_watcher_.directories()}) {
    if (!paths.isEmpty()) {
      workspace_watcher_.removePaths(paths);
    }
  }
  reported_damage_ = 0;
  if (workspace_ == nullptr) {
    return;
  }
  report_workspace_damage();
  workspace_watcher_.addPath(QString::fromStdString(workspace_->folder().string()));
  watch_workspace_files();
  poll_timer_.start(kWorkspacePollMs);
}

// Rebuilds the file watches from scratch: every watched file is dropped and the folder is listed
// again, which picks up files created or renamed into place since the last scan.
void HostWidget::watch_workspace_files() {
  if (workspace_ == nullptr) {
    return;
  }
  const QString folder = QString::fromStdString(workspace_->folder().string());
  if (!workspace_watcher_.directories().contains(folder)) {
    // The folder itself was removed and may be back.
    workspace_watcher_.addPath(folder);
  }
  if (const QStringList watched = workspace_watcher_.files(); !watched.isEmpty()) {
    workspace_watcher_.removePaths(watched);
  }
  // Only other clients' files: this client's own writes need no merging.
  const std::string own_prefix = workspace_->document().actor().to_hex();
  QStringList files;
  std::error_code error;
  // With the error_code overload, a folder that cannot be opened yields no entries instead of
  // throwing, so no file stays watched until a later rescan.
  for (const auto& entry : std::filesystem::directory_iterator(workspace_->folder(), error)) {
    const std::string name = entry.path().filename().string();
    // A name starting with this client's actor hex is skipped. Any other name ending in .log or
    // .snapshot is watched, and all other files are ignored.
    if (!name.starts_with(own_prefix) && (name.ends_with(".log") || name.ends_with(".snapshot"))) {
      files.push_back(QString::fromStdString(entry.path().string()));
    }
  }
  if (!files.isEmpty()) {
    workspace_watcher_.addPaths(files);
  }
}

// A failed poll keeps its message as the read error. The first success after a failure rescans the
// watches, since files may have been replaced while the folder was unreadable.
void HostWidget::merge_workspace() {
  if (workspace_ == nullptr) {
    return;
  }
  const auto merged = workspace_->poll_remote();
  if (!merged.has_value()) {
    last_read_error_ = merged.error();
  } else {
    const bool recovered = !last_read_error_.empty();
    last_read_error_.clear();
    if (recovered) {
      watch_workspace_files();
    }
    if (merged->applied > 0) {
      // The frame at once: until it runs, the document holds text the editor does not show,
      // and a key handled in between would be made against the editor's older text.
      frame_timer_.stop();
      // Stopping the timer first keeps the frame already scheduled from running again right after
      // this one.
      run_frame();
    }
    if (merged->more_waiting) {
      // The next slice after the frame just asked for (timers of equal delay run in order).
      merge_timer_.start(0);
    }
  }
  report_workspace_problem();
  report_workspace_damage();
}

// Treats damage() as a list that only grows. With 3 entries and reported_damage_ at 1, entries 1
// and 2 go to the root as "file: reason" and the counter becomes 3. Every caller checks workspace_
// for null first.
void HostWidget::report_workspace_damage() {
  const std::vector<crdt::StoreDamage>& damage = workspace_->damage();
  if (damage.size() <= reported_damage_) {
    return;
  }
  std::vector<std::string> found;
  for (std::size_t index = reported_damage_; index < damage.size(); ++index) {
    found.push_back(damage[index].file.filename().string() + ": " + damage[index].reason);
  }
  reported_damage_ = damage.size();
  root_->workspace_damage(found);
  request_frame();
}

// A save error wins over a read error. The root hears only changes, including the return to
// nullopt once both are cleared.
void HostWidget::report_workspace_problem() {
  std::optional<std::string> problem;
  if (!last_save_error_.empty()) {
    problem = last_save_error_;
  } else if (!last_read_error_.empty()) {
    problem = last_read_error_;
  }
  if (problem == reported_problem_) {
    return;
  }
  reported_problem_ = problem;
  root_->workspace_problem(problem);
  request_frame();
}

void HostWidget::attach_actions(const wexo_actions::ActionRegistry* registry,
                                crdt::Document* document) {
  palette_backend_.attach(registry, document);
}

// Runs at the end of each frame and from save_timer_; flush_if_due decides whether anything is
// written at this instant.
void HostWidget::save_workspace() {
  if (workspace_ == nullptr) {
    return;
  }
  const auto now = crdt::Workspace::Clock::now();
  if (auto saved = workspace_->flush_if_due(now); !saved.has_value()) {
    // Said once per distinct failure: a full disk would otherwise repeat it every frame.
    if (saved.error() != last_save_error_) {
      last_save_error_ = saved.error();
      qWarning("cannot save the shared document: %s", last_save_error_.c_str());
    }
  } else {
    last_save_error_.clear();
    root_->workspace_saved();
  }
  report_workspace_problem();
  report_workspace_damage();
  if (const auto due = workspace_->next_flush_due(); due.has_value()) {
    // Rounded up so the timer never fires before the flush is due (2.3 ms ahead waits 3 ms); a due
    // time already past starts the timer at 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
    save_timer_.start(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
  }
}

void HostWidget::request_frame() {
  schedule_frame(0);
}

// With a frame pending in 5 ms, a request for 16 ms keeps it. With 16 ms remaining,
// request_frame's 0 restarts the timer at 0.
void HostWidget::schedule_frame(int delay_ms) {
  if (frame_timer_.isActive()) {
    // Never postpone a frame already due sooner; bring a later one forward.
    if (frame_timer_.remainingTime() <= delay_ms) {
      return;
    }
    frame_timer_.stop();
  }
  frame_timer_.start(delay_ms);
}

void HostWidget::run_frame() {
  // Counted first, so paintEvent can record through painted_frame_ that this frame was painted.
  ++frame_count_;
  root_->frame_sync();
  // After the root's sync, so a result's rebuilt index is what the palette lists.
  palette_.frame(palette_backend_);
  if (layout_dirty_ || root_->needs_relayout()) {
    lay_out();
  }
  access_tree_stale_ = true;
  if (options_.accessibility) {
    detail::announce_access_changes(*this, announced_access_tree_);
  }
  update();
  if (wants_frames()) {
    schedule_frame(kAnimationFrameMs);
  }
  schedule_wake();
  save_workspace();
  // Checked after save_workspace, so this frame's edits get a save attempt before close() is
  // called.
  if (root_->take_close_request()) {
    close();
  }
}

// With no wake time, any pending wake is cancelled. Otherwise the wait is rounded up to whole
// milliseconds, and a past instant fires at once.
void HostWidget::schedule_wake() {
  const std::optional<std::chrono::steady_clock::time_point> wake = root_->wake_at();
  if (!wake.has_value()) {
    wake_timer_.stop();
    return;
  }
  const auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(*wake - std::chrono::steady_clock::now());
  wake_timer_.start(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
}

// The tree is rebuilt from nothing each time. When build_layout returns no node, compute is
// skipped but apply_layout still runs on the empty tree.
void HostWidget::lay_out() {
  layout_dirty_ = false;
  layout_tree_.clear();
  const std::optional<NodeId> top = root_->build_layout(layout_tree_);
  if (top.has_value()) {
    layout_tree_.compute(*top, {static_cast<double>(width()), static_cast<double>(height())});
  }
  root_->apply_layout(layout_tree_, {0.0, 0.0});
}

void HostWidget::paintEvent(QPaintEvent* event) {
  static_cast<void>(event);
  // Lays out here too, for a paint that arrives after a resize but before the frame the resize
  // requested.
  if (layout_dirty_) {
    lay_out();
  }
  {
    QPainter painter(this);
    // The widget is marked opaque; a root that leaves areas unpainted shows the ground.
    const ThemeColors& colors = theme_.colors;
    painter.fillRect(rect(), QColor(colors.background.r, colors.background.g, colors.background.b));
    QtScene scene(painter);
    DrawContext context{
        native_parent_.begin_paint(scene, text_renderer_), text_renderer_, theme_,
        Rect{0.0, 0.0, static_cast<double>(width()), static_cast<double>(height())}};
    root_->draw(context);
    if (palette_.is_open()) {
      draw_command_palette(palette_, context);
    }
    native_parent_.end_paint();
  }
  // check_settled waits for this to match frame_count_.
  painted_frame_ = frame_count_;
  // Drawing may start work that wants frames (a status pill that was poked, say).
  if (wants_frames()) {
    schedule_frame(kAnimationFrameMs);
  }
  schedule_wake();
  check_settled();
}

void HostWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The resize only marks the layout dirty; the next frame or paint lays it out.
  layout_dirty_ = true;
  request_frame();
}

// The close is refused until the root reports close_requested; run_frame calls close() again once
// take_close_request returns true.
void HostWidget::closeEvent(QCloseEvent* event) {
  if (root_->close_requested()) {
    event->accept();
    return;
  }
  // The root asks first: its question shows in the next frame.
  event->ignore();
  access_tree_stale_ = true;
  request_frame();
}

bool HostWidget::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
    case QEvent::ThemeChange:
      if (options_.follow_desktop_theme) {
        theme_ = desktop_theme();
        request_frame();
      }
      break;
    case QEvent::Show:
      request_frame();
      break;
    case QEvent::ToolTip: {
      const auto* help = static_cast<const QHelpEvent*>(event);
      const QPoint at = help->pos();
      // No tooltips while the palette is open; a null result hides any tooltip already shown.
      const std::optional<std::string> tip =
          palette_.is_open() ? std::nullopt
                             : root_->tooltip_at({static_cast<double>(at.x()), static_cast<double>(at.y())});
      if (tip) {
        QToolTip::showText(help->globalPos(), QString::fromStdString(*tip), this);
      } else {
        QToolTip::hideText();
      }
      return true;
    }
    default:
      break;
  }
  return QWidget::event(event);
}

QSize HostWidget::sizeHint() const {
  const Size preferred = root_->measure(
      {std::nullopt, std::nullopt, AvailableSpace::max_content(), AvailableSpace::max_content()});
  // A non-positive measure falls back to QWidget's own hint, and fractional sizes round up: 100.2
  // x 30 gives 101 x 30.
  if (preferred.width <= 0.0 || preferred.height <= 0.0) {
    return QWidget::sizeHint();
  }
  return {static_cast<int>(std::ceil(preferred.width)),
          static_cast<int>(std::ceil(preferred.height))};
}

EventResult HostWidget::offer_input(const QEvent& event) {
  const std::optional<InputEvent> input = translate_input(event, *this);
  if (!input.has_value()) {
    return EventResult::Ignored;
  }
  // The palette sees each input before the root. What it consumes never reaches the root and
  // clears the host's own cursor.
  if (route_to_palette(*input) == EventResult::Consumed) {
    access_tree_stale_ = true;
    apply_cursor(std::nullopt);
    request_frame();
    return EventResult::Consumed;
  }
  const EventResult result = root_->handle_event(*input);
  // Checked after every root event, since handling it may have asked for the palette.
  open_requested_palette_action();
  if (const auto* move = std::get_if<PointerMove>(&*input)) {
    apply_cursor(root_->cursor_shape(move->position));
  }
  request_frame();
  return result;
}

void HostWidget::apply_cursor(std::optional<CursorShape> shape) {
  if (shape.has_value()) {
    setCursor(to_qt_cursor(*shape));
  } else {
    unsetCursor();
  }
}

void HostWidget::open_requested_palette_action() {
  if (std::optional<wexo_actions::door::ActionAddress> request = root_->take_palette_request()) {
    palette_.open_action(palette_backend_, *request);
    access_tree_stale_ = true;
  }
}

EventResult HostWidget::route_to_palette(const InputEvent& input) {
  // Keys go to the palette's key handling whether or not the palette is open, then to the shortcut
  // check. Any other key returns Ignored and reaches the root.
  if (const auto* press = std::get_if<KeyPress>(&input)) {
    if (palette_.handle_key(palette_backend_, *press)) {
      return EventResult::Consumed;
    }
    if (is_palette_shortcut(*press)) {
      palette_.open(palette_backend_);
      return EventResult::Consumed;
    }
    return EventResult::Ignored;
  }
  if (!palette_.is_open()) {
    return EventResult::Ignored;
  }
  if (const auto* press = std::get_if<PointerPress>(&input)) {
    const PaletteGeometry geometry = palette_geometry(palette_, viewport());
    // A press outside the panel closes the palette, and a primary press on a row activates that
    // row. Other presses inside do nothing.
    if (!geometry.panel.contains(press->position)) {
      palette_.close();
    } else if (const std::optional<std::size_t> row =
                   palette_row_at(palette_, viewport(), press->position);
               row && press->button == PointerButton::Primary) {
      palette_.activate_row(palette_backend_, *row);
    }
  } else if (const auto* wheel = std::get_if<Wheel>(&input)) {
    constexpr double kRowsPerLine = 1.0;
    constexpr double kPixelsPerRow = 40.0;
    // A y of 3 lines gives 3 rows and a move of -3. A y of -120 pixels gives -3 rows and a move of
    // +3. A y of 15 pixels rounds to 0 and moves nothing.
    const double rows = wheel->unit == WheelUnit::Lines ? wheel->y * kRowsPerLine
                                                        : wheel->y / kPixelsPerRow;
    palette_.move_selection(palette_backend_, -static_cast<std::ptrdiff_t>(std::lround(rows)));
  }
  // Moves and releases too: nothing behind the open palette reacts to the pointer.
  return EventResult::Consumed;
}

Rect HostWidget::viewport() const {
  return {0.0, 0.0, static_cast<double>(width()), static_cast<double>(height())};
}

bool HostWidget::wants_frames() const {
  return root_->needs_another_frame() || palette_.needs_frames();
}

// Rebuilt only when stale. The palette's node becomes the last child of the root's tree, or the
// whole tree when the root has none. Each rebuild bumps the generation.
const AccessNode* HostWidget::access_tree() {
  if (access_tree_stale_) {
    access_tree_ = root_->accessibility();
    if (palette_.is_open()) {
      AccessNode node = palette_access_node(palette_, viewport());
      if (access_tree_) {
        access_tree_->children.push_back(std::move(node));
      } else {
        access_tree_ = std::move(node);
      }
    }
    access_tree_stale_ = false;
    ++access_tree_generation_;
  }
  return access_tree_.has_value() ? &*access_tree_ : nullptr;
}

bool HostWidget::perform_semantic_action(std::string_view id, const SemanticValue& value) {
  // A palette row id goes to the palette only when its kind matches the step: action-prefixed ids
  // while choosing an action, other ids otherwise. Every other id goes to the root.
  const bool names_action = id.starts_with(kPaletteActionPrefix);
  if (const std::optional<std::size_t> row = palette_row_of(id);
      row && names_action == (palette_.step() == PaletteStep::ChoosingAction)) {
    palette_.activate_row(palette_backend_, *row);
    access_tree_stale_ = true;
    request_frame();
    return true;
  }
  const bool handled = root_->perform_semantic_action(id, value);
  open_requested_palette_action();
  access_tree_stale_ = true;
  request_frame();
  return handled;
}

bool HostWidget::perform_access_action(AccessAction action) {
  const bool handled = root_->perform_action(action);
  access_tree_stale_ = true;
  request_frame();
  return handled;
}

void HostWidget::call_when_settled(std::function<void(bool)> callback, std::uint64_t frame_limit) {
  settled_callback_ = std::move(callback);
  settle_frame_limit_ = frame_limit;
  check_settled();
}

void HostWidget::check_settled() {
  // Nothing is done before the first frame or while the latest frame awaits its paint; the next
  // paintEvent calls this again.
  if (!settled_callback_ || frame_count_ == 0 || painted_frame_ != frame_count_) {
    return;
  }
  // Posted, and checked again when it runs: an event may still arrive in between.
  QTimer::singleShot(0, this, [this] {
    if (!settled_callback_ || painted_frame_ != frame_count_) {
      return;
    }
    const bool settled = !frame_pending() && !wants_frames();
    // With frame_limit 10, an unsettled host keeps waiting at frame 9 and gets callback(false)
    // once frame_count_ reaches 10.
    if (!settled && frame_count_ < settle_frame_limit_) {
      return;
    }
    // The callback is moved out and cleared before the call, so it may install a new one through
    // call_when_settled.
    auto callback = std::move(settled_callback_);
    settled_callback_ = nullptr;
    callback(settled);
  });
}

}  // namespace wexo_ui
