// The SQL editor of the query tab: the framework's code editor (SQL highlighting, id
// "sql-editor", 13.5 px) bound to the shared document's editor text. Every widget
// operation goes to the code editor; the workspace places it (set_rect) and paints it
// embedded in the query panel.
#pragma once

#include <optional>
#include <string_view>

#include "framework/crdt/document.h"
#include "framework/ui/code_editor.h"
#include "framework/ui/widget.h"

namespace db_client {

class QueryEditorChild final : public wexo_ui::Widget {
 public:
  static constexpr double kFontSize = 13.5;

  QueryEditorChild();

  wexo_ui::CodeEditor& code_editor() { return editor_; }
  const wexo_ui::CodeEditor& code_editor() const { return editor_; }

  // Binds the editor to the document's editor text (created when missing) and shows what
  // other replicas changed since the last agreement, keeping the caret where it was.
  void bind(crdt::Document& document);

  bool focused() const { return editor_.focused(); }
  void set_focused(bool focused) { editor_.set_focused(focused); }

  // The width the workspace's geometry gives the editor; true when it changed, so that the
  // layout is built again and the editor wraps and measures at the width it is painted at.
  bool set_layout_width(float width);

  // ---- Widget: forwarded to the code editor --------------------------------------------
  std::string_view type_name() const override { return "QueryEditorChild"; }
  void attach_native(wexo_ui::NativeParent* parent) override { editor_.attach_native(parent); }
  // The editor's own node inside a node of the layout width.
  std::optional<wexo_ui::NodeId> build_layout(wexo_ui::LayoutTree& tree) override;
  wexo_ui::Size measure(const wexo_ui::MeasureRequest& request) const override {
    return editor_.measure(request);
  }
  // Paints the editor embedded in the rectangle the workspace set.
  void draw(wexo_ui::DrawContext& context) override { editor_.draw_embedded(context); }
  wexo_ui::EventResult handle_event(const wexo_ui::InputEvent& event) override {
    return editor_.handle_event(event);
  }
  std::optional<wexo_ui::CursorShape> cursor_shape(wexo_ui::Point point) const override {
    return editor_.cursor_shape(point);
  }
  std::optional<wexo_ui::AccessNode> accessibility() const override {
    return editor_.accessibility();
  }
  bool perform_action(wexo_ui::AccessAction action) override {
    return editor_.perform_action(action);
  }

 private:
  wexo_ui::CodeEditor editor_;
  float layout_width_ = 0.0F;
};

}  // namespace db_client
