// Small builders shared by the parts of the published resources.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "actions/db_operation.h"
#include "framework/actions/action_spec.h"
#include "framework/ui/search_catalog.h"

namespace db_client::actions_detail {

inline constexpr std::string_view kSearchCategory = "Database";

// A view action ("focus", "show") carrying the operation's payload.
wexo_actions::ActionSpec view_action(std::string name, std::string label,
                                     const DbClientOperation& operation);
// A command action carrying `payload`.
wexo_actions::ActionSpec command_action(std::string name, std::string label,
                                        wexo_actions::EncodedAction payload, bool destructive);
wexo_actions::ActionSpec command_action(std::string name, std::string label,
                                        const DbClientOperation& operation,
                                        bool destructive = false);

// A search document in category "Database" whose choice invokes `action` on `key`.
wexo_ui::SearchDocument search_document(std::string key, std::string search_text,
                                        std::string title, std::optional<std::string> subtitle,
                                        std::optional<std::string> description, std::string action);

}  // namespace db_client::actions_detail
