#include "framework/ui/qt_native_parent.h"

#include <algorithm>
#include <cmath>

namespace wexo_ui {

QRect to_native_geometry(const Rect& rect) {
  const int left = static_cast<int>(std::lround(rect.x0));
  const int top = static_cast<int>(std::lround(rect.y0));
  const int right = static_cast<int>(std::lround(rect.x1));
  const int bottom = static_cast<int>(std::lround(rect.y1));
  return QRect(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

void NativeParent::adopt(QWidget& child) {
  child.hide();
  child.setParent(&window_);
  // Forget children deleted since, so the list does not grow with every re-attachment.
  std::erase_if(children_, [](const QPointer<QWidget>& known) { return known.isNull(); });
  children_.emplace_back(&child);
}

void NativeParent::show(QWidget& child, const Rect& rect) {
  const QRect geometry = to_native_geometry(rect);
  // Qt repaints the window under a moved child; only move what actually moved.
  if (child.geometry() != geometry) {
    child.setGeometry(geometry);
  }
  if (child.isHidden()) {
    child.show();
  }
  if (painting_) {
    shown_in_paint_.push_back(&child);
  }
}

void NativeParent::begin_paint() {
  painting_ = true;
  shown_in_paint_.clear();
}

void NativeParent::end_paint() {
  painting_ = false;
  for (const QPointer<QWidget>& child : children_) {
    if (child.isNull() || child->isHidden()) {
      continue;
    }
    if (std::find(shown_in_paint_.begin(), shown_in_paint_.end(), child.data()) ==
        shown_in_paint_.end()) {
      child->hide();
    }
  }
  shown_in_paint_.clear();
}

}  // namespace wexo_ui
