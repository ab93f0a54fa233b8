/*
 * Drives a keyboard command palette through its steps: searching merged provider results, choosing
 * one of a resource's actions, asking for a text parameter, confirming a destructive action,
 * running the action, and showing a failure. handle_key maps keys to these steps; activate moves a
 * step forward, and back_out goes back to Searching or closes. Searches page lazily: requery asks
 * each provider for its first page and merges the pages, load_more appends later pages as the
 * selection nears the end, and frame rebuilds the list when a provider's index changes. run
 * encodes the chosen action, begins it through the backend, and falls back to a document action
 * when the backend does not handle it.
 */
#include "framework/ui/command_palette.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

namespace wexo_ui {

namespace {

// The text without its last code point (UTF-8 continuation bytes go with their lead).
void erase_last_code_point(std::string& text) {
  // Bytes are popped from the back until one that is not a continuation byte (10xxxxxx) is gone;
  // for example, "é" stored as C3 A9 loses A9 and then C3. An empty string stays empty.
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.back());
    text.pop_back();
    if ((byte & 0xC0U) != 0x80U) {
      return;
    }
  }
}

// Typing text: a key that types something without the shortcut or Alt modifiers.
bool types_text(const KeyPress& press) {
  // Only the first byte is checked: text starting with a control byte below 0x20 or with DEL is
  // not inserted. Shift is allowed, so capitals type.
  return !press.text.empty() && !press.modifiers.control && !press.modifiers.alt &&
         !press.modifiers.meta && static_cast<unsigned char>(press.text.front()) >= 0x20 &&
         press.text.front() != 0x7F;
}

}  // namespace

// Control+K with no Shift, Alt or Meta; while the palette is open, handle_key treats the same
// shortcut as closing it.
bool is_palette_shortcut(const KeyPress& press) {
  return press.key == Key::character_key(U'k') && press.modifiers.control &&
         !press.modifiers.shift && !press.modifiers.alt && !press.modifiers.meta;
}

// Both sizes are raised to at least 1, so paging and the scroll window never work with zero rows.
CommandPalette::CommandPalette(std::size_t page_size, std::size_t visible_rows)
    : page_size_(std::max<std::size_t>(page_size, 1)),
      visible_rows_(std::max<std::size_t>(visible_rows, 1)) {}

// The previous choice, failure and parameter text are dropped, and the empty query runs a fresh
// requery.
void CommandPalette::open(CommandPaletteBackend& backend) {
  step_ = PaletteStep::Searching;
  choice_.reset();
  failure_.clear();
  parameter_text_.clear();
  set_query(backend, {});
}

void CommandPalette::open_action(CommandPaletteBackend& backend,
                                 const wexo_actions::door::ActionAddress& address) {
  // open runs first, so a failure below shows its message on a freshly reset palette in the Failed
  // step.
  open(backend);
  std::optional<wexo_actions::Resource> resource = backend.lookup_resource(address.resource_id);
  const wexo_actions::ActionSpec* action =
      resource ? resource->find_action(address.action_name) : nullptr;
  if (action == nullptr) {
    fail("This action is not available now");
    return;
  }
  wexo_actions::ActionSpec chosen = *action;
  std::string title = chosen.label;
  begin_action(backend, std::move(title), std::move(*resource), std::move(chosen));
}

// Every field returns to its empty form except running_, so frame can still poll an operation that
// is still running; finish_poll then sees that the step is no longer Running.
void CommandPalette::close() {
  step_ = PaletteStep::Closed;
  choice_.reset();
  action_owner_.reset();
  failure_.clear();
  parameter_text_.clear();
  query_.clear();
  rows_.clear();
  providers_.clear();
  selected_.reset();
  first_visible_ = 0;
}

// The single text field shows the parameter text while asking for it, and the query otherwise.
const std::string& CommandPalette::field_text() const {
  return step_ == PaletteStep::AskingText ? parameter_text_ : query_;
}

