/*
 * Carries a typed document action from the host to the document. dispatch_with_context adds the
 * registry's resource label to the context; the executor then encodes the action, checks that the
 * registry can decode it again, notes heads and actor, hands it to the transport, notes heads
 * again and appends the report to the host's journal. The road stops at the first failing step.
 * Only the host logs, once per failure; the executor never does.
 */
#include "framework/actions/dispatch.h"

#include <string>
#include <utility>

#include "framework/actions/log.h"

namespace wexo_actions {

namespace bound_dispatch {

std::expected<void, ActionError> typed_action_before(const ActionRegistry& registry,
                                                     const EncodedAction& payload) {
  // Decoding our own encoding catches an encoder that drifted from its decoder before the
  // change reaches any replica.
  auto decoded = registry.decode(payload);
  if (!decoded) {
    return std::unexpected(std::move(decoded.error()));
  }
  return {};
}

void report_typed_action(std::vector<DispatchReport>& journal, DispatchReport report) {
  journal.push_back(std::move(report));
}

}  // namespace bound_dispatch

namespace executor {

std::expected<DispatchReport, ActionError> dispatch_by_with_context(
    const ActionRegistry& registry, ActionTransport& transport,
    std::vector<DispatchReport>& journal, crdt::Document& document, std::string_view type_name,
    const ActionContext& context, const DocumentAction& action) {
  DispatchReport report;
  // The payload is the action encoded again, so dispatch_encoded records the decoded action's own
  // JSON, not the incoming text.
  report.payload = EncodedAction{std::string(type_name), action.to_json()};
  report.context = context;
  // Validation comes before the heads are noted, so a rejected payload never reaches the transport
  // and leaves no report.
  if (auto accepted = bound_dispatch::typed_action_before(registry, report.payload); !accepted) {
    return std::unexpected(std::move(accepted.error()));
  }
  // Heads are read right before and right after replicate, so the report brackets exactly this
  // change.
  report.heads_before = document.heads();
  report.actor = document.actor();
  if (auto replicated = transport.replicate(document, report.payload, action); !replicated) {
    return std::unexpected(std::move(replicated.error()));
  }
  report.heads_after = document.heads();
  // The journal gets a copy, and the caller receives the report as the return value.
  bound_dispatch::report_typed_action(journal, report);
  return report;
}

std::expected<DispatchReport, ActionError> dispatch_by(const ActionRegistry& registry,
                                                       ActionTransport& transport,
                                                       std::vector<DispatchReport>& journal,
                                                       crdt::Document& document,
                                                       std::string_view type_name,
                                                       const DocumentAction& action) {
  // An empty ActionContext means the report carries no resource type, label or title.
  return dispatch_by_with_context(registry, transport, journal, document, type_name,
                                  ActionContext{}, action);
}

}  // namespace executor

namespace {

// Returns the outcome unchanged; writing the warning is its only effect.
std::expected<void, ActionError> logged(std::expected<void, ActionError> outcome) {
  if (!outcome) {
    log_warning("action dispatch failed", outcome.error().display());
  }
  return outcome;
}

}  // namespace

// Delegates to the two-argument constructor with a newly made LocalTransport that the host owns.
ActionHost::ActionHost(const ActionRegistry& registry)
    : ActionHost(registry, std::make_unique<LocalTransport>()) {}

ActionHost::ActionHost(const ActionRegistry& registry, std::unique_ptr<ActionTransport> transport)
    : registry_(registry), transport_(std::move(transport)) {}

std::expected<void, ActionError> ActionHost::dispatch_with_context(crdt::Document& document,
                                                                   std::string_view type_name,
                                                                   const ActionContext& context,
                                                                   const DocumentAction& action) {
  // Only the label is looked up; an unknown resource type leaves registry_context empty, so
  // enrichment changes nothing.
  ActionContext registry_context;
  if (const ResourceKind* kind = registry_.resource_kind(context.resource_type)) {
    registry_context.resource_label = kind->label;
  }
  // enriched_by keeps a label the caller already set, so the registry's label only fills an empty
  // one.
  const auto dispatched =
      executor::dispatch_by_with_context(registry_, *transport_, reports_, document, type_name,
                                         context.enriched_by(registry_context), action);
  if (!dispatched) {
    // The report is dropped here; callers read completed dispatches through reports().
    return logged(std::unexpected(dispatched.error()));
  }
  return {};
}

std::expected<void, ActionError> ActionHost::dispatch_encoded(crdt::Document& document,
                                                              const EncodedAction& payload,
                                                              const ActionContext& context) {
  // Together with the check inside the executor, one call decodes the incoming JSON and then the
  // re-encoded JSON.
  auto action = registry_.decode(payload);
  if (!action) {
    return logged(std::unexpected(std::move(action.error())));
  }
  return dispatch_with_context(document, payload.type_name, context, **action);
}

}  // namespace wexo_actions
