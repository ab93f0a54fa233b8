#include "framework/ui/detail/text_edit.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <utility>

namespace wexo_ui::detail {

namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// True when byte offset `offset` starts a code point of `text` (or is its end).
bool at_boundary(std::string_view text, std::size_t offset) {
  return offset >= text.size() || !is_continuation(static_cast<unsigned char>(text[offset]));
}

// The inverse: applied after `edit`, it restores the text before it.
TextEdit inverse(const TextEdit& edit) {
  return {edit.position, edit.inserted, edit.removed};
}

// `remote` expressed in the text that `edit` (already applied, its `inserted` bytes present)
// was applied to; none when the two touch the same bytes.
std::optional<TextEdit> before(const TextEdit& remote, const TextEdit& edit) {
  if (remote.position + remote.removed.size() <= edit.position) {
    return remote;
  }
  if (remote.position >= edit.position + edit.inserted.size()) {
    TextEdit shifted = remote;
    shifted.position = remote.position - edit.inserted.size() + edit.removed.size();
    return shifted;
  }
  return std::nullopt;
}

// `entry` (its `inserted` bytes present in the text) after `remote` was applied to that
// text; none when the two touch the same bytes.
std::optional<TextEdit> shifted_by(const TextEdit& entry, const TextEdit& remote) {
  if (remote.position + remote.removed.size() <= entry.position) {
    TextEdit moved = entry;
    moved.position = entry.position + remote.inserted.size() - remote.removed.size();
    return moved;
  }
  if (remote.position >= entry.position + entry.inserted.size()) {
    return entry;
  }
  return std::nullopt;
}

// Rebases a stack of entries whose top is present in the current text and each lower one
// in the text below the entry above it (the text before that entry was applied).
void rebase_stack(std::vector<TextEdit>& stack, TextEdit remote) {
  for (std::size_t index = stack.size(); index > 0; --index) {
    TextEdit& entry = stack[index - 1];
    const std::optional<TextEdit> moved = shifted_by(entry, remote);
    const std::optional<TextEdit> below = before(remote, entry);
    if (!moved.has_value() || !below.has_value()) {
      // This step and the older ones were made on text that no longer exists as it was.
      stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(index));
      return;
    }
    entry = *moved;
    remote = *below;
  }
}

}  // namespace

TextEdit minimal_edit(std::string_view before_text, std::string_view after_text) {
  const std::size_t shorter = std::min(before_text.size(), after_text.size());
  std::size_t prefix = 0;
  while (prefix < shorter && before_text[prefix] == after_text[prefix]) {
    ++prefix;
  }
  while (prefix > 0 && !(at_boundary(before_text, prefix) && at_boundary(after_text, prefix))) {
    --prefix;
  }
  std::size_t suffix = 0;
  while (suffix < shorter - prefix &&
         before_text[before_text.size() - 1 - suffix] == after_text[after_text.size() - 1 - suffix]) {
    ++suffix;
  }
  while (suffix > 0 && !(at_boundary(before_text, before_text.size() - suffix) &&
                         at_boundary(after_text, after_text.size() - suffix))) {
    --suffix;
  }
  return {prefix, std::string(before_text.substr(prefix, before_text.size() - prefix - suffix)),
          std::string(after_text.substr(prefix, after_text.size() - prefix - suffix))};
}