bool CommandPalette::handle_key(CommandPaletteBackend& backend, const KeyPress& press) {
  if (!is_open()) {
    return false;
  }
  // The shortcut toggles: pressing it while the palette is open closes it before any other
  // handling.
  if (is_palette_shortcut(press)) {
    close();
    return true;
  }
  const bool editing = step_ == PaletteStep::Searching || step_ == PaletteStep::AskingText;
  // Page keys move by the number of visible rows; with 8 rows, PageDown moves +8 and PageUp -8.
  const auto page = static_cast<std::ptrdiff_t>(visible_rows_);
  switch (press.key.name) {
    case NamedKey::Escape:
      back_out();
      return true;
    case NamedKey::Enter:
      activate(backend);
      return true;
    case NamedKey::Up:
    case NamedKey::Down:
    case NamedKey::PageUp:
    case NamedKey::PageDown:
      if (step_ == PaletteStep::Searching || step_ == PaletteStep::ChoosingAction) {
        const bool backwards = press.key.name == NamedKey::Up || press.key.name == NamedKey::PageUp;
        const bool by_page =
            press.key.name == NamedKey::PageUp || press.key.name == NamedKey::PageDown;
        const std::ptrdiff_t distance = (by_page ? page : 1) * (backwards ? -1 : 1);
        if (step_ == PaletteStep::Searching) {
          move_selection(backend, distance);
        } else {
          // In ChoosingAction the target is floored at 0 here and capped at the last action by
          // highlight_action.
          const auto target = static_cast<std::ptrdiff_t>(highlighted_action_) + distance;
          highlight_action(static_cast<std::size_t>(std::max<std::ptrdiff_t>(target, 0)));
        }
      }
      return true;
    case NamedKey::Tab:
    case NamedKey::Right:
      if (step_ == PaletteStep::Searching) {
        show_actions(backend);
      }
      return true;
    case NamedKey::Backspace:
      // Backspace on an empty query does nothing; a shortened query reruns the search, while
      // parameter text is edited in place without a search.
      if (step_ == PaletteStep::Searching && !query_.empty()) {
        std::string query = query_;
        erase_last_code_point(query);
        set_query(backend, std::move(query));
      } else if (step_ == PaletteStep::AskingText) {
        erase_last_code_point(parameter_text_);
      }
      return true;
    default:
      break;
  }
  // Only keys that the switch did not consume get here.
  if (editing && types_text(press)) {
    if (step_ == PaletteStep::Searching) {
      set_query(backend, query_ + press.text);
    } else {
      parameter_text_ += press.text;
    }
  }
  // Every other key is the palette's too while it is open: nothing behind it reacts.
  return true;
}

void CommandPalette::set_query(CommandPaletteBackend& backend, std::string query) {
  query_ = std::move(query);
  requery(backend);
}

// Each non-null provider gives its first page. next keeps the cursor for paging; probe keeps the
// same cursor to detect a rebuilt index later; stats records the provider's figures for providers
// without a cursor. merge_ranked orders all pages into one list, and the selection goes back to
// the first row.
void CommandPalette::requery(CommandPaletteBackend& backend) {
  providers_.clear();
  std::vector<std::vector<PaletteRow>> pages;
  for (std::shared_ptr<const SearchProvider>& provider : backend.search_providers()) {
    if (provider == nullptr) {
      continue;
    }
    SearchPage page = provider->query_page(query_, std::nullopt, page_size_);
    ProviderPages pages_of{.provider = provider,
                           .next = page.next,
                           .probe = std::move(page.next),
                           .stats = provider->stats()};
    std::vector<PaletteRow> rows;
    for (SearchResult& result : page.results) {
      rows.push_back({std::move(result), std::string(provider->name())});
    }
    pages.push_back(std::move(rows));
    providers_.push_back(std::move(pages_of));
  }
  rows_ = merge_ranked(query_, std::move(pages));
  selected_ = rows_.empty() ? std::nullopt : std::optional<std::size_t>(0);
  first_visible_ = 0;
}

bool CommandPalette::has_more() const {
  return std::any_of(providers_.begin(), providers_.end(),
                     [](const ProviderPages& pages) { return pages.next.has_value(); });
}

