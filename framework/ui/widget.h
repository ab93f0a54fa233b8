// The interface the host drives a widget through. Every operation has an empty default,
// so a widget overrides only what it does. The host calls, per frame and in this order:
// frame_sync, then (when asked) build_layout/apply_layout, then draw; input events,
// accessibility queries and actions arrive between frames. All calls come from the UI
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/actions/action_spec.h"
#include "framework/actions/address.h"
#include "framework/actions/resource.h"
#include "framework/actions/typed_operation.h"
#include "framework/ui/access_node.h"
#include "framework/ui/geometry.h"
#include "framework/ui/input.h"
#include "framework/ui/layout.h"
#include "framework/ui/search_provider.h"

namespace wexo_ui {

class NativeParent;
class Scene;
class TextRenderer;
struct Theme;

struct DrawContext {
  Scene& scene;
  const TextRenderer& text;
  const Theme& theme;
  // The window's visible area, logical pixels.
  Rect viewport;
};

// How much room one axis offers when a widget is measured.
struct AvailableSpace {
  enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  double amount = 0.0;  // meaningful for Definite only

  static AvailableSpace definite(double length) { return {Kind::Definite, length}; }
  static AvailableSpace max_content() { return {Kind::MaxContent, 0.0}; }
};

struct MeasureRequest {
  // Lengths the caller has already fixed; the answer must use them as they are.
  std::optional<double> known_width;
  std::optional<double> known_height;
  AvailableSpace available_width;
  AvailableSpace available_height;
};

// Accessibility actions, with stable numeric codes.
enum class AccessAction : std::uint8_t {
  Activate = 0,
  Increment = 3,
  Decrement = 4,
  ShowMenu = 10
};

// Pointer shapes a widget can ask for, with stable numeric codes.
enum class CursorShape : std::uint8_t {
  Arrow = 0,
  PointingHand = 1,
  Text = 2,
  ColumnResize = 29,
  RowResize = 30,
};

// The value that comes with a semantic action: nothing, a request to take keyboard focus,
// or a text.
struct FocusRequest {};
using SemanticValue = std::variant<std::monostate, FocusRequest, std::string>;

// A control of the widget (named by its accessibility id) that invokes a registered action.
struct ControlActionBinding {
  std::string control_id;
  std::string action_name;
  bool available = true;
};

// A control activation the widget queued for the framework to dispatch.
struct ControlInvocation {
  std::string control_id;
  std::string action_name;
};

class Widget {
 public:
  virtual ~Widget() = default;

  // The widget's type name, e.g. for diagnostics and automation.
  virtual std::string_view type_name() const { return "Widget"; }

  // Once per frame, before layout: fold in whatever changed since the last frame.
  virtual void frame_sync() {}
  // True while the widget wants another frame although no event arrives (animations,
  // outstanding background work).
  virtual bool needs_another_frame() const { return false; }
  // An instant at which the widget wants a frame although nothing else asks for one (the
  // end of a pause in an animation); none when it wants none. Unlike needs_another_frame,
  // a pending wake-up leaves the window idle and settled until it comes.
  virtual std::optional<std::chrono::steady_clock::time_point> wake_at() const {
    return std::nullopt;
  }
  // The shared document's workspace folder cannot be read or written (the text says why),
  // or none once it can again. The document stays in memory meanwhile and the host keeps
  // retrying; nothing is lost unless the program ends before the folder is back.
  virtual void workspace_problem(const std::optional<std::string>& problem) {
    static_cast<void>(problem);
  }
  // Problems newly found in the workspace folder's files, each once: damage passed over,
  // files that went back, files ignored, changes refused. Each line names the file, what
  // happened and what was kept.
  virtual void workspace_damage(const std::vector<std::string>& found) {
    static_cast<void>(found);
  }
  // The frame's changes of the shared document were written to its workspace folder: what
  // carries them elsewhere may take them now, never before they are stored here.
  virtual void workspace_saved() {}
  // True when build_layout must run again before the next paint.
  virtual bool needs_relayout() { return false; }