namespace {

// Changed byte ranges of the two texts: [old_start, old_end) became [new_start, new_end).
struct Hunk {
  std::size_t old_start;
  std::size_t old_end;
  std::size_t new_start;
  std::size_t new_end;
};

// Myers' O(ND) shortest edit script between `a` and `b`, as hunks in descending order;
// none when it needs more than kMaxDiffSteps steps.
std::optional<std::vector<Hunk>> myers_hunks(std::string_view a, std::string_view b) {
  const auto n = static_cast<std::ptrdiff_t>(a.size());
  const auto m = static_cast<std::ptrdiff_t>(b.size());
  const auto limit = static_cast<std::ptrdiff_t>(std::min<std::size_t>(kMaxDiffSteps, a.size() + b.size()));
  const std::ptrdiff_t offset = limit + 1;
  // furthest[k + offset]: the furthest x reached on diagonal k; one snapshot per step.
  std::vector<std::ptrdiff_t> furthest(static_cast<std::size_t>(2 * limit + 3), 0);
  std::vector<std::vector<std::ptrdiff_t>> trace;
  auto at = [&](const std::vector<std::ptrdiff_t>& row, std::ptrdiff_t k) {
    return row[static_cast<std::size_t>(k + offset)];
  };
  std::optional<std::ptrdiff_t> steps;
  for (std::ptrdiff_t d = 0; d <= limit && !steps.has_value(); ++d) {
    trace.push_back(furthest);
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      const bool down = k == -d || (k != d && at(furthest, k - 1) < at(furthest, k + 1));
      std::ptrdiff_t x = down ? at(furthest, k + 1) : at(furthest, k - 1) + 1;
      std::ptrdiff_t y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      furthest[static_cast<std::size_t>(k + offset)] = x;
      if (x >= n && y >= m) {
        steps = d;
        break;
      }
    }
  }
  if (!steps.has_value()) {
    return std::nullopt;
  }
  std::vector<Hunk> hunks;
  auto add_move = [&hunks](Hunk move) {
    if (!hunks.empty() && hunks.back().old_start == move.old_end &&
        hunks.back().new_start == move.new_end) {
      hunks.back().old_start = move.old_start;
      hunks.back().new_start = move.new_start;
    } else {
      hunks.push_back(move);
    }
  };
  std::ptrdiff_t x = n;
  std::ptrdiff_t y = m;
  for (std::ptrdiff_t d = *steps; d > 0; --d) {
    const std::vector<std::ptrdiff_t>& row = trace[static_cast<std::size_t>(d)];
    const std::ptrdiff_t k = x - y;
    const bool down = k == -d || (k != d && at(row, k - 1) < at(row, k + 1));
    const std::ptrdiff_t previous_x = down ? at(row, k + 1) : at(row, k - 1);
    const std::ptrdiff_t previous_y = previous_x - (down ? k + 1 : k - 1);
    const auto old_x = static_cast<std::size_t>(previous_x);
    const auto old_y = static_cast<std::size_t>(previous_y);
    if (down) {
      add_move({old_x, old_x, old_y, old_y + 1});  // b[previous_y] inserted
    } else {
      add_move({old_x, old_x + 1, old_y, old_y});  // a[previous_x] deleted
    }
    x = previous_x;
    y = previous_y;
  }
  return hunks;
}

}  // namespace

std::vector<TextEdit> diff_edits(std::string_view before, std::string_view after) {
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t prefix = 0;
  while (prefix < shorter && before[prefix] == after[prefix]) {
    ++prefix;
  }
  std::size_t suffix = 0;
  while (suffix < shorter - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  if (prefix + suffix == before.size() && prefix + suffix == after.size()) {
    return {};
  }
  const std::optional<std::vector<Hunk>> middle =
      myers_hunks(before.substr(prefix, before.size() - prefix - suffix),
                  after.substr(prefix, after.size() - prefix - suffix));
  if (!middle.has_value()) {
    return {minimal_edit(before, after)};
  }
  // Widen every hunk to code point boundaries of both texts: the bytes around a hunk are
  // equal in both, so both sides widen alike. Widened hunks that meet are merged.
  std::vector<Hunk> hunks;
  for (Hunk hunk : *middle) {
    hunk.old_start += prefix;
    hunk.old_end += prefix;
    hunk.new_start += prefix;
    hunk.new_end += prefix;
    while (!(at_boundary(before, hunk.old_start) && at_boundary(after, hunk.new_start))) {
      --hunk.old_start;
      --hunk.new_start;
    }
    while (!(at_boundary(before, hunk.old_end) && at_boundary(after, hunk.new_end))) {
      ++hunk.old_end;
      ++hunk.new_end;
    }
    if (!hunks.empty() && hunk.old_end >= hunks.back().old_start) {
      hunks.back().old_start = hunk.old_start;
      hunks.back().new_start = hunk.new_start;
    } else {
      hunks.push_back(hunk);
    }
  }
  std::vector<TextEdit> edits;
  edits.reserve(hunks.size());
  for (const Hunk& hunk : hunks) {
    edits.push_back({hunk.old_start,
                     std::string(before.substr(hunk.old_start, hunk.old_end - hunk.old_start)),
                     std::string(after.substr(hunk.new_start, hunk.new_end - hunk.new_start))});
  }
  return edits;
}

namespace {

// Where byte `at` of the text before `changes` (ascending, not overlapping) is after them;
// a byte inside a changed range goes to that range's end.
std::size_t carried_position(const std::vector<Hunk>& changes, std::size_t at) {
  std::size_t carried = at;
  for (const Hunk& change : changes) {
    if (change.old_end <= at) {
      carried = change.new_end + (at - change.old_end);
    } else if (change.old_start < at) {
      return change.new_end;
    } else {
      break;
    }
  }
  return carried;
}

}  // namespace

std::vector<TextEdit> carry_edit(std::string_view before, const TextEdit& edit,
                                 std::string_view current) {
  if (before == current) {
    return {edit};
  }
  // The other replicas' edits as ranges of both texts, ascending.
  std::vector<Hunk> changes;
  const std::vector<TextEdit> remote = diff_edits(before, current);
  std::ptrdiff_t shift = 0;
  for (auto change = remote.rbegin(); change != remote.rend(); ++change) {
    const std::size_t new_start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(change->position) + shift);
    changes.push_back({change->position, change->position + change->removed.size(), new_start,
                       new_start + change->inserted.size()});
    shift += static_cast<std::ptrdiff_t>(change->inserted.size()) -
             static_cast<std::ptrdiff_t>(change->removed.size());
  }
  // The removed bytes no other replica touched, as ranges of `before`, ascending.
  std::vector<std::pair<std::size_t, std::size_t>> kept;
  std::size_t from = edit.position;
  const std::size_t to = edit.position + edit.removed.size();
  for (const Hunk& change : changes) {
    if (change.old_end <= from) {
      continue;
    }
    if (change.old_start >= to) {
      break;
    }
    if (from < change.old_start) {
      kept.emplace_back(from, change.old_start);
    }
    from = std::max(from, change.old_end);
  }
  if (from < to) {
    kept.emplace_back(from, to);
  }
  std::vector<TextEdit> carried;
  for (auto range = kept.rbegin(); range != kept.rend(); ++range) {
    carried.push_back({carried_position(changes, range->first),
                       std::string(before.substr(range->first, range->second - range->first)), ""});
  }
  const std::size_t insert_at = carried_position(changes, edit.position);
  if (!carried.empty() && carried.back().position == insert_at) {
    carried.back().inserted = edit.inserted;
  } else if (!edit.inserted.empty()) {
    carried.push_back({insert_at, "", edit.inserted});
  }
  return carried;
}

