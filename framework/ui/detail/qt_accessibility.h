// Exposes each HostWidget's AccessNode tree through QAccessibleInterface: the host's own
// interface holds the root node (then any showing native child that no node adopts), and
// every node becomes an interface with its name, description, value, role, states, bounds,
// actions and key bindings; tables and their cells add Qt's table interfaces. See
// qt_access_objects.h.
#pragma once

#include <optional>

#include "framework/ui/access_node.h"

namespace wexo_ui {
class HostWidget;
}

namespace wexo_ui::detail {

// Installs the accessibility factory for HostWidget; idempotent.
void install_accessibility_bridge();

// Tells assistive technology what changed (see access_changes.h) between `announced`, the
// tree it was last told about, and the host's current tree; `announced` becomes the
// current tree. While nothing listens it does nothing and keeps no copy.
void announce_access_changes(HostWidget& host, std::optional<AccessNode>& announced);

}  // namespace wexo_ui::detail