  // Adds the widget's nodes to `tree` and returns its top node, or none for a widget that
  // takes no part in layout.
  virtual std::optional<NodeId> build_layout(LayoutTree& tree) {
    static_cast<void>(tree);
    return std::nullopt;
  }
  // Preferred size; by default the known lengths, else the definite available ones, else 0.
  virtual Size measure(const MeasureRequest& request) const;
  // Reads the computed layout back; `origin` is the window position of the tree's root.
  virtual void apply_layout(const LayoutTree& tree, Point origin) {
    static_cast<void>(tree);
    static_cast<void>(origin);
  }

  // Gives the widget's native children (real Qt widgets of ready widgets such as TextInput
  // and CodeEditor) the window they live in; null takes them out of it. The host calls this
  // on its root before the first frame and with null before the root goes away; a widget
  // that holds ready widgets passes the call on to them, and to any it creates later.
  virtual void attach_native(NativeParent* parent) { static_cast<void>(parent); }

  // Paints the widget. Painting never changes the widget's data.
  virtual void draw(DrawContext& context) { static_cast<void>(context); }

  // Offered every input event of the window first; Consumed keeps it from everyone else.
  virtual EventResult handle_event(const InputEvent& event) {
    static_cast<void>(event);
    return EventResult::Ignored;
  }

  // The pointer shape wanted at `point` (window coordinates), or none for the default.
  virtual std::optional<CursorShape> cursor_shape(Point point) const {
    static_cast<void>(point);
    return std::nullopt;
  }

  // The full text of something shown shortened at `point` (window coordinates), which the
  // host shows as a tooltip; none where nothing is shortened.
  virtual std::optional<std::string> tooltip_at(Point point) const {
    static_cast<void>(point);
    return std::nullopt;
  }

  // The accessibility tree, rebuilt from the current state on every call.
  virtual std::optional<AccessNode> accessibility() const { return std::nullopt; }
  // An accessibility action on the widget itself; true when handled.
  virtual bool perform_action(AccessAction action) {
    static_cast<void>(action);
    return false;
  }
  // The action addressed by `id` (an accessibility node id); true when handled.
  virtual bool perform_semantic_action(std::string_view id, const SemanticValue& value) {
    static_cast<void>(id);
    static_cast<void>(value);
    return false;
  }

  // Typed operations (see framework/actions/typed_operation.h).
  virtual wexo_actions::OperationBegin begin_typed_operation(
      const wexo_actions::InvocationId& invocation, const wexo_actions::EncodedAction& payload,
      wexo_actions::Completion completion) {
    static_cast<void>(invocation);
    static_cast<void>(payload);
    static_cast<void>(completion);
    return wexo_actions::OperationNotHandled{};
  }
  virtual wexo_actions::OperationPoll poll_typed_operation(
      const wexo_actions::InvocationId& invocation, bool cancel) {
    static_cast<void>(invocation);
    static_cast<void>(cancel);
    return wexo_actions::OperationForeign{};
  }
  // The typed operations the widget offers now, with their availability.
  virtual std::vector<wexo_actions::OperationSpec> typed_operation_specs() const { return {}; }

  // Command search: the providers the command palette queries (each may be kept and
  // queried later, from any thread), and the resource a result's action address names,
  // with the actions it offers now; none when no such resource is published.
  virtual std::vector<std::shared_ptr<const SearchProvider>> search_providers() const {
    return {};
  }
  virtual std::optional<wexo_actions::Resource> lookup_resource(std::string_view id) const {
    static_cast<void>(id);
    return std::nullopt;
  }
  // An action the widget asks the host to open its command palette at (a shortcut that
  // goes straight to an action's text step); handed over once, after the event or the
  // semantic action that asked for it.
  virtual std::optional<wexo_actions::door::ActionAddress> take_palette_request() {
    return std::nullopt;
  }

  // The window is asked to close: by the window manager, by the root (take_close_request) or
  // by a termination signal, which asks as the window manager does. True lets it close now;
  // false keeps it open while the widget asks the user first.
  virtual bool close_requested() { return true; }
  // True, once, when the widget wants its window closed (Control+Q, or an answer to the
  // question close_requested asked); the host then asks close_requested again.
  virtual bool take_close_request() { return false; }

  virtual std::vector<ControlActionBinding> control_action_bindings() const { return {}; }
  // Hands over the oldest queued invocation, if any.
  virtual std::optional<ControlInvocation> take_control_invocation() { return std::nullopt; }
  // Re-evaluates which bound controls are currently available.
  virtual void refresh_control_action_availability() {}
};

}  // namespace wexo_ui