void CommandPalette::load_more(CommandPaletteBackend& backend) {
  std::vector<std::vector<PaletteRow>> pages;
  for (ProviderPages& pages_of : providers_) {
    if (!pages_of.next) {
      continue;
    }
    // Returning at once is required: requery clears and refills providers_, which this loop is
    // iterating.
    if (!pages_of.provider->cursor_is_current(*pages_of.next)) {
      // The index was rebuilt under the list: what is loaded no longer pages on.
      requery(backend);
      return;
    }
    SearchPage page = pages_of.provider->query_page(query_, pages_of.next, page_size_);
    pages_of.next = std::move(page.next);
    std::vector<PaletteRow> rows;
    for (SearchResult& result : page.results) {
      rows.push_back({std::move(result), std::string(pages_of.provider->name())});
    }
    pages.push_back(std::move(rows));
  }
  // A later page ranks after everything already listed, so rows never jump.
  for (PaletteRow& row : merge_ranked(query_, std::move(pages))) {
    rows_.push_back(std::move(row));
  }
}

// Pages load while the target lies past the loaded rows, stopping when a load adds nothing, and
// then the target is clamped. For example, with 20 rows, selection 15 and a page of 8, the target
// is 23: a load to 40 rows lets it land on 23, while no further pages clamp it to 19.
void CommandPalette::move_selection(CommandPaletteBackend& backend, std::ptrdiff_t delta) {
  if (rows_.empty()) {
    return;
  }
  const auto current = static_cast<std::ptrdiff_t>(selected_.value_or(0));
  auto target = current + delta;
  while (target >= static_cast<std::ptrdiff_t>(rows_.size()) && has_more()) {
    const std::size_t before = rows_.size();
    load_more(backend);
    if (rows_.size() == before) {
      break;
    }
  }
  const auto last = static_cast<std::ptrdiff_t>(rows_.size()) - 1;
  select(backend, static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(target, 0, last)));
}

void CommandPalette::select(CommandPaletteBackend& backend, std::size_t row) {
  if (row >= rows_.size()) {
    return;
  }
  selected_ = row;
  // Keep a page of rows ahead loaded, so PageDown always has somewhere to go.
  if (rows_.size() - row <= visible_rows_ && has_more()) {
    load_more(backend);
  }
  keep_selection_visible();
}

// The window of visible_rows_ scrolls only as far as needed; for example, with 5 rows shown from
// 0, selecting 7 makes 3 the first visible row.
void CommandPalette::keep_selection_visible() {
  if (!selected_) {
    first_visible_ = 0;
    return;
  }
  if (*selected_ < first_visible_) {
    first_visible_ = *selected_;
  } else if (*selected_ >= first_visible_ + visible_rows_) {
    first_visible_ = *selected_ + 1 - visible_rows_;
  }
}

void CommandPalette::activate(CommandPaletteBackend& backend) {
  switch (step_) {
    case PaletteStep::Searching:
      if (selected_ && *selected_ < rows_.size()) {
        choose(backend, rows_[*selected_]);
      }
      return;
    case PaletteStep::ChoosingAction: {
      // The owning resource moves into the choice that begin_action builds, so action_owner_ is
      // emptied.
      wexo_actions::Resource resource = std::move(*action_owner_);
      action_owner_.reset();
      wexo_actions::ActionSpec action = resource.actions[highlighted_action_];
      begin_action(backend, action_owner_title_, std::move(resource), std::move(action));
      return;
    }
    case PaletteStep::AskingText: {
      // Only begin_action enters AskingText, and only for an action with a parameter, so choice_
      // and its parameter are set here.
      const wexo_actions::TextParameter& parameter = *choice_->action.parameter;
      choice_->args.with_text(parameter.name, parameter_text_);
      if (choice_->action.destructive) {
        step_ = PaletteStep::Confirming;
      } else {
        run(backend);
      }
      return;
    }
    case PaletteStep::Confirming:
      run(backend);
      return;
    // Enter on a failure goes back to the search, with the query and rows still in place.
    case PaletteStep::Failed:
      choice_.reset();
      failure_.clear();
      step_ = PaletteStep::Searching;
      return;
    case PaletteStep::Closed:
    case PaletteStep::Running:
      return;
  }
}

// From the action, text and confirm steps Escape goes back to Searching and keeps the query and
// rows; from any other step it closes the palette.
void CommandPalette::back_out() {
  if (step_ == PaletteStep::ChoosingAction || step_ == PaletteStep::AskingText ||
      step_ == PaletteStep::Confirming) {
    choice_.reset();
    action_owner_.reset();
    parameter_text_.clear();
    step_ = PaletteStep::Searching;
    return;
  }
  close();
}

