// The command palette's steps without a window: ranking across providers, paging, the
// text parameter, the confirmation, typed operations in progress and refreshed indexes.
#include "framework/ui/command_palette.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "framework/ui/command_palette_ranking.h"

namespace wexo_ui {
namespace {

using wexo_actions::ActionSpec;
using wexo_actions::EncodedAction;

// Builds a document whose key, title and entry all come from the arguments, with the entry's
// action text made from the key and an action name that defaults to "run". Tests then give
// resources the same key and an action named "run" (or the name passed) so that Enter or Tab on
// the result finds them.
SearchDocument document(std::string key, std::string title, std::string action = "run") {
  SearchEntry entry{.title = title,
                    .subtitle = std::nullopt,
                    .description = std::nullopt,
                    .category = "Test",
                    .action = search_action_text({key, std::move(action)})};
  return {std::move(key), std::move(title), std::move(entry)};
}

// A provider over a catalog that the test may replace.
class CatalogProvider final : public SearchProvider {
 public:
  // Building goes through replace, so the first catalog and any later one are made the same way.
  CatalogProvider(std::string name, std::vector<SearchDocument> documents) : name_(std::move(name)) {
    replace(std::move(documents));
  }
  void replace(std::vector<SearchDocument> documents) {
    // Swaps in a whole new catalog, so every later call (stats, cursor check, query) answers from
    // it; ListsAgainWhenTheIndexIsReplaced uses this to change the index under an open palette.
    catalog_ = *SearchCatalog::build(std::move(documents));
  }
  std::string_view name() const override { return name_; }
  SearchStats stats() const override { return catalog_.stats(); }
  // Judged by whichever catalog is current now, so a cursor taken before replace is checked
  // against the new one.
  bool cursor_is_current(const SearchCursor& cursor) const override {
    return catalog_.cursor_is_current(cursor);
  }
  SearchPage query_page(std::string_view query, const std::optional<SearchCursor>& after,
                        std::size_t page_size) const override {
    return catalog_.query_page(query, after, page_size);
  }

 private:
  std::string name_;
  SearchCatalog catalog_;
};

// Resources with the actions a test gives them; records every payload begun or dispatched.
class FakeBackend final : public CommandPaletteBackend {
 public:
  // Returned as they are by search_providers, so their order here is the provider order used when
  // ranks tie.
  std::vector<std::shared_ptr<const SearchProvider>> providers;
  // Keyed by resource id; a document whose key has no entry here is treated as gone by
  // lookup_resource.
  std::map<std::string, wexo_actions::Resource> resources;
  // What begin answers for "db_client.operation" payloads; other types are not handled.
  wexo_actions::OperationBegin begin_answer = wexo_actions::OperationDone{};
  // Answers handed out one per poll, front first; see poll_operation for what happens once they
  // run out.
  std::deque<wexo_actions::OperationPoll> poll_answers;
  // Only payloads of type "db_client.operation" land here; the tests compare it with the payloads
  // they expect to have started.
  std::vector<EncodedAction> begun;
  // Every payload sent through dispatch_document_action, which in these tests is where
  // "db_client.action" payloads from builders end up.
  std::vector<EncodedAction> dispatched;
  // Counts every poll_operation call, including those answered after the queue was empty.
  std::size_t polls = 0;

