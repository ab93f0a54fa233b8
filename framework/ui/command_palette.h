// The command palette: a search field over the window that queries every search provider
// of the application, lists the results ranked and paged, and invokes the chosen result's
// action through the application's published resources.
//
// Steps (one at a time):
//   Closed --open--> Searching
//   Searching --Tab (or Right) on a result--> ChoosingAction: the result's resource's
//             actions; Enter takes the highlighted one as below, Escape goes back
//   Searching --Enter on a result (its own action)--> AskingText (a text parameter, its
//                                                   field holding the parameter's initial text)
//                                 -> Confirming   (the action is destructive)
//                                 -> run
//   AskingText --Enter--> Confirming (destructive) or run;  --Escape--> Searching
//   Confirming --Enter--> run;                              --Escape--> Searching
//   run: done at once --> Closed; in progress --> Running; refused --> Failed
//   Running --poll ends done--> Closed; --failed or cancelled--> Failed
//   Failed --Enter--> Searching;  any step --Escape from Searching, Running, Failed--> Closed
// An operation still running when the palette closes keeps being polled until it ends, so
// the application never holds an operation nobody will finish; its outcome is then dropped.
//
// Plain C++: everything outside the palette is reached through CommandPaletteBackend, so
// the steps are testable without a window. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/action_spec.h"
#include "framework/actions/address.h"
#include "framework/actions/context.h"
#include "framework/actions/resource.h"
#include "framework/actions/typed_operation.h"
#include "framework/ui/command_palette_ranking.h"
#include "framework/ui/input.h"
#include "framework/ui/search_provider.h"

namespace wexo_ui {

// What the palette reaches outside itself.
class CommandPaletteBackend {
 public:
  virtual ~CommandPaletteBackend() = default;

  // The providers to query, in the order their results rank on equal matches.
  virtual std::vector<std::shared_ptr<const SearchProvider>> search_providers() = 0;
  // The resource a result's action address names, with its actions; none when it is gone.
  virtual std::optional<wexo_actions::Resource> lookup_resource(std::string_view id) = 0;
  // Offers a payload to the application's typed operations (background completion).
  virtual wexo_actions::OperationBegin begin_operation(
      const wexo_actions::InvocationId& invocation, const wexo_actions::EncodedAction& payload) = 0;
  virtual wexo_actions::OperationPoll poll_operation(
      const wexo_actions::InvocationId& invocation) = 0;
  // Dispatches a payload that no typed operation took as a document action through the
  // action registry; the failure text is the error's display text.
  virtual std::expected<void, std::string> dispatch_document_action(
      const wexo_actions::EncodedAction& payload, const wexo_actions::ActionContext& context) = 0;
};

// Control+K (Command+K on macOS), the key that opens and closes the palette.
bool is_palette_shortcut(const KeyPress& press);

enum class PaletteStep : std::uint8_t {
  Closed,
  Searching,
  ChoosingAction,
  AskingText,
  Confirming,
  Running,
  Failed
};

// The action chosen and what it has been given so far.
struct PaletteChoice {
  std::string title;  // the chosen result's title
  wexo_actions::Resource resource;
  wexo_actions::ActionSpec action;
  wexo_actions::ActionArgs args;
};

class CommandPalette {
 public:
  // Results are fetched `page_size` per provider at a time; `visible_rows` rows show at
  // once and are what PageUp/PageDown move by. Both at least 1.
  explicit CommandPalette(std::size_t page_size = 25, std::size_t visible_rows = 8);

  PaletteStep step() const { return step_; }
  bool is_open() const { return step_ != PaletteStep::Closed; }

  // Opens with an empty query (every result, in each provider's order).
  void open(CommandPaletteBackend& backend);
  // Opens straight at the action `address` names, as if its result had been chosen (a
  // shortcut for it): its text step, its confirmation, or its run. Failed when the
  // resource or the action is gone.
  void open_action(CommandPaletteBackend& backend, const wexo_actions::door::ActionAddress& address);
  // Closes from any step; a running operation keeps being polled (see header comment).
  void close();

  // Keys while open; false when the palette is closed (the key is not its).
  bool handle_key(CommandPaletteBackend& backend, const KeyPress& press);

