#include "framework/ui/detail/qt_accessibility.h"

#include <QAccessible>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "framework/ui/access_changes.h"
#include "framework/ui/detail/qt_access_objects.h"
#include "framework/ui/host.h"

namespace wexo_ui::detail {

namespace {

// An adopted widget is named and described by its node (never by an internal name).
void name_native(const AccessNode& node) {
  const QString label = node.label ? QString::fromStdString(*node.label) : QString();
  const QString description =
      node.description ? QString::fromStdString(*node.description) : QString();
  if (node.native->accessibleName() != label) {
    node.native->setAccessibleName(label);
  }
  if (node.native->accessibleDescription() != description) {
    node.native->setAccessibleDescription(description);
  }
}

// Every native widget some node of `node`'s subtree adopts.
void collect_adopted(const AccessNode& node, std::vector<const QWidget*>& adopted) {
  if (node.native != nullptr) {
    adopted.push_back(node.native);
  }
  for (const AccessNode& child : node.children) {
    collect_adopted(child, adopted);
  }
}

}  // namespace

HostAccessible::HostAccessible(HostWidget* host) : QAccessibleWidget(host, QAccessible::Client) {
  QAccessible::installActivationObserver(this);
  accessibilityActiveChanged(QAccessible::isActive());
}

void HostAccessible::accessibilityActiveChanged(bool active) {
  // Changes are told against the tree of the last frame while active; an idle window runs
  // none, so one is asked for, or the first change after assistive technology arrived
  // would be compared with nothing and go untold.
  if (active) {
    host()->request_frame();
  }
}

HostAccessible::~HostAccessible() {
  QAccessible::removeActivationObserver(this);
  for (const auto& [key, id] : node_ids_) {
    QAccessible::deleteAccessibleInterface(id);
  }
}

HostWidget* HostAccessible::host() const {
  return static_cast<HostWidget*>(widget());
}

QAccessible::Role HostAccessible::role() const {
  return host()->isWindow() ? QAccessible::Window : QAccessible::Client;
}

const AccessIndex& HostAccessible::index() const {
  const AccessNode* tree = host()->access_tree();
  if (indexed_generation_ != host()->access_tree_generation()) {
    index_.rebuild(tree);
    indexed_generation_ = host()->access_tree_generation();
  }
  return index_;
}

QList<QWidget*> HostAccessible::free_native_children() const {
  std::vector<const QWidget*> adopted;
  if (const AccessNode* tree = host()->access_tree()) {
    collect_adopted(*tree, adopted);
  }
  QList<QWidget*> free;
  for (QObject* object : host()->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child != nullptr && !child->isWindow() && child->isVisible() &&
        std::find(adopted.begin(), adopted.end(), child) == adopted.end()) {
      free.push_back(child);
    }
  }
  return free;
}

int HostAccessible::childCount() const {
  const int root = index().root_key().has_value() ? 1 : 0;
  return root + static_cast<int>(free_native_children().size());
}

QAccessibleInterface* HostAccessible::child(int index) const {
  const std::optional<std::string>& root = this->index().root_key();
  if (root.has_value()) {
    if (index == 0) {
      return node_interface(*root);
    }
    --index;
  }
  const QList<QWidget*> natives = free_native_children();
  if (index < 0 || index >= natives.size()) {
    return nullptr;
  }
  return QAccessible::queryAccessibleInterface(natives[index]);
}

int HostAccessible::indexOfChild(const QAccessibleInterface* child) const {
  return index_of_child(*this, child);
}

QAccessibleInterface* HostAccessible::childAt(int x, int y) const {
  // Native children come last, as they are shown over the painting.
  return topmost_child_at(*this, x, y);
}

QAccessibleInterface* HostAccessible::node_interface(const std::string& key) const {
  const IndexedNode* entry = index().find(key);
  if (entry == nullptr) {
    return nullptr;
  }
  if (entry->node->native != nullptr) {
    name_native(*entry->node);
    return QAccessible::queryAccessibleInterface(entry->node->native);
  }
  auto found = node_ids_.find(key);
  if (found == node_ids_.end()) {
    auto* created = new NodeAccessible(this, key);
    found = node_ids_.emplace(key, QAccessible::registerAccessibleInterface(created)).first;
  }
  return QAccessible::accessibleInterface(found->second);
}

void HostAccessible::drop_vanished_nodes() {
  const AccessIndex& current = index();
  for (auto entry = node_ids_.begin(); entry != node_ids_.end();) {
    if (current.find(entry->first) == nullptr) {
      QAccessible::deleteAccessibleInterface(entry->second);
      entry = node_ids_.erase(entry);
    } else {
      ++entry;
    }
  }
}

