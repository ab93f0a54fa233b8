// The command palette's way into a hosted root widget: its search providers and resources,
// its typed operations, and the action registry and shared document that document actions
// are dispatched to.
#pragma once

#include <memory>

#include "framework/actions/dispatch.h"
#include "framework/actions/registry.h"
#include "framework/crdt/document.h"
#include "framework/ui/command_palette.h"
#include "framework/ui/widget.h"

namespace wexo_ui::detail {

class RootPaletteBackend final : public CommandPaletteBackend {
 public:
  // `root` must outlive the backend.
  explicit RootPaletteBackend(Widget& root) : root_(root) {}

  // Document actions go to `document` through `registry` (both must outlive the backend);
  // without them a document action fails with a text saying so.
  void attach(const wexo_actions::ActionRegistry* registry, crdt::Document* document);

  std::vector<std::shared_ptr<const SearchProvider>> search_providers() override;
  std::optional<wexo_actions::Resource> lookup_resource(std::string_view id) override;
  wexo_actions::OperationBegin begin_operation(const wexo_actions::InvocationId& invocation,
                                               const wexo_actions::EncodedAction& payload) override;
  wexo_actions::OperationPoll poll_operation(const wexo_actions::InvocationId& invocation) override;
  std::expected<void, std::string> dispatch_document_action(
      const wexo_actions::EncodedAction& payload,
      const wexo_actions::ActionContext& context) override;

 private:
  Widget& root_;
  crdt::Document* document_ = nullptr;
  std::unique_ptr<wexo_actions::ActionHost> action_host_;
};

}  // namespace wexo_ui::detail
