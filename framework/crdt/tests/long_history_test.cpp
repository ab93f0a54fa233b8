// Histories longer than the change records a document keeps at hand: the older changes live
// in the saved history only, and every path that needs one of them reads it back.
#include <gtest/gtest.h>

#include "framework/crdt/document.h"

namespace crdt {
namespace {

const ObjectId root = Document::root();

// More changes than a document keeps records of at hand, many times over.
constexpr int long_run = 40'000;

// Types `count` one-character changes into `text`, each its own change: a letter at the end,
// every seventh a backspace.
void type(Document& document, const ObjectId& text, int count) {
  for (int edit = 0; edit < count; ++edit) {
    std::size_t length = *document.length(text);
    if (edit % 7 == 6 && length > 0) {
      ASSERT_TRUE(document.splice_text(text, length - 1, 1, ""));
    } else {
      ASSERT_TRUE(document.splice_text(text, length, 0, std::string(1, 'a' + edit % 26)));
    }
    document.commit();
  }
}

TEST(LongHistoryTest, FoldedChangesAreExportedSavedAndNamedAsBefore) {
  Document writer(ActorId{{1}});
  auto text = *writer.put_object(root, "text", ObjectKind::Text);
  type(writer, text, 50);  // the first change also makes the text
  // A replica that leaves early and edits concurrently, naming a change the writer folds away.
  Document away(ActorId{{2}});
  ASSERT_TRUE(away.apply_changes(writer.changes_since({})));
  auto early_heads = writer.heads();
  auto early_saved = writer.save();
  ASSERT_TRUE(away.splice_text(text, 0, 0, "<away>"));
  away.commit();

  type(writer, text, long_run);
  std::string typed = *writer.text(text);
  ASSERT_EQ(writer.history_size(), static_cast<std::size_t>(long_run + 50));

  // Everything, from the oldest change on, to a fresh replica.
  Document fresh(ActorId{{3}});
  ASSERT_TRUE(fresh.apply_changes(writer.changes_since({})));
  EXPECT_EQ(fresh.heads(), writer.heads());
  EXPECT_EQ(fresh.text(text), typed);

  // What a replica of long ago lacks, found by walking back past the folded changes.
  auto behind = Document::load(early_saved, ActorId{{4}});
  ASSERT_TRUE(behind);
  auto missing = writer.changes_since(early_heads);
  EXPECT_EQ(missing.size(), static_cast<std::size_t>(long_run));
  ASSERT_TRUE(behind->apply_changes(missing));
  EXPECT_EQ(behind->heads(), writer.heads());

  // A change naming a folded change, then the writer goes on typing.
  ASSERT_TRUE(writer.apply_changes(away.changes_since(early_heads)));
  EXPECT_EQ(writer.waiting_changes(), 0u);
  EXPECT_EQ(writer.heads().size(), 2u);
  EXPECT_EQ(writer.text(text), "<away>" + typed);
  type(writer, text, long_run / 2);

  // Saved and opened again: the same heads, text and history, whose changes still apply.
  auto reopened = Document::load(writer.save(), ActorId{{1}});
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->heads(), writer.heads());
  EXPECT_EQ(reopened->text(text), writer.text(text));
  auto all = reopened->changes_since({});
  EXPECT_EQ(all.size(), writer.history_size());
  Document replayed(ActorId{{5}});
  ASSERT_TRUE(replayed.apply_changes(all));
  EXPECT_EQ(replayed.heads(), writer.heads());
  EXPECT_EQ(replayed.text(text), writer.text(text));
}

TEST(LongHistoryTest, TwoWritersMergedInAnyOrderAgreeAcrossFolds) {
  Document first(ActorId{{1}});
  auto text = *first.put_object(root, "text", ObjectKind::Text);
  Document second(ActorId{{2}});
  ASSERT_TRUE(second.apply_changes(first.changes_since({})));
  // Both type, exchanging their news every 40 changes: each change names the other's too.
  for (int round = 0; round < long_run / 80; ++round) {
    auto first_seen = second.heads();
    auto second_seen = first.heads();
    type(first, text, 40);
    type(second, text, 40);
    ASSERT_TRUE(first.apply_changes(second.changes_since(second_seen)));
    ASSERT_TRUE(second.apply_changes(first.changes_since(first_seen)));
  }
  ASSERT_EQ(first.heads(), second.heads());
  ASSERT_EQ(first.text(text), second.text(text));

  auto changes = first.changes_since({});
  ASSERT_EQ(changes.size(), first.history_size());
  std::vector<ChangeBytes> reversed(changes.rbegin(), changes.rend());
  for (const auto* order : {&changes, &reversed}) {
    Document merged(ActorId{{3}});
    ASSERT_TRUE(merged.apply_changes(*order));
    EXPECT_EQ(merged.waiting_changes(), 0u);
    EXPECT_EQ(merged.heads(), first.heads());
    EXPECT_EQ(merged.text(text), first.text(text));
    // The merged replica's own folds export the same history.
    EXPECT_EQ(merged.changes_since({}).size(), changes.size());
  }
}

}  // namespace
}  // namespace crdt