// A row whose result has no action address fails with that error and gives none. A resource that
// cannot be looked up still gives a target with an empty resource, and callers turn that into
// their own failure messages.
std::optional<CommandPalette::RowTarget> CommandPalette::target_of(
    CommandPaletteBackend& backend, const PaletteRow& row) {
  std::expected<wexo_actions::door::ActionAddress, std::string> address =
      row.result.action_address();
  if (!address) {
    fail(address.error());
    return std::nullopt;
  }
  std::optional<wexo_actions::Resource> resource = backend.lookup_resource(address->resource_id);
  return RowTarget{std::move(*address), std::move(resource)};
}

void CommandPalette::choose(CommandPaletteBackend& backend, const PaletteRow& row) {
  std::optional<RowTarget> target = target_of(backend, row);
  if (!target) {
    return;
  }
  const wexo_actions::ActionSpec* action =
      target->resource ? target->resource->find_action(target->address.action_name) : nullptr;
  if (action == nullptr) {
    fail("\"" + row.result.entry.title + "\" is no longer available");
    return;
  }
  wexo_actions::ActionSpec chosen = *action;
  begin_action(backend, row.result.entry.title, std::move(*target->resource), std::move(chosen));
}

void CommandPalette::show_actions(CommandPaletteBackend& backend) {
  if (!selected_ || *selected_ >= rows_.size()) {
    return;
  }
  const PaletteRow& row = rows_[*selected_];
  std::optional<RowTarget> target = target_of(backend, row);
  if (!target) {
    return;
  }
  std::optional<wexo_actions::Resource>& resource = target->resource;
  if (!resource || resource->actions.empty()) {
    fail("\"" + row.result.entry.title + "\" offers no actions now");
    return;
  }
  // The action named by the row's address is highlighted, or the first action when none matches;
  // with duplicate names the last match wins.
  highlighted_action_ = 0;
  for (std::size_t index = 0; index < resource->actions.size(); ++index) {
    if (resource->actions[index].name == target->address.action_name) {
      highlighted_action_ = index;
    }
  }
  action_owner_ = std::move(resource);
  action_owner_title_ = row.result.entry.title;
  step_ = PaletteStep::ChoosingAction;
}

void CommandPalette::highlight_action(std::size_t index) {
  if (action_owner_ && !action_owner_->actions.empty()) {
    highlighted_action_ = std::min(index, action_owner_->actions.size() - 1);
  }
}

// Indexes count rows in Searching and actions in ChoosingAction, matching listed_count; in other
// steps nothing is listed, so the call does nothing.
void CommandPalette::activate_row(CommandPaletteBackend& backend, std::size_t index) {
  if (index >= listed_count()) {
    return;
  }
  if (step_ == PaletteStep::Searching) {
    select(backend, index);
  } else {
    highlight_action(index);
  }
  activate(backend);
}

std::size_t CommandPalette::listed_count() const {
  if (step_ == PaletteStep::Searching) {
    return rows_.size();
  }
  if (step_ == PaletteStep::ChoosingAction && action_owner_) {
    return action_owner_->actions.size();
  }
  return 0;
}

std::size_t CommandPalette::listed_first_visible() const {
  if (step_ == PaletteStep::ChoosingAction) {
    // The action list scrolls to keep the highlighted entry on the last visible row; for example,
    // entry 9 with 5 rows visible shows rows from 5.
    return highlighted_action_ >= visible_rows_ ? highlighted_action_ + 1 - visible_rows_ : 0;
  }
  return step_ == PaletteStep::Searching ? first_visible_ : 0;
}

std::optional<std::size_t> CommandPalette::listed_selection() const {
  if (step_ == PaletteStep::ChoosingAction) {
    return highlighted_action_;
  }
  return step_ == PaletteStep::Searching ? selected_ : std::nullopt;
}

