#include "framework/ui/detail/qt_accessibility.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <map>
#include <vector>

#include "framework/ui/access_changes.h"
#include "framework/ui/host.h"

namespace wexo_ui::detail {

namespace {

using NodePath = std::vector<int>;

QAccessible::Role to_qt_role(AccessRole role) {
  switch (role) {
    case AccessRole::Application:
      return QAccessible::Application;
    case AccessRole::Dialog:
      return QAccessible::Dialog;
    case AccessRole::Group:
      return QAccessible::Grouping;
    case AccessRole::Toolbar:
      return QAccessible::ToolBar;
    case AccessRole::TabList:
      return QAccessible::PageTabList;
    case AccessRole::Tab:
      return QAccessible::PageTab;
    case AccessRole::TabPanel:
      return QAccessible::Pane;
    case AccessRole::List:
      return QAccessible::List;
    case AccessRole::ListItem:
      return QAccessible::ListItem;
    case AccessRole::Region:
      return QAccessible::Section;
    case AccessRole::Tree:
      return QAccessible::Tree;
    case AccessRole::TreeItem:
      return QAccessible::TreeItem;
    case AccessRole::Menu:
      return QAccessible::PopupMenu;
    case AccessRole::MenuItem:
      return QAccessible::MenuItem;
    case AccessRole::Button:
      return QAccessible::Button;
    case AccessRole::ToggleButton:
      return QAccessible::CheckBox;
    case AccessRole::RadioButton:
      return QAccessible::RadioButton;
    case AccessRole::Splitter:
      return QAccessible::Splitter;
    case AccessRole::TextField:
      return QAccessible::EditableText;
    case AccessRole::TextEditor:
      return QAccessible::EditableText;
    case AccessRole::Status:
      return QAccessible::StatusBar;
  }
  return QAccessible::NoRole;
}

QString to_qstring(const std::optional<std::string>& text) {
  return text.has_value() ? QString::fromStdString(*text) : QString();
}

class NodeAccessible;

// The host's interface: Qt's widget interface for the native children, plus the root
// node after them. Node interfaces are created on demand, one per path, and live as long
// as the host's interface (Qt deletes registered interfaces when their id is released).
class HostAccessible final : public QAccessibleWidget {
 public:
  explicit HostAccessible(HostWidget* host) : QAccessibleWidget(host, QAccessible::Client) {}
  ~HostAccessible() override;

  HostWidget* host() const { return static_cast<HostWidget*>(widget()); }

  int childCount() const override {
    return QAccessibleWidget::childCount() + (host()->access_tree() != nullptr ? 1 : 0);
  }
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;

  QAccessibleInterface* node_interface(const NodePath& path) const;

 private:
  mutable std::map<NodePath, QAccessible::Id> node_ids_;
};

class NodeAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  NodeAccessible(const HostAccessible* owner, NodePath path)
      : owner_(owner), host_(owner->host()), path_(std::move(path)) {}

  bool isValid() const override { return node() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return host_ != nullptr ? host_->window()->windowHandle() : nullptr;
  }

  QAccessibleInterface* parent() const override {
    if (path_.size() == 1) {
      return QAccessible::queryAccessibleInterface(host_.data());
    }
    return owner_->node_interface(NodePath(path_.begin(), path_.end() - 1));
  }
  QAccessibleInterface* child(int index) const override {
    const AccessNode* current = node();
    if (current == nullptr || index < 0 || index >= static_cast<int>(current->children.size())) {
      return nullptr;
    }
    NodePath child_path = path_;
    child_path.push_back(index);
    return owner_->node_interface(child_path);
  }
  int childCount() const override {
    const AccessNode* current = node();
    return current != nullptr ? static_cast<int>(current->children.size()) : 0;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int index = 0; index < childCount(); ++index) {
      if (this->child(index) == child) {
        return index;
      }
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int index = 0; index < childCount(); ++index) {
      QAccessibleInterface* candidate = child(index);
      if (candidate != nullptr && candidate->rect().contains(x, y)) {
        return candidate;
      }
    }
    return nullptr;
  }

  QString text(QAccessible::Text kind) const override {
    const AccessNode* current = node();
    if (current == nullptr) {
      return {};
    }
    switch (kind) {
      case QAccessible::Name:
        return to_qstring(current->label);
      case QAccessible::Description:
        return to_qstring(current->description);
      case QAccessible::Value:
        return current->states.protected_text ? QString() : to_qstring(current->value);
      case QAccessible::Help:
        return QString::fromStdString(current->id);
      default:
        return {};
    }
  }
  void setText(QAccessible::Text kind, const QString& text) override {
    static_cast<void>(kind);
    static_cast<void>(text);
  }

  QRect rect() const override {
    const AccessNode* current = node();
    if (current != nullptr && current->bounds.has_value() && host_ != nullptr) {
      const Rect& bounds = *current->bounds;
      const QPoint origin =
          host_->mapToGlobal(QPoint(static_cast<int>(bounds.x0), static_cast<int>(bounds.y0)));
      return {origin, QSize(static_cast<int>(bounds.width()), static_cast<int>(bounds.height()))};
    }
    const QAccessibleInterface* up = parent();
    return up != nullptr ? up->rect() : QRect();
  }

