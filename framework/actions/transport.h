// Where a dispatched document action goes. The local transport applies it to this
// replica's document; the document library's own change log carries it to collaborators.
#pragma once

#include <expected>

#include "framework/actions/action_error.h"
#include "framework/actions/action_spec.h"
#include "framework/actions/document_action.h"
#include "framework/crdt/document.h"

namespace wexo_actions {

class ActionTransport {
 public:
  virtual ~ActionTransport() = default;
  // Makes `action` (encoded as `payload`) take effect in `document`.
  virtual std::expected<void, ActionError> replicate(crdt::Document& document,
                                                     const EncodedAction& payload,
                                                     const DocumentAction& action) = 0;
};

class LocalTransport final : public ActionTransport {
 public:
  // Applies the action to `document` and commits it as one change; an apply failure is an
  // Apply error carrying the document's message (writes made before it stay).
  std::expected<void, ActionError> replicate(crdt::Document& document, const EncodedAction& payload,
                                             const DocumentAction& action) override;
};

}  // namespace wexo_actions