// An action with a parameter asks for text first, prefilled with its initial text; a destructive
// action asks for confirmation; any other runs at once. A destructive action with a parameter
// reaches Confirming later, through activate.
void CommandPalette::begin_action(CommandPaletteBackend& backend, std::string title,
                                  wexo_actions::Resource resource,
                                  wexo_actions::ActionSpec action) {
  choice_ = PaletteChoice{.title = std::move(title),
                          .resource = std::move(resource),
                          .action = std::move(action),
                          .args = {}};
  if (choice_->action.parameter) {
    parameter_text_ = choice_->action.parameter->initial_text;
    step_ = PaletteStep::AskingText;
  } else if (choice_->action.destructive) {
    step_ = PaletteStep::Confirming;
  } else {
    run(backend);
  }
}

// The backend's answer decides the next step. Not handled passes the payload to
// dispatch_document_action and closes on success. A failure shows its message. In progress stores
// the invocation for frame to poll and enters Running. Any other answer closes the palette.
void CommandPalette::run(CommandPaletteBackend& backend) {
  std::expected<wexo_actions::EncodedAction, std::string> payload =
      choice_->action.encode(choice_->args);
  if (!payload) {
    fail(std::move(payload.error()));
    return;
  }
  const wexo_actions::InvocationId invocation = fresh_invocation();
  const wexo_actions::OperationBegin begun = backend.begin_operation(invocation, *payload);
  if (std::holds_alternative<wexo_actions::OperationNotHandled>(begun)) {
    const wexo_actions::ActionContext context{.resource_type = choice_->resource.kind,
                                              .resource_label = choice_->resource.label,
                                              .title = choice_->action.label};
    if (auto dispatched = backend.dispatch_document_action(*payload, context); !dispatched) {
      fail(std::move(dispatched.error()));
      return;
    }
    close();
  } else if (const auto* failed = std::get_if<wexo_actions::OperationFailed>(&begun)) {
    fail(failed->message);
  } else if (std::holds_alternative<wexo_actions::OperationInProgress>(begun)) {
    running_ = invocation;
    step_ = PaletteStep::Running;
  } else {
    close();
  }
}

void CommandPalette::fail(std::string message) {
  failure_ = std::move(message);
  step_ = PaletteStep::Failed;
}

// Meant to be called every frame: it first polls a running operation, then rebuilds stale search
// results, keeping the selected index clamped to the new list.
void CommandPalette::frame(CommandPaletteBackend& backend) {
  if (running_) {
    finish_poll(backend.poll_operation(*running_));
  }
  if (step_ == PaletteStep::Searching && results_stale()) {
    // Keep the selected row's place when the list is rebuilt under the user.
    const std::size_t keep = selected_.value_or(0);
    requery(backend);
    if (!rows_.empty()) {
      select(backend, std::min(keep, rows_.size() - 1));
    }
  }
}

// A provider that returned a cursor is stale once that cursor is no longer current; one without a
// cursor is compared by its stats.
bool CommandPalette::results_stale() const {
  return std::any_of(providers_.begin(), providers_.end(), [](const ProviderPages& pages) {
    if (pages.probe) {
      return !pages.provider->cursor_is_current(*pages.probe);
    }
    return pages.provider->stats() != pages.stats;
  });
}

// An operation still in progress is polled again next frame. Otherwise the invocation is dropped
// and, if the palette still waits in Running, a failure or cancellation shows its message and
// success closes the palette.
void CommandPalette::finish_poll(const wexo_actions::OperationPoll& poll) {
  if (std::holds_alternative<wexo_actions::OperationInProgress>(poll)) {
    return;
  }
  running_.reset();
  if (step_ != PaletteStep::Running) {
    return;  // closed meanwhile: the outcome is the application's to show
  }
  if (const auto* failed = std::get_if<wexo_actions::OperationFailed>(&poll)) {
    fail(failed->message);
  } else if (const auto* cancelled = std::get_if<wexo_actions::OperationCancelled>(&poll)) {
    fail(cancelled->message);
  } else {
    close();
  }
}

// Each draw of random_ fills the next 8 bytes, lowest byte first.
wexo_actions::InvocationId CommandPalette::fresh_invocation() {
  wexo_actions::InvocationId invocation;
  for (std::size_t index = 0; index < invocation.bytes.size(); index += 8) {
    std::uint64_t bits = random_();
    for (std::size_t byte = 0; byte < 8; ++byte) {
      invocation.bytes[index + byte] = static_cast<std::uint8_t>(bits & 0xFFU);
      bits >>= 8;
    }
  }
  return invocation;
}

}  // namespace wexo_ui