  std::vector<std::shared_ptr<const SearchProvider>> search_providers() override {
    return providers;
  }
  std::optional<wexo_actions::Resource> lookup_resource(std::string_view id) override {
    const auto found = resources.find(std::string(id));
    // Returns a copy of the stored resource, or nullopt for an unknown id, which is how
    // GoneResourcesFailAndEnterReturnsToTheList gets its failure without setting any resource.
    return found == resources.end() ? std::nullopt : std::optional(found->second);
  }
  wexo_actions::OperationBegin begin_operation(const wexo_actions::InvocationId&,
                                               const EncodedAction& payload) override {
    // Any other payload type is refused here, so the palette has to send it another way; the
    // rename and save cases see it arrive in dispatched instead of begun.
    if (payload.type_name != "db_client.operation") {
      return wexo_actions::OperationNotHandled{};
    }
    begun.push_back(payload);
    return begin_answer;
  }
  wexo_actions::OperationPoll poll_operation(const wexo_actions::InvocationId&) override {
    ++polls;
    // With no answers left the operation stays in progress, so a test that queues too few answers
    // leaves the palette running.
    if (poll_answers.empty()) {
      return wexo_actions::OperationInProgress{};
    }
    wexo_actions::OperationPoll answer = poll_answers.front();
    poll_answers.pop_front();
    return answer;
  }
  std::expected<void, std::string> dispatch_document_action(
      const EncodedAction& payload, const wexo_actions::ActionContext&) override {
    dispatched.push_back(payload);
    // Dispatch always succeeds here, so no test reaches a dispatch failure through this backend.
    return {};
  }
};

// An entry with only a title, for the ranking tests, which look at nothing else.
SearchEntry titled(std::string title) {
  return {.title = std::move(title), .subtitle = {}, .description = {}, .category = {}, .action = {}};
}

// A named key press with no text attached.
KeyPress key(NamedKey name) { return {Key::named(name), {}, {}, false}; }
// A character press that also carries the text it inserts, as a keyboard would send both.
KeyPress typed(char32_t character, std::string text) {
  return {Key::character_key(character), std::move(text), {}, false};
}

// Sends one press per byte of the text, so only single-byte characters arrive as they were
// written.
void type_text(CommandPalette& palette, FakeBackend& backend, std::string_view text) {
  for (const char character : text) {
    palette.handle_key(backend, typed(static_cast<char32_t>(character), std::string(1, character)));
  }
}

// Titles in the palette's current row order, for comparing whole lists at once.
std::vector<std::string> titles(const CommandPalette& palette) {
  std::vector<std::string> out;
  for (const PaletteRow& row : palette.rows()) {
    out.push_back(row.result.entry.title);
  }
  return out;
}

// The cases show the rules: case does not matter ("Tracks" against "TRACKS" is Exact), a space in
// the query can stand for the '.' in the title ("main tr" is a prefix of "main.tracks"), a match
// inside a word is only Other ("rack" in "tracks"), and an empty query ranks Other.
TEST(CommandPaletteRanking, TiersByHowPlainlyTheTitleAnswers) {
  struct Case {
    const char* query;
    const char* title;
    MatchTier tier;
  };
  const Case cases[] = {
      {"tracks", "tracks", MatchTier::Exact},
      {"Tracks", "TRACKS", MatchTier::Exact},
      {"tra", "tracks", MatchTier::TitlePrefix},
      {"main tr", "main.tracks", MatchTier::TitlePrefix},
      {"rack", "tracks", MatchTier::Other},
      {"tracks", "playlist_track", MatchTier::Other},
      {"", "tracks", MatchTier::Other},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(std::string(entry.query) + " / " + entry.title);
    EXPECT_EQ(palette_match_tier(entry.query, titled(entry.title)), entry.tier);
  }
}

// Tier comes before provider: both exact "tracks" rows lead, A's before B's, then "music tracks"
// from B outranks A's "track_id", and only among the rest does provider order decide (A's
// "track_id" before B's "soundtrack").
TEST(CommandPaletteRanking, MergesProvidersByTierThenProviderOrder) {
  auto row = [](std::string title, std::string source) {
    return PaletteRow{SearchResult{title, titled(title)}, std::move(source)};
  };
  std::vector<std::vector<PaletteRow>> pages = {
      {row("track_id", "A"), row("tracks", "A")},
      {row("tracks", "B"), row("music tracks", "B"), row("soundtrack", "B")},
  };
  std::vector<std::string> merged;
  for (const PaletteRow& entry : merge_ranked("tracks", pages)) {
    merged.push_back(entry.result.entry.title + "@" + entry.source);
  }
  EXPECT_EQ(merged, (std::vector<std::string>{"tracks@A", "tracks@B", "music tracks@B",
                                              "track_id@A", "soundtrack@B"}));
}

// Two providers with one exact "tracks" each; the exact rows come first with Files ahead of
// Database because it is listed first, "playlist tracks" follows, and "track listing" drops out
// because it does not contain "tracks".
TEST(CommandPalette, QueriesEveryProviderAndRanksExactAndPrefixMatchesFirst) {
  FakeBackend backend;
  backend.providers = {
      std::make_shared<CatalogProvider>(
          "Files", std::vector{document("f1", "track listing"), document("f2", "tracks")}),
      std::make_shared<CatalogProvider>(
          "Database", std::vector{document("d1", "playlist tracks"), document("d2", "tracks")})};
  CommandPalette palette;
  palette.open(backend);
  EXPECT_EQ(palette.rows().size(), 4u) << "an empty query lists everything";
  type_text(palette, backend, "tracks");
  EXPECT_EQ(titles(palette), (std::vector<std::string>{"tracks", "tracks", "playlist tracks"}));
  EXPECT_EQ(palette.rows()[1].source, "Database");
  // Backspace edits the query and searches again: every title contains "track", so all four rows
  // come back.
  palette.handle_key(backend, key(NamedKey::Backspace));
  EXPECT_EQ(palette.field_text(), "track");
  EXPECT_EQ(palette.rows().size(), 4u);
}

// With page_size 5 only the first five of 23 results are loaded at open; further pages are fetched
// as the selection moves past them.
TEST(CommandPalette, PagesThroughResultsAsTheSelectionMoves) {
  std::vector<SearchDocument> documents;
  for (int index = 0; index < 23; ++index) {
    documents.push_back(document("k" + std::to_string(index), "item " + std::to_string(index)));
  }
  FakeBackend backend;
  backend.providers = {std::make_shared<CatalogProvider>("P", documents)};
  // Five results per fetch, four rows on screen; PageDown and PageUp move the selection by four,
  // the visible row count.
  CommandPalette palette(/*page_size=*/5, /*visible_rows=*/4);
  palette.open(backend);
  EXPECT_EQ(palette.rows().size(), 5u);
  EXPECT_TRUE(palette.has_more());

  struct Step {
    NamedKey key;
    std::size_t selected;
    std::size_t first_visible;
  };
  // Worked trace: Down 0 to 1. PageDown 1 to 5 needs the second page and scrolls so 5 is the
  // bottom row (first visible 2). PageDown 5 to 9, first visible 6. Up to 8 stays in view, so no
  // scroll. PageUp 8 to 4 puts 4 at the top. PageUp 4 to 0. Up at 0 stays at 0.
  const Step steps[] = {
      {NamedKey::Down, 1, 0},      {NamedKey::PageDown, 5, 2}, {NamedKey::PageDown, 9, 6},
      {NamedKey::Up, 8, 6},        {NamedKey::PageUp, 4, 4},   {NamedKey::PageUp, 0, 0},
      {NamedKey::Up, 0, 0},
  };
  for (const Step& step : steps) {
    palette.handle_key(backend, key(step.key));
    EXPECT_EQ(palette.selected(), step.selected);
    EXPECT_EQ(palette.first_visible(), step.first_visible);
  }
  // Ten PageDowns ask for more than exists: the selection stops at index 22 once all 23 are loaded
  // and has_more turns false.
  for (int press = 0; press < 10; ++press) {
    palette.handle_key(backend, key(NamedKey::PageDown));
  }
  EXPECT_EQ(palette.selected(), 22u) << "the last result, and no further";
  EXPECT_EQ(palette.rows().size(), 23u);
  EXPECT_FALSE(palette.has_more());
  EXPECT_EQ(palette.rows()[22].result.entry.title, "item 22") << "pages keep the provider's order";
}

// Invoking one action of one result: the keys after Enter, where they leave the palette and
// what reached the application.
TEST(CommandPalette, ParameterAndConfirmationSteps) {
  // Its type is the one the fake backend begins, so plain and destructive runs show up in begun,
  // not dispatched.
  const EncodedAction operation{"db_client.operation", "{\"Run\":{}}"};
  ActionSpec plain = ActionSpec::with_payload("run", "Run", operation);
  ActionSpec destructive = plain;
  destructive.destructive = true;
  // The builder turns the "value" text into a "db_client.action" payload, which the backend does
  // not begin, so these runs show up in dispatched; "?" appears only if no text was given.
  ActionSpec rename = ActionSpec::with_builder(
      "run", "Rename", [](const wexo_actions::ActionArgs& args) {
        return std::expected<EncodedAction, std::string>(
            EncodedAction{"db_client.action", "{\"Rename\":\"" + args.text("value").value_or("?") +
                                                  "\"}"});
      });
  // The third field is the text the field starts with; empty here, so after "a" and "b" the
  // payload holds exactly "ab".
  rename.parameter = wexo_actions::TextParameter{"value", "New name", ""};
  ActionSpec destructive_rename = rename;
  destructive_rename.destructive = true;

  struct Case {
    const char* what;
    ActionSpec action;
    std::vector<KeyPress> keys;  // after the first Enter on the result
    PaletteStep step;
    std::vector<EncodedAction> begun;
    std::vector<EncodedAction> dispatched;
  };
  const EncodedAction renamed{"db_client.action", "{\"Rename\":\"ab\"}"};
  // Each case starts after one Enter on the only result. Escape from the confirmation or the text
  // step returns to Searching with nothing sent, a destructive action with a parameter asks for
  // text first and confirmation second, and Control+K closes the palette from the confirmation
  // without sending anything.
  const Case cases[] = {
      {"plain runs at once", plain, {}, PaletteStep::Closed, {operation}, {}},
      {"destructive waits", destructive, {}, PaletteStep::Confirming, {}, {}},
      {"destructive confirmed", destructive, {key(NamedKey::Enter)}, PaletteStep::Closed,
       {operation}, {}},
      {"destructive backed out", destructive, {key(NamedKey::Escape)}, PaletteStep::Searching, {},
       {}},
      {"parameter asked", rename, {typed('a', "a")}, PaletteStep::AskingText, {}, {}},
      {"parameter given", rename,
       {typed('a', "a"), typed('b', "b"), key(NamedKey::Enter)}, PaletteStep::Closed, {},
       {renamed}},
      {"parameter edited", rename,
       {typed('a', "a"), typed('x', "x"), key(NamedKey::Backspace), typed('b', "b"),
        key(NamedKey::Enter)},
       PaletteStep::Closed, {}, {renamed}},
      {"parameter backed out", rename, {typed('a', "a"), key(NamedKey::Escape)},
       PaletteStep::Searching, {}, {}},
      {"parameter then confirmation", destructive_rename,
       {typed('a', "a"), typed('b', "b"), key(NamedKey::Enter)}, PaletteStep::Confirming, {}, {}},
      {"parameter then confirmed", destructive_rename,
       {typed('a', "a"), typed('b', "b"), key(NamedKey::Enter), key(NamedKey::Enter)},
       PaletteStep::Closed, {}, {renamed}},
      {"Control+K closes", destructive, {KeyPress{Key::character_key('k'), "\x0b", {.control = true}}},
       PaletteStep::Closed, {}, {}},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.what);
    FakeBackend backend;
    // A fresh backend and palette for each case, so begun and dispatched hold only that case's
    // payloads.
    backend.providers = {std::make_shared<CatalogProvider>("P", std::vector{document("r", "thing")})};
    // The resource's id matches the document key "r", and the action id "run" matches the
    // document's default action name.
    backend.resources["r"] = {"r", "kind", "thing", {entry.action}};
    CommandPalette palette;
    palette.open(backend);
    // The first Enter acts on the selected row, which is row 0, the only result.
    palette.handle_key(backend, key(NamedKey::Enter));
    for (const KeyPress& press : entry.keys) {
      palette.handle_key(backend, press);
    }
    EXPECT_EQ(palette.step(), entry.step);
    EXPECT_EQ(backend.begun, entry.begun);
    EXPECT_EQ(backend.dispatched, entry.dispatched);
  }
}

// A shortcut's way in: straight to the action's text step, its field holding the initial
// text, which Enter takes as it is; an action that is gone leaves the palette failed.
TEST(CommandPalette, OpenActionGoesStraightToTheTextStepWithItsInitialText) {
  // The builder puts the "name" text into the payload, so the dispatched payload shows exactly
  // what the field held when Enter was pressed.
  ActionSpec save = ActionSpec::with_builder(
      "save", "Save current query", [](const wexo_actions::ActionArgs& args) {
        return std::expected<EncodedAction, std::string>(
            EncodedAction{"db_client.action", "{\"Save\":\"" + args.text("name").value_or("?") +
                                                  "\"}"});
      });
  save.parameter = wexo_actions::TextParameter{"name", "Query name", "Saved query"};
  FakeBackend backend;
  backend.resources["database"] = {"database", "database.workspace", "Database", {save}};
  CommandPalette palette;

  // Takes a resource id and an action id directly; no provider is set, so no search or document is
  // involved.
  palette.open_action(backend, {"database", "save"});
  ASSERT_EQ(palette.step(), PaletteStep::AskingText);
  EXPECT_EQ(palette.choice()->title, "Save current query");
  EXPECT_EQ(palette.field_text(), "Saved query");
  // Typing appends to the initial text, so Enter sends "Saved query 2".
  type_text(palette, backend, " 2");
  palette.handle_key(backend, key(NamedKey::Enter));
  EXPECT_EQ(palette.step(), PaletteStep::Closed);
  EXPECT_EQ(backend.dispatched,
            (std::vector<EncodedAction>{{"db_client.action", "{\"Save\":\"Saved query 2\"}"}}));

  // An action id the resource does not have gives a Failed step with a fixed message instead of
  // opening any step.
  palette.open_action(backend, {"database", "gone"});
  EXPECT_EQ(palette.step(), PaletteStep::Failed);
  EXPECT_EQ(palette.failure(), "This action is not available now");
  // Enter on a failure goes back to Searching rather than closing.
  palette.handle_key(backend, key(NamedKey::Enter));
  EXPECT_EQ(palette.step(), PaletteStep::Searching);
}

TEST(CommandPalette, TabListsTheResourcesActionsStartingWithTheResultsOwn) {
  FakeBackend backend;
  backend.providers = {
      std::make_shared<CatalogProvider>("P", std::vector{document("r", "thing", "second")})};
  backend.resources["r"] = {
      "r",
      "kind",
      "thing",
      {ActionSpec::with_payload("first", "First", {"db_client.operation", "1"}),
       ActionSpec::with_payload("second", "Second", {"db_client.operation", "2"}),
       ActionSpec::with_payload("third", "Third", {"db_client.operation", "3"})}};
  CommandPalette palette;
  palette.open(backend);
  palette.handle_key(backend, key(NamedKey::Tab));
  ASSERT_EQ(palette.step(), PaletteStep::ChoosingAction);
  EXPECT_EQ(palette.highlighted_action(), 1u);
  palette.handle_key(backend, key(NamedKey::Down));
  // From 1, two Downs reach 2 and stop there, since 2 is the last index.
  palette.handle_key(backend, key(NamedKey::Down));
  EXPECT_EQ(palette.highlighted_action(), 2u) << "clamped at the last action";
  palette.handle_key(backend, key(NamedKey::Escape));
  EXPECT_EQ(palette.step(), PaletteStep::Searching);
  // Tab again starts from the document's own action at 1; Up moves to 0, so Enter begins the
  // "first" payload "1".
  palette.handle_key(backend, key(NamedKey::Tab));
  palette.handle_key(backend, key(NamedKey::Up));
  palette.handle_key(backend, key(NamedKey::Enter));
  EXPECT_EQ(palette.step(), PaletteStep::Closed);
  EXPECT_EQ(backend.begun, (std::vector<EncodedAction>{{"db_client.operation", "1"}}));
}

TEST(CommandPalette, OperationsInProgressShowTheirEndAndArePolledAfterClosing) {
  const EncodedAction operation{"db_client.operation", "{}"};
  struct Case {
    const char* what;
    wexo_actions::OperationBegin begin;
    std::vector<wexo_actions::OperationPoll> polls;
    bool escape_while_running;
    PaletteStep step;
    std::string failure;
  };
  // A failure at begin shows at once with no polling; failures and cancellations found by a poll
  // show their message; "closed while running" is closed with Escape before its polls, yet its
  // late failure neither reopens the palette nor sets a failure.
  const Case cases[] = {
      {"refused at once", wexo_actions::OperationFailed{"no live connection", {}, 0}, {}, false,
       PaletteStep::Failed, "no live connection"},
      {"done later",
       wexo_actions::OperationInProgress{},
       {wexo_actions::OperationInProgress{}, wexo_actions::OperationDone{}},
       false, PaletteStep::Closed, ""},
      {"failed later",
       wexo_actions::OperationInProgress{},
       {wexo_actions::OperationInProgress{},
        wexo_actions::OperationFailed{"Table is gone", "db_client.operation_failed", 1}},
       false, PaletteStep::Failed, "Table is gone"},
      {"cancelled", wexo_actions::OperationInProgress{},
       {wexo_actions::OperationCancelled{"Cancelled", 0}}, false, PaletteStep::Failed, "Cancelled"},
      {"closed while running",
       wexo_actions::OperationInProgress{},
       {wexo_actions::OperationInProgress{}, wexo_actions::OperationFailed{"late", {}, 0}},
       true, PaletteStep::Closed, ""},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.what);
    FakeBackend backend;
    backend.providers = {std::make_shared<CatalogProvider>("P", std::vector{document("r", "thing")})};
    backend.resources["r"] = {"r", "kind", "thing", {ActionSpec::with_payload("run", "Run", operation)}};
    backend.begin_answer = entry.begin;
    // Queues exactly the answers the case expects to be asked for.
    backend.poll_answers.assign(entry.polls.begin(), entry.polls.end());
    CommandPalette palette;
    palette.open(backend);
    palette.handle_key(backend, key(NamedKey::Enter));
    if (entry.escape_while_running) {
      ASSERT_EQ(palette.step(), PaletteStep::Running);
      palette.handle_key(backend, key(NamedKey::Escape));
    }
    // One frame per queued answer; since backend.polls must equal that count, each frame polls
    // once while the operation runs, and needs_frames stays true until the last answer, even after
    // Escape closed the palette.
    for (std::size_t frame = 0; frame < entry.polls.size(); ++frame) {
      EXPECT_TRUE(palette.needs_frames());
      palette.frame(backend);
    }
    EXPECT_FALSE(palette.needs_frames()) << "every poll ran to the end";
    EXPECT_EQ(backend.polls, entry.polls.size());
    EXPECT_EQ(palette.step(), entry.step);
    EXPECT_EQ(palette.failure(), entry.failure);
  }
}

