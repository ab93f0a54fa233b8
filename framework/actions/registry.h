// The application's action registry: the resource kinds it publishes, the actions each
// kind offers, and the decoders that turn typed payloads back into document actions.
// Filled on the UI thread at start-up; read by the host when it resolves an invocation.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/action_error.h"
#include "framework/actions/action_spec.h"
#include "framework/actions/document_action.h"

namespace wexo_actions {

struct ResourceKind {
  std::string id;     // e.g. "database.table"
  std::string label;  // e.g. "Table"
};

class ActionRegistry {
 public:
  // Adds a kind, or replaces the label of a kind with the same id.
  void register_resource_kind(ResourceKind kind);
  // The kind registered under `id`, or nullptr.
  const ResourceKind* resource_kind(std::string_view id) const;
  const std::vector<ResourceKind>& resource_kinds() const { return kinds_; }

  // Adds an action offered by every resource of `kind`; a spec with the same name replaces
  // the earlier one, keeping its position.
  void register_spec(std::string_view kind, ActionSpec spec);
  // The specs of `kind` in registration order (empty when none).
  const std::vector<ActionSpec>& specs(std::string_view kind) const;
  // The spec `action_name` of `kind`, or nullptr.
  const ActionSpec* find_spec(std::string_view kind, std::string_view action_name) const;

  // Installs (or replaces) the decoder for payloads of `type_name`.
  void register_decoder(std::string type_name, DocumentActionDecoder decoder);
  bool has_decoder(std::string_view type_name) const;
  // The action a payload stands for: UnknownType without a decoder for its type name,
  // Decode (with the reader's message) when its JSON does not decode.
  std::expected<std::unique_ptr<DocumentAction>, ActionError> decode(
      const EncodedAction& payload) const;

 private:
  std::vector<ResourceKind> kinds_;
  std::map<std::string, std::vector<ActionSpec>, std::less<>> specs_;
  std::map<std::string, DocumentActionDecoder, std::less<>> decoders_;
};

}  // namespace wexo_actions
