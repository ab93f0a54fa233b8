// Where ready widgets put their native children (real Qt widgets such as a QLineEdit): the
// host's window.
//
// A native child is visible exactly while its owner draws it: owners call show() from their
// draw, and the host brackets each paint with begin_paint/end_paint. The paint order decides
// what is on top, as for everything else painted: whatever the root paints after a child and
// over it (a menu, a dialog, a dimming scrim) masks that part of the child, which then shows
// the host's painting there, including a snapshot of the child taken at its own place in
// the paint order. Visibility, geometry and masks change only when they differ from the last
// paint, so a steady picture causes no further paints.
#pragma once

#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <memory>
#include <vector>

#include "framework/ui/geometry.h"

namespace wexo_ui {

class QtScene;
class Scene;
class TextRenderer;

class NativeParent {
 public:
  // `window` must outlive this object (the host owns both).
  explicit NativeParent(QWidget& window);
  ~NativeParent();

  NativeParent(const NativeParent&) = delete;
  NativeParent& operator=(const NativeParent&) = delete;

  QWidget& window() const { return window_; }

  // Makes `child` a (hidden) child of the window; its owner deletes it.
  void adopt(QWidget& child);
  // Shows `child` at `rect` (window coordinates, logical pixels). During a paint the child
  // takes this place in the paint order (see above); outside a paint it is simply placed
  // and shown.
  void show(QWidget& child, const Rect& rect);

  // Called by the host around each paint of the root: the root paints on the returned
  // scene, which forwards to `scene` and notes what is painted over shown children.
  // `text` measures text runs the same way `scene` paints them.
  Scene& begin_paint(QtScene& scene, const TextRenderer& text);
  // Applies what the paint decided: children not shown are hidden, covered parts masked.
  void end_paint();

 private:
  class CoveringScene;
  struct Shown {
    QPointer<QWidget> child;
    QRect geometry;
    QRegion covered;
  };

  // Something painted within `bounds` (window coordinates) after the children shown so far.
  void cover(const Rect& bounds);

  QWidget& window_;
  std::vector<QPointer<QWidget>> children_;
  std::vector<Shown> shown_in_paint_;
  QtScene* scene_ = nullptr;
  std::unique_ptr<CoveringScene> covering_;
};

// The integer geometry a native child gets for `rect`: edges rounded to whole pixels, so
// adjacent children neither overlap nor leave gaps.
QRect to_native_geometry(const Rect& rect);

}  // namespace wexo_ui
