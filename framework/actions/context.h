// What an action is about, as shown next to it in reports and history.
#pragma once

#include <string>

namespace wexo_actions {

struct ActionContext {
  std::string resource_type;   // e.g. "org.wexo.Database"
  std::string resource_label;  // e.g. "Database"
  std::string title;           // e.g. "Add connection"

  // This context with each empty field taken from `caller`; fields set here win.
  ActionContext enriched_by(const ActionContext& caller) const;

  friend bool operator==(const ActionContext&, const ActionContext&) = default;
};

}  // namespace wexo_actions
