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
