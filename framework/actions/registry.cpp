/*
 * Holds three lookups: resource kinds in registration order, action specs grouped by kind name,
 * and decoders keyed by payload type name. Registering again under an existing kind id, action
 * name or type name updates that entry instead of adding another, so lookups see the latest
 * registration.
 */
#include "framework/actions/registry.h"

#include <algorithm>
#include <utility>

namespace wexo_actions {

void ActionRegistry::register_resource_kind(ResourceKind kind) {
  const auto existing = std::find_if(
      kinds_.begin(), kinds_.end(), [&](const ResourceKind& known) { return known.id == kind.id; });
  // For a repeated id only the label is taken from the new kind, and the entry keeps its position.
  if (existing != kinds_.end()) {
    existing->label = std::move(kind.label);
    return;
  }
  kinds_.push_back(std::move(kind));
}

const ResourceKind* ActionRegistry::resource_kind(std::string_view id) const {
  const auto found = std::find_if(kinds_.begin(), kinds_.end(),
                                  [&](const ResourceKind& known) { return known.id == id; });
  // Linear search over the kinds in registration order; nullptr when the id is unknown.
  return found == kinds_.end() ? nullptr : &*found;
}

void ActionRegistry::register_spec(std::string_view kind, ActionSpec spec) {
  auto slot = specs_.find(kind);
  // A kind's list is created when its first spec is registered.
  if (slot == specs_.end()) {
    slot = specs_.emplace(std::string(kind), std::vector<ActionSpec>{}).first;
  }
  auto& kind_specs = slot->second;
  const auto existing =
      std::find_if(kind_specs.begin(), kind_specs.end(),
                   [&](const ActionSpec& known) { return known.name == spec.name; });
  // A spec with the same name replaces the whole earlier spec but keeps its position in the list.
  if (existing != kind_specs.end()) {
    *existing = std::move(spec);
    return;
  }
  kind_specs.push_back(std::move(spec));
}

const std::vector<ActionSpec>& ActionRegistry::specs(std::string_view kind) const {
  // Unknown kinds share one static empty list, so callers always receive a valid reference.
  static const std::vector<ActionSpec> kNone;
  const auto found = specs_.find(kind);
  return found == specs_.end() ? kNone : found->second;
}

const ActionSpec* ActionRegistry::find_spec(std::string_view kind,
                                            std::string_view action_name) const {
  const auto& kind_specs = specs(kind);
  const auto found =
      std::find_if(kind_specs.begin(), kind_specs.end(),
                   [&](const ActionSpec& known) { return known.name == action_name; });
  return found == kind_specs.end() ? nullptr : &*found;
}

void ActionRegistry::register_decoder(std::string type_name, DocumentActionDecoder decoder) {
  // A later decoder for the same type name replaces the earlier one.
  decoders_.insert_or_assign(std::move(type_name), std::move(decoder));
}

bool ActionRegistry::has_decoder(std::string_view type_name) const {
  return decoders_.find(type_name) != decoders_.end();
}

std::expected<std::unique_ptr<DocumentAction>, ActionError> ActionRegistry::decode(
    const EncodedAction& payload) const {
  const auto found = decoders_.find(payload.type_name);
  if (found == decoders_.end()) {
    // UnknownType leaves the message empty, so display shows only the type name.
    return std::unexpected(ActionError{ActionError::Kind::UnknownType, payload.type_name, {}});
  }
  auto decoded = found->second(payload.json);
  if (!decoded) {
    // The decoder's message goes into message, which display places after the type name.
    return std::unexpected(
        ActionError{ActionError::Kind::Decode, payload.type_name, std::move(decoded.error())});
  }
  return std::move(*decoded);
}

}  // namespace wexo_actions
