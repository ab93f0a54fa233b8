/*
 * Fills the gaps of one action context from another, field by field, without overwriting values
 * already set.
 */
#include "framework/actions/context.h"

namespace wexo_actions {

ActionContext ActionContext::enriched_by(const ActionContext& caller) const {
  // Example: title "Rename" is kept, while an empty label takes the caller's.
  ActionContext enriched = *this;
  if (enriched.resource_type.empty()) {
    enriched.resource_type = caller.resource_type;
  }
  if (enriched.resource_label.empty()) {
    enriched.resource_label = caller.resource_label;
  }
  if (enriched.title.empty()) {
    enriched.title = caller.title;
  }
  return enriched;
}

}  // namespace wexo_actions
