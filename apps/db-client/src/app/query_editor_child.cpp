/*
 * Builds the local SQL code editor, binds it to the document's editor text, and wraps the editor's
 * layout node in one sized to the workspace's width and the editor's content height.
 */
#include "app/query_editor_child.h"

#include <cmath>
#include <vector>

#include "doc/editor_text.h"

namespace db_client {

QueryEditorChild::QueryEditorChild()
    : editor_(wexo_ui::CodeEditor::local()
                  .with_language("sql")
                  .with_id("sql-editor")
                  .with_font_size(kFontSize)) {}

void QueryEditorChild::bind(crdt::Document& document) {
  editor_.bind_text(document, ensure_editor_text(document));
  editor_.pull();
}

bool QueryEditorChild::set_layout_width(float width) {
  // Changes of half a pixel or less are ignored: 300.0 to 300.4 keeps the layout, 300.0 to 301.0
  // rebuilds it.
  if (std::abs(width - layout_width_) <= 0.5F) {
    return false;
  }
  layout_width_ = width;
  return true;
}

std::optional<wexo_ui::NodeId> QueryEditorChild::build_layout(wexo_ui::LayoutTree& tree) {
  std::vector<wexo_ui::NodeId> children;
  if (const std::optional<wexo_ui::NodeId> own = editor_.build_layout(tree)) {
    children.push_back(*own);
  }
  // The wrapper node is added even when the editor adds no node of its own, then with no children.
  return tree.add(wexo_ui::Dimension::pixels(layout_width_),
                  wexo_ui::Dimension::pixels(editor_.content_height()), std::move(children));
}

}  // namespace db_client
