// Rewriting a text object to a new full content with the smallest single splice.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "framework/crdt/document.h"

namespace crdt {

// Turns the text object's content into `new_text` with one splice that keeps the longest
// common prefix and then the longest common suffix (counted in code points); no change when
// they are equal. Invalid UTF-8 in `new_text` is an error and leaves the text unchanged.
std::expected<void, std::string> splice_text_diffed(Document& document, const ObjectId& text,
                                                    std::string_view new_text);

}  // namespace crdt
