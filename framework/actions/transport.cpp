#include "framework/actions/transport.h"

namespace wexo_actions {

std::expected<void, ActionError> LocalTransport::replicate(crdt::Document& document,
                                                           const EncodedAction& payload,
                                                           const DocumentAction& action) {
  auto applied = action.apply(document);
  // One action, one change: collaborators receive it whole even when it wrote several keys.
  document.commit();
  if (!applied) {
    return std::unexpected(
        ActionError{ActionError::Kind::Apply, payload.type_name, std::move(applied.error())});
  }
  return {};
}

}  // namespace wexo_actions