namespace {

QAccessibleInterface* host_factory(const QString& class_name, QObject* object) {
  static_cast<void>(class_name);
  if (auto* host = dynamic_cast<HostWidget*>(object)) {
    return new HostAccessible(host);
  }
  return nullptr;
}

// Qt's bridge tells one state per state event, so each flipped flag gets its own.
void send_state_changes(const AccessStates& flipped, QAccessibleInterface& node) {
  const auto send = [&](auto set_flag) {
    QAccessible::State state;
    set_flag(state);
    QAccessibleStateChangeEvent event(&node, state);
    QAccessible::updateAccessibility(&event);
  };
  if (flipped.focused) {
    send([](QAccessible::State& state) { state.focused = true; });
  }
  if (flipped.disabled) {
    send([](QAccessible::State& state) { state.disabled = true; });
  }
  if (flipped.busy) {
    send([](QAccessible::State& state) { state.busy = true; });
  }
  if (flipped.checked) {
    send([](QAccessible::State& state) { state.checked = true; });
  }
  if (flipped.expanded) {
    send([](QAccessible::State& state) { state.expanded = true; });
  }
  if (flipped.selected) {
    QAccessibleEvent event(&node, node.state().selected ? QAccessible::SelectionAdd
                                                        : QAccessible::SelectionRemove);
    QAccessible::updateAccessibility(&event);
  }
}

// Qt's bridge tells a reordered object's children in a form AT-SPI clients reject, so each
// child that was not there before is told as created (which names it and its parent); the
// objects of removed children are dropped after the changes, which tells their removal.
void send_new_children(const AccessNode& before, const IndexedNode& now, HostAccessible& window) {
  for (std::size_t index = 0; index < now.child_keys.size(); ++index) {
    const std::string& id = now.node->children[index].id;
    const bool existed = std::ranges::any_of(
        before.children, [&id](const AccessNode& child) { return child.id == id; });
    if (existed) {
      continue;
    }
    if (QAccessibleInterface* child = window.node_interface(now.child_keys[index])) {
      QAccessibleEvent event(child, QAccessible::ObjectCreated);
      QAccessible::updateAccessibility(&event);
    }
  }
}

void send_change(const AccessChange& change, const AccessNode& node,
                 QAccessibleInterface& target) {
  if (node.native != nullptr) {
    // The widget tells its own focus, states and text; only its name is ours.
    if (change.kind == AccessChangeKind::Name || change.kind == AccessChangeKind::Description) {
      name_native(node);
    }
    return;
  }
  QAccessible::Event type = QAccessible::ObjectReorder;
  switch (change.kind) {
    case AccessChangeKind::Value: {
      // text() never gives a password's value, so only the change itself is told.
      QAccessibleValueChangeEvent event(&target, target.text(QAccessible::Value));
      QAccessible::updateAccessibility(&event);
      return;
    }
    case AccessChangeKind::States:
      send_state_changes(change.flipped, target);
      return;
    case AccessChangeKind::Focus:
      type = QAccessible::Focus;
      break;
    case AccessChangeKind::Name:
      type = QAccessible::NameChanged;
      break;
    case AccessChangeKind::Description:
      type = QAccessible::DescriptionChanged;
      break;
    case AccessChangeKind::Children:
      return;  // see send_new_children
  }
  QAccessibleEvent event(&target, type);
  QAccessible::updateAccessibility(&event);
}

void tell_new_root(HostAccessible& window) {
  if (const std::optional<std::string>& root = window.index().root_key()) {
    if (QAccessibleInterface* node = window.node_interface(*root)) {
      QAccessibleEvent event(node, QAccessible::ObjectCreated);
      QAccessible::updateAccessibility(&event);
    }
  }
}

}  // namespace

void announce_access_changes(HostWidget& host, std::optional<AccessNode>& announced) {
  // Building and comparing trees every frame is only worth it for a listener.
  if (!QAccessible::isActive()) {
    announced.reset();
    return;
  }
  auto* window = dynamic_cast<HostAccessible*>(QAccessible::queryAccessibleInterface(&host));
  const AccessNode* current = host.access_tree();
  if (window == nullptr) {
    announced.reset();
    return;
  }
  if (current == nullptr) {
    announced.reset();
    window->drop_vanished_nodes();
    return;
  }
  if (announced.has_value()) {
    const AccessIndex& index = window->index();
    for (const AccessChange& change : access_changes(*announced, *current)) {
      const IndexedNode* entry = index.find(change.id);
      QAccessibleInterface* target = window->node_interface(change.id);
      if (entry == nullptr || target == nullptr) {
        continue;
      }
      if (change.kind == AccessChangeKind::Children) {
        if (const AccessNode* before = announced->find(change.id)) {
          send_new_children(*before, *entry, *window);
        }
      } else {
        send_change(change, *entry->node, *target);
      }
    }
    if (announced->id != current->id || announced->role != current->role) {
      tell_new_root(*window);  // the dialog in place of the workspace, or back
    }
  } else {
    tell_new_root(*window);
  }
  window->drop_vanished_nodes();
  announced = *current;
}

void install_accessibility_bridge() {
  static const bool installed = [] {
    QAccessible::installFactory(host_factory);
    return true;
  }();
  static_cast<void>(installed);
}

}  // namespace wexo_ui::detail
