// Exposes each HostWidget's AccessNode tree through QAccessibleInterface: the host's own
// interface lists its native child widgets followed by the root node, and every node
// becomes an interface with its name, description, value, role, states and actions.
#pragma once

namespace wexo_ui::detail {

// Installs the accessibility factory for HostWidget; idempotent.
void install_accessibility_bridge();

}  // namespace wexo_ui::detail
