/*
 * Forwards searches, resource lookups and typed operations to the root widget, running operations
 * with background completion. Document actions instead go through an ActionHost built on the
 * attached registry and applied to the attached document.
 */
#include "framework/ui/detail/palette_backend.h"

namespace wexo_ui::detail {

// Calling attach again replaces the host. A null registry drops it, and a null document leaves
// nothing to apply actions to; either way later document actions fail.
void RootPaletteBackend::attach(const wexo_actions::ActionRegistry* registry,
                                crdt::Document* document) {
  document_ = document;
  action_host_ =
      registry != nullptr ? std::make_unique<wexo_actions::ActionHost>(*registry) : nullptr;
}

std::vector<std::shared_ptr<const SearchProvider>> RootPaletteBackend::search_providers() {
  return root_.search_providers();
}

std::optional<wexo_actions::Resource> RootPaletteBackend::lookup_resource(std::string_view id) {
  return root_.lookup_resource(id);
}

wexo_actions::OperationBegin RootPaletteBackend::begin_operation(
    const wexo_actions::InvocationId& invocation, const wexo_actions::EncodedAction& payload) {
  return root_.begin_typed_operation(invocation, payload, wexo_actions::Completion::Background);
}

wexo_actions::OperationPoll RootPaletteBackend::poll_operation(
    const wexo_actions::InvocationId& invocation) {
  return root_.poll_typed_operation(invocation, false);
}

std::expected<void, std::string> RootPaletteBackend::dispatch_document_action(
    const wexo_actions::EncodedAction& payload, const wexo_actions::ActionContext& context) {
  if (action_host_ == nullptr || document_ == nullptr) {
    return std::unexpected("no shared document to change");
  }
  // A failed dispatch is returned as the error's display text, so the caller receives readable
  // text rather than an error object.
  if (auto dispatched = action_host_->dispatch_encoded(*document_, payload, context); !dispatched) {
    return std::unexpected(dispatched.error().display());
  }
  return {};
}

}  // namespace wexo_ui::detail
