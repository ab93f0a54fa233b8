// Change decoding accepts one encoding per change: the listed other actors must be exactly
// those the change refers to, in the order it first refers to them.
#include "framework/crdt/detail/change.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crdt::detail {
namespace {

const ActorId author{{1}};
const ActorId second{{2}};
const ActorId third{{3}};
const ActorId fourth{{4}};

// A version 2 change by `author` starting at counter 10 with one op: put root."k" := 1
// superseding two values, whose actors are written as references `pred_refs` (1 = the first
// listed other actor) into the list `others`.
std::vector<std::uint8_t> put_superseding(const std::vector<ActorId>& others,
                                          std::array<std::uint8_t, 2> pred_refs) {
  std::vector<std::uint8_t> out = {change_magic, change_version_compact};
  out.insert(out.end(), author.bytes.begin(), author.bytes.end());
  out.push_back(10);  // start counter
  out.push_back(static_cast<std::uint8_t>(others.size()));
  for (const ActorId& other : others) {
    out.insert(out.end(), other.bytes.begin(), other.bytes.end());
  }
  // No dependencies, one op: Put on the root object, key "k", value Uint 1, two preds at
  // counters 3 and 4 (zigzag distances 14 and 12 back from the start).
  std::vector<std::uint8_t> body = {0, 1, 0, 0, 1, 'k', 2, 1, 2};
  body.insert(body.end(), {static_cast<std::uint8_t>(pred_refs[0] + 1), 14,
                           static_cast<std::uint8_t>(pred_refs[1] + 1), 12});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(ChangeDecoding, TheCanonicalFormIsTheOnlyOneAccepted) {
  ActorTable actors;
  auto canonical = put_superseding({second, third}, {1, 2});
  auto decoded = decode_change(canonical, actors);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(encode_change(*decoded, actors), canonical);

  struct Case {
    std::string label;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> refused = {
      {"others listed out of the order of first use", put_superseding({second, third}, {2, 1})},
      {"another actor listed but never used", put_superseding({second, third, fourth}, {1, 2})},
      {"the author listed as another actor", put_superseding({author, third}, {1, 2})},
      {"one actor listed twice", put_superseding({second, second}, {1, 2})},
  };
  for (const Case& entry : refused) {
    ActorTable fresh;
    EXPECT_FALSE(decode_change(entry.bytes, fresh)) << entry.label;
  }
}

}  // namespace
}  // namespace crdt::detail
