// A typed change of the shared document. Applications implement it for their own action
// types and register a decoder per type name, so that payloads from the command search or
// from collaborators take the same road as local dispatches.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/crdt/document.h"

namespace wexo_actions {

class DocumentAction {
 public:
  virtual ~DocumentAction() = default;

  // The variant and its fields, for logs and test failures.
  virtual std::string debug_string() const = 0;
  // Applies the change; answers the document library's error when a write fails.
  virtual std::expected<void, std::string> apply(crdt::Document& document) const = 0;
  // True for a change that stays on this replica and is never sent to collaborators.
  virtual bool is_local_only() const = 0;
  // The compact JSON payload of the action (the text its decoder reads back).
  virtual std::string to_json() const = 0;
};

// Turns a payload's JSON text back into an action, or answers the reader's message.
using DocumentActionDecoder =
    std::function<std::expected<std::unique_ptr<DocumentAction>, std::string>(std::string_view)>;

}  // namespace wexo_actions
