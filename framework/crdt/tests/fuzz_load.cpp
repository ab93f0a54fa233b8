// Bytes in, a document or an error out, never a crash: the same bytes are also offered as a
// saved document, as the state part of a saved document (beside a history holding text), and as
// the body of a saved history of both runs forms (the text inside, or apart), read as a document
// reads its deferred history (all framed with valid checksums, which random bytes would seldom
// pass), and as a change from a peer, which must re-encode to the same bytes when the decoder
// accepts it.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "framework/crdt/detail/change.h"
#include "framework/crdt/detail/save.h"
#include "framework/crdt/detail/save_format.h"
#include "framework/crdt/detail/save_section.h"
#include "framework/crdt/document.h"

namespace {

void append_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

// A saved document holding a short text whose state part is replaced by `body`: magic, version
// and the count of changes after the state (7 bytes: the count is 0), the state part's length and
// the part (body size, CRC-32, compressed body), then the history as it was.
std::vector<std::uint8_t> with_state_body(std::span<const std::uint8_t> body) {
  static const std::vector<std::uint8_t> empty = [] {
    crdt::Document document(crdt::ActorId{{2}});
    auto text = document.put_object(crdt::Document::root(), "text", crdt::ObjectKind::Text);
    (void)document.splice_text(*text, 0, 0, "hello");
    return document.save();
  }();
  constexpr std::size_t header = 7;
  std::size_t offset = header;
  std::uint64_t length = 0;
  for (unsigned shift = 0;; shift += 7) {
    std::uint8_t byte = empty[offset++];
    length |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) {
      break;
    }
  }
  uLongf compressed_size = compressBound(body.size());
  std::vector<std::uint8_t> compressed(compressed_size);
  compress2(compressed.data(), &compressed_size, body.data(), body.size(), 1);
  compressed.resize(compressed_size);
  std::vector<std::uint8_t> part;
  append_varint(part, body.size());
  auto checksum = static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), compressed.data(), static_cast<uInt>(compressed.size())));
  for (int shift = 0; shift < 32; shift += 8) {
    part.push_back(static_cast<std::uint8_t>(checksum >> shift));
  }
  part.insert(part.end(), compressed.begin(), compressed.end());
  std::vector<std::uint8_t> out(empty.begin(), empty.begin() + header);
  append_varint(out, part.size());
  out.insert(out.end(), part.begin(), part.end());
  out.insert(out.end(), empty.begin() + static_cast<std::ptrdiff_t>(offset + length), empty.end());
  return out;
}

// A saved history whose base (magic, version, checked section) has `body` as its body; of
// `version` 7, with a short text after it, which the elements of actor 1 counters 1 to 5 hold.
crdt::detail::SavedHistory history_with_body(std::span<const std::uint8_t> body,
                                             std::uint8_t version) {
  crdt::detail::SavedHistory history;
  history.bytes.assign(crdt::detail::save_magic.begin(), crdt::detail::save_magic.end());
  history.bytes.push_back(version);
  auto section = crdt::detail::compress_checked(body, crdt::detail::Compression::Fast);
  if (version >= crdt::detail::text_section_version) {
    append_varint(history.bytes, section.size());
  }
  history.bytes.insert(history.bytes.end(), section.begin(), section.end());
  if (version >= crdt::detail::text_section_version) {
    const std::string_view text = "hello";
    auto text_section = crdt::detail::compress_checked(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        crdt::detail::Compression::Fast);
    history.bytes.insert(history.bytes.end(), text_section.begin(), text_section.end());
  }
  history.base_size = history.bytes.size();
  history.base_count = 0xFFFFFFFFu;
  return history;
}

const crdt::detail::BaseTextSpan hello_layout[] = {{1, 1, 5, 0}};

void exercise(crdt::Document& document) {
  (void)document.keys(crdt::Document::root());
  (void)document.heads();
  (void)document.changes_since({});
  (void)document.save();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = std::span(data, size);
  if (auto loaded = crdt::Document::load(input)) {
    exercise(*loaded);
  }
  if (auto loaded = crdt::Document::load(with_state_body(input))) {
    exercise(*loaded);
  }
  for (std::uint8_t version :
       {crdt::detail::runs_save_version, crdt::detail::text_section_version}) {
    (void)crdt::detail::load_history_records(history_with_body(input, version), 0xFFFFFFFFu,
                                             crdt::detail::ActorTable{}, crdt::ActorId{{1}},
                                             hello_layout);
  }
  // A change the decoder accepts has one encoding (the bytes its hash is taken of): encoding
  // the decoded change again gives the same bytes.
  crdt::detail::ActorTable actors;
  if (auto change = crdt::detail::decode_change(input, actors)) {
    if (crdt::detail::encode_change(*change, actors) != std::vector(input.begin(), input.end())) {
      __builtin_trap();
    }
  }
  crdt::Document document(crdt::ActorId{{1}});
  std::vector<crdt::ChangeBytes> changes{crdt::ChangeBytes(data, data + size)};
  if (document.apply_changes(changes)) {
    (void)document.save();
  }
  return 0;
}
