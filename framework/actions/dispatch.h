// The road of one typed document action:
//   encode -> bound_dispatch::typed_action_before -> note heads and actor
//   -> transport.replicate -> note heads -> bound_dispatch::report_typed_action.
// `ActionHost::dispatch_with_context` is the entry applications call; a failure is logged
// once as the warning "action dispatch failed" with the error's display text.
// Everything runs on the thread that owns the document (the UI thread).
#pragma once

#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "framework/actions/action_error.h"
#include "framework/actions/action_spec.h"
#include "framework/actions/context.h"
#include "framework/actions/document_action.h"
#include "framework/actions/registry.h"
#include "framework/actions/transport.h"
#include "framework/crdt/document.h"

namespace wexo_actions {

// One completed dispatch: what was applied, on whose behalf, and how the heads moved
// (equal heads mean the action found nothing to change).
struct DispatchReport {
  EncodedAction payload;
  ActionContext context;
  crdt::ActorId actor;
  std::vector<crdt::ChangeHash> heads_before;
  std::vector<crdt::ChangeHash> heads_after;
};

namespace bound_dispatch {

// Refuses a payload that collaborators could not read back: its type needs a registered
// decoder (UnknownType otherwise) and its JSON must decode (Decode otherwise).
std::expected<void, ActionError> typed_action_before(const ActionRegistry& registry,
                                                     const EncodedAction& payload);

// Appends the report to `journal`, oldest first.
void report_typed_action(std::vector<DispatchReport>& journal, DispatchReport report);

}  // namespace bound_dispatch

namespace executor {

// Runs the road above without logging; the report is also appended to `journal`.
std::expected<DispatchReport, ActionError> dispatch_by_with_context(
    const ActionRegistry& registry, ActionTransport& transport,
    std::vector<DispatchReport>& journal, crdt::Document& document, std::string_view type_name,
    const ActionContext& context, const DocumentAction& action);

// As above with an empty context.
std::expected<DispatchReport, ActionError> dispatch_by(const ActionRegistry& registry,
                                                       ActionTransport& transport,
                                                       std::vector<DispatchReport>& journal,
                                                       crdt::Document& document,
                                                       std::string_view type_name,
                                                       const DocumentAction& action);

}  // namespace executor

class ActionHost {
 public:
  // `registry` must outlive the host. Dispatches go through a LocalTransport.
  explicit ActionHost(const ActionRegistry& registry);
  // Dispatches go through `transport` instead.
  ActionHost(const ActionRegistry& registry, std::unique_ptr<ActionTransport> transport);

  // Dispatches `action` as a payload of `type_name`. The context is enriched by the
  // registry's label of its resource kind when it has none. Failures are logged once.
  std::expected<void, ActionError> dispatch_with_context(crdt::Document& document,
                                                         std::string_view type_name,
                                                         const ActionContext& context,
                                                         const DocumentAction& action);

  // Decodes a payload from the command search or a collaborator and dispatches it.
  std::expected<void, ActionError> dispatch_encoded(crdt::Document& document,
                                                    const EncodedAction& payload,
                                                    const ActionContext& context);

  // Completed dispatches, oldest first.
  const std::vector<DispatchReport>& reports() const { return reports_; }

 private:
  const ActionRegistry& registry_;
  std::unique_ptr<ActionTransport> transport_;
  std::vector<DispatchReport> reports_;
};

}  // namespace wexo_actions