// The backend has no resources, so Enter on the result finds nothing and fails with a message
// quoting the result's title.
TEST(CommandPalette, GoneResourcesFailAndEnterReturnsToTheList) {
  FakeBackend backend;
  backend.providers = {std::make_shared<CatalogProvider>("P", std::vector{document("r", "thing")})};
  CommandPalette palette;
  palette.open(backend);
  palette.handle_key(backend, key(NamedKey::Enter));
  EXPECT_EQ(palette.step(), PaletteStep::Failed);
  EXPECT_EQ(palette.failure(), "\"thing\" is no longer available");
  // Enter clears the failure and the list is shown again, still holding its one row.
  palette.handle_key(backend, key(NamedKey::Enter));
  EXPECT_EQ(palette.step(), PaletteStep::Searching);
  EXPECT_EQ(palette.rows().size(), 1u);
}

TEST(CommandPalette, ListsAgainWhenTheIndexIsReplaced) {
  FakeBackend backend;
  auto provider = std::make_shared<CatalogProvider>(
      "P", std::vector{document("a", "alpha"), document("b", "beta")});
  backend.providers = {provider};
  CommandPalette palette;
  palette.open(backend);
  // Selects "beta" at index 1, then a frame with the index unchanged leaves the rows as they were.
  palette.handle_key(backend, key(NamedKey::Down));
  palette.frame(backend);
  EXPECT_EQ(titles(palette), (std::vector<std::string>{"alpha", "beta"}));
  // Replaces the provider's catalog under the open palette; the next frame alone, with nothing
  // typed, brings up the new list.
  provider->replace({document("a", "alpha"), document("b", "beta"), document("c", "gamma")});
  palette.frame(backend);
  EXPECT_EQ(titles(palette), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  // After the list is taken again the selected index is still 1.
  EXPECT_EQ(palette.selected(), 1u) << "the selection keeps its place";
}

}  // namespace
}  // namespace wexo_ui