void apply_edit(std::string& text, const TextEdit& edit) {
  assert(text.compare(edit.position, edit.removed.size(), edit.removed) == 0 &&
         "apply_edit: the edit's removed text is not at its position");
  text.replace(edit.position, edit.removed.size(), edit.inserted);
}

void EditHistory::record(TextEdit edit) {
  redo_.clear();
  if (grouping_ && !undo_.empty()) {
    TextEdit& last = undo_.back();
    const bool continues_typing = last.removed.empty() && edit.removed.empty() &&
                                  edit.position == last.position + last.inserted.size();
    const bool backspace = last.inserted.empty() && edit.inserted.empty() &&
                           edit.position + edit.removed.size() == last.position;
    const bool forward_delete = last.inserted.empty() && edit.inserted.empty() &&
                                edit.position == last.position;
    if (continues_typing) {
      last.inserted += edit.inserted;
      return;
    }
    if (backspace) {
      last.removed.insert(0, edit.removed);
      last.position = edit.position;
      return;
    }
    if (forward_delete) {
      last.removed += edit.removed;
      return;
    }
  }
  undo_.push_back(std::move(edit));
  grouping_ = true;
}

void EditHistory::rebase(const TextEdit& remote) {
  grouping_ = false;
  // Undo entries are present in the text as their inserted bytes; below one, the text is as
  // before that entry was applied.
  rebase_stack(undo_, remote);
  // Redo entries are present as their removed bytes, and below one the text is as after
  // it: their inverses fit the undo rule exactly.
  std::vector<TextEdit> inverted;
  inverted.reserve(redo_.size());
  for (const TextEdit& entry : redo_) {
    inverted.push_back(inverse(entry));
  }
  rebase_stack(inverted, remote);
  redo_.clear();
  for (const TextEdit& entry : inverted) {
    redo_.push_back(inverse(entry));
  }
}

TextEdit EditHistory::undo() {
  grouping_ = false;
  if (undo_.empty()) {
    return {};
  }
  TextEdit step = std::move(undo_.back());
  undo_.pop_back();
  redo_.push_back(step);
  return inverse(step);
}

TextEdit EditHistory::redo() {
  grouping_ = false;
  if (redo_.empty()) {
    return {};
  }
  TextEdit step = std::move(redo_.back());
  redo_.pop_back();
  undo_.push_back(step);
  return step;
}

void EditHistory::clear() {
  undo_.clear();
  redo_.clear();
  grouping_ = false;
}

}  // namespace wexo_ui::detail