  // Searching: replaces the query and lists its first results.
  void set_query(CommandPaletteBackend& backend, std::string query);
  // The text in the field: the query while searching, the parameter's text while asking.
  const std::string& field_text() const;
  // Moves the selection by `delta` rows, clamped; loads the next page when it comes near
  // the end of what is loaded.
  void move_selection(CommandPaletteBackend& backend, std::ptrdiff_t delta);
  void select(CommandPaletteBackend& backend, std::size_t row);
  // Enter: the next step for the selected result or action, the text given, the
  // confirmation, or back to the list from a failure.
  void activate(CommandPaletteBackend& backend);
  // Escape: back to the list from choosing an action, asking or confirming; otherwise closed.
  void back_out();
  // Tab: lists the actions of the selected result's resource.
  void show_actions(CommandPaletteBackend& backend);
  // ChoosingAction: highlights action `index` (clamped).
  void highlight_action(std::size_t index);
  // A click on listed row `index` (a result while searching, an action while choosing):
  // selects it and activates it.
  void activate_row(CommandPaletteBackend& backend, std::size_t index);
  // The rows listed now: results while searching, actions while choosing one; 0 otherwise.
  std::size_t listed_count() const;
  // The first listed row shown, and the selected or highlighted one.
  std::size_t listed_first_visible() const;
  std::optional<std::size_t> listed_selection() const;

  // Once per frame: polls the running operation, and lists the results again when a
  // provider's index was replaced since they were fetched.
  void frame(CommandPaletteBackend& backend);
  // True while an operation is being polled.
  bool needs_frames() const { return running_.has_value(); }

  const std::vector<PaletteRow>& rows() const { return rows_; }
  std::optional<std::size_t> selected() const { return selected_; }
  // The first row shown; rows [first_visible, first_visible + visible_rows) are shown.
  std::size_t first_visible() const { return first_visible_; }
  std::size_t visible_rows() const { return visible_rows_; }
  // True when a provider has results beyond those loaded.
  bool has_more() const;
  // The chosen action while asking, confirming, running or failed.
  const std::optional<PaletteChoice>& choice() const { return choice_; }
  // ChoosingAction: the resource whose actions are listed, the listed result's title, and
  // the highlighted action.
  const std::optional<wexo_actions::Resource>& action_owner() const { return action_owner_; }
  const std::string& action_owner_title() const { return action_owner_title_; }
  std::size_t highlighted_action() const { return highlighted_action_; }
  // The failure text in the Failed step.
  const std::string& failure() const { return failure_; }

 private:
  struct ProviderPages {
    std::shared_ptr<const SearchProvider> provider;
    std::optional<SearchCursor> next;  // none after its last page
    // How a rebuilt index is noticed: the first page's cursor stops being current; a query
    // answered in one page has no cursor, and then a change of the statistics tells.
    std::optional<SearchCursor> probe;
    SearchStats stats;
  };

  void requery(CommandPaletteBackend& backend);
  void load_more(CommandPaletteBackend& backend);
  bool results_stale() const;
  // The row's action address and its resource as the backend has it now (none when it is
  // gone); nullopt, after fail(), when the row has no address.
  struct RowTarget {
    wexo_actions::door::ActionAddress address;
    std::optional<wexo_actions::Resource> resource;
  };
  std::optional<RowTarget> target_of(CommandPaletteBackend& backend, const PaletteRow& row);
  void choose(CommandPaletteBackend& backend, const PaletteRow& row);
  void begin_action(CommandPaletteBackend& backend, std::string title,
                    wexo_actions::Resource resource, wexo_actions::ActionSpec action);
  void after_text();
  void run(CommandPaletteBackend& backend);
  void fail(std::string message);
  void finish_poll(const wexo_actions::OperationPoll& poll);
  void keep_selection_visible();
  wexo_actions::InvocationId fresh_invocation();

  std::size_t page_size_;
  std::size_t visible_rows_;
  PaletteStep step_ = PaletteStep::Closed;
  std::string query_;
  std::string parameter_text_;
  std::vector<ProviderPages> providers_;
  std::vector<PaletteRow> rows_;
  std::optional<std::size_t> selected_;
  std::size_t first_visible_ = 0;
  std::optional<PaletteChoice> choice_;
  std::optional<wexo_actions::Resource> action_owner_;
  std::string action_owner_title_;
  std::size_t highlighted_action_ = 0;
  std::string failure_;
  std::optional<wexo_actions::InvocationId> running_;
  std::mt19937_64 random_{std::random_device{}()};
};

}  // namespace wexo_ui
