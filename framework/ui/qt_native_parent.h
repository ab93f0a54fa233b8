// Where ready widgets put their native children (real Qt widgets such as a QLineEdit):
// the host's window. A native child is visible exactly while its owner draws it: the host
// brackets each paint with begin_paint/end_paint, owners call show() from their draw, and
// end_paint hides every adopted child that was not shown in that paint. So a widget that is
// no longer painted (a closed dialog, another tab) takes its native child with it.
//
// Native children sit above everything the host paints; an owner that paints an overlay
// over one must stop drawing the covered widget while the overlay shows.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "framework/ui/geometry.h"

namespace wexo_ui {

class NativeParent {
 public:
  // `window` must outlive this object (the host owns both).
  explicit NativeParent(QWidget& window) : window_(window) {}

  NativeParent(const NativeParent&) = delete;
  NativeParent& operator=(const NativeParent&) = delete;

  QWidget& window() const { return window_; }

  // Makes `child` a (hidden) child of the window; its owner deletes it.
  void adopt(QWidget& child);
  // Places `child` at `rect` (window coordinates, logical pixels) and shows it, for the
  // current paint. Outside a paint it is simply shown.
  void show(QWidget& child, const Rect& rect);

  // Called by the host around each paint of the root.
  void begin_paint();
  void end_paint();

 private:
  QWidget& window_;
  std::vector<QPointer<QWidget>> children_;
  std::vector<QWidget*> shown_in_paint_;
  bool painting_ = false;
};

// The integer geometry a native child gets for `rect`: edges rounded to whole pixels, so
// adjacent children neither overlap nor leave gaps.
QRect to_native_geometry(const Rect& rect);

}  // namespace wexo_ui