  QAccessible::Role role() const override {
    const AccessNode* current = node();
    return current != nullptr ? to_qt_role(current->role) : QAccessible::NoRole;
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    const AccessNode* current = node();
    if (current == nullptr) {
      state.invalid = true;
      return state;
    }
    const AccessStates& flags = current->states;
    state.focused = flags.focused;
    state.focusable = flags.focusable;
    state.disabled = flags.disabled;
    state.busy = flags.busy;
    state.passwordEdit = flags.protected_text;
    state.checkable =
        current->role == AccessRole::ToggleButton || current->role == AccessRole::RadioButton;
    state.checked = flags.checked;
    state.expandable = flags.expanded;
    state.expanded = flags.expanded;
    state.selectable = current->role == AccessRole::ListItem;
    state.selected = flags.selected;
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) {
      return static_cast<QAccessibleActionInterface*>(this);
    }
    return nullptr;
  }

  QStringList actionNames() const override {
    const AccessNode* current = node();
    if (current == nullptr) {
      return {};
    }
    QStringList names;
    if (current->states.action_target) {
      names << pressAction();
    }
    if (current->role == AccessRole::Splitter) {
      names << increaseAction() << decreaseAction() << showMenuAction();
    }
    return names;
  }

  void doAction(const QString& name) override {
    const AccessNode* current = node();
    if (current == nullptr || host_ == nullptr) {
      return;
    }
    if (name == pressAction()) {
      if (current->states.action_target) {
        const std::string id = current->id;  // the tree is rebuilt by the action
        host_->perform_semantic_action(id, std::monostate{});
      } else {
        host_->perform_access_action(AccessAction::Activate);
      }
    } else if (name == increaseAction()) {
      host_->perform_access_action(AccessAction::Increment);
    } else if (name == decreaseAction()) {
      host_->perform_access_action(AccessAction::Decrement);
    } else if (name == showMenuAction()) {
      host_->perform_access_action(AccessAction::ShowMenu);
    }
  }

  QStringList keyBindingsForAction(const QString& name) const override {
    static_cast<void>(name);
    return {};
  }

 private:
  // The node at path_ in the host's current tree, or null once the tree changed shape.
  const AccessNode* node() const {
    if (host_ == nullptr) {
      return nullptr;
    }
    const AccessNode* current = host_->access_tree();
    for (std::size_t depth = 1; current != nullptr && depth < path_.size(); ++depth) {
      const int index = path_[depth];
      if (index < 0 || index >= static_cast<int>(current->children.size())) {
        return nullptr;
      }
      current = &current->children[static_cast<std::size_t>(index)];
    }
    return current;
  }

  const HostAccessible* owner_;
  QPointer<HostWidget> host_;
  // path_[0] is always 0 (the root); each further entry is a child index.
  NodePath path_;
};

HostAccessible::~HostAccessible() {
  for (const auto& [path, id] : node_ids_) {
    QAccessible::deleteAccessibleInterface(id);
  }
}

QAccessibleInterface* HostAccessible::child(int index) const {
  const int native_children = QAccessibleWidget::childCount();
  if (index < native_children) {
    return QAccessibleWidget::child(index);
  }
  if (index == native_children && host()->access_tree() != nullptr) {
    return node_interface({0});
  }
  return nullptr;
}

int HostAccessible::indexOfChild(const QAccessibleInterface* child) const {
  const int native = QAccessibleWidget::indexOfChild(child);
  if (native >= 0) {
    return native;
  }
  if (host()->access_tree() != nullptr && child == node_interface({0})) {
    return QAccessibleWidget::childCount();
  }
  return -1;
}

QAccessibleInterface* HostAccessible::node_interface(const NodePath& path) const {
  auto found = node_ids_.find(path);
  if (found == node_ids_.end()) {
    auto* created = new NodeAccessible(this, path);
    found = node_ids_.emplace(path, QAccessible::registerAccessibleInterface(created)).first;
  }
  return QAccessible::accessibleInterface(found->second);
}

QAccessibleInterface* host_factory(const QString& class_name, QObject* object) {
  static_cast<void>(class_name);
  if (auto* host = dynamic_cast<HostWidget*>(object)) {
    return new HostAccessible(host);
  }
  return nullptr;
}

QAccessible::State to_qt_states(const AccessStates& flags) {
  QAccessible::State state;
  state.focused = flags.focused;
  state.disabled = flags.disabled;
  state.busy = flags.busy;
  state.checked = flags.checked;
  state.expandable = flags.expanded;
  state.expanded = flags.expanded;
  return state;
}

void send_change(const AccessChange& change, QAccessibleInterface& node) {
  QAccessible::Event type = QAccessible::ObjectReorder;
  switch (change.kind) {
    case AccessChangeKind::Value: {
      // text() never gives a password's value, so only the change itself is told.
      QAccessibleValueChangeEvent event(&node, node.text(QAccessible::Value));
      QAccessible::updateAccessibility(&event);
      return;
    }
    case AccessChangeKind::States: {
      QAccessibleStateChangeEvent event(&node, to_qt_states(change.flipped));
      QAccessible::updateAccessibility(&event);
      return;
    }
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
      type = QAccessible::ObjectReorder;
      break;
  }
  QAccessibleEvent event(&node, type);
  QAccessible::updateAccessibility(&event);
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
  if (window == nullptr || current == nullptr) {
    announced.reset();
    return;
  }
  if (announced.has_value()) {
    for (const AccessChange& change : access_changes(*announced, *current)) {
      NodePath path{0};
      path.insert(path.end(), change.path.begin(), change.path.end());
      if (QAccessibleInterface* node = window->node_interface(path)) {
        send_change(change, *node);
      }
    }
  }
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
