// Which control of the workspace holds the keyboard. One value, owned by DbClientApp and
// changed only through its focus operations (focus.cpp): the editor's and the divider's own
// focus flags follow it, never the other way round.
#pragma once

#include <cstddef>
#include <cstdint>

namespace db_client {

// The focus stops in reading order: Tab visits them in this order, Shift+Tab backwards.
enum class FocusStop : std::uint8_t {
  None,
  SidebarToggle,  // the sidebar's toggle (shown in a narrow window or a hidden sidebar)
  Connection,     // a connection row of the sidebar; index = profile index
  NewConnection,  // the sidebar's "New connection" button
  Tree,           // the schema tree; index = the cursor row
  Tabs,           // the tab strip; the selected tab carries the ring
  Run,            // the toolbar's Run (or Stop) button
  Snippets,       // the toolbar's "Snippets" button
  Explain,        // the toolbar's "Explain" button
  Editor,
  Divider,
  Filter,  // the Data tab's filter field
  Grid,    // the grid of the shown tab
  ExportCancel,  // the Cancel button of the running export's progress card
  Plan,    // the plan view, in the query tab's result area while a plan is shown
  Chart,   // the Chart tab's controls
};

struct WorkspaceFocus {
  FocusStop stop = FocusStop::None;
  std::size_t index = 0;
  friend bool operator==(const WorkspaceFocus&, const WorkspaceFocus&) = default;
};

}  // namespace db_client
