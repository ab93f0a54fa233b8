/*
 * Encodes and decodes a change's binary form in two versions, hashes its bytes and reads its start
 * counter alone. Both begin with a magic byte, the version and the author. Version 1 then writes
 * full dependency hashes, the start counter and the other actors. Version 2 writes start and the
 * actors first, then dependencies as actor reference, distance back from start and hash prefix,
 * with op ids other than objects written relative to start. Ops name actors by their index in the
 * change's actor list, author first, built in first-use order by ActorRefs and checked by
 * ChangeDecoder::use_ref.
 */
#include "framework/crdt/detail/change.h"

// SHA256_Init/Update/Final are deprecated in OpenSSL 3 in favour of EVP, kept for speed.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <algorithm>
#include <optional>

#include "framework/crdt/detail/utf8.h"
#include "framework/crdt/detail/varint.h"

namespace crdt::detail {
namespace {

// Tag byte leading each op value. write_value adds the kind's underlying value to MakeMap while
// value() maps each Make tag back by name, so the three must stay consecutive and in ObjectKind's
// order.
enum class ValueTag : std::uint8_t {
  String = 0,
  Int = 1,
  Uint = 2,
  False = 3,
  True = 4,
  MakeMap = 5,
  MakeList = 6,
  MakeText = 7,
};

// The actors an encoded change refers to: the author first, then others in order of use.
class ActorRefs {
 public:
  // Index 0 is always the author, so the author's ids write reference 0.
  explicit ActorRefs(std::uint32_t author) : refs_{author} {}
  // The actor's index, appended on first use. For example, with author A, ref(B) gives 1, ref(A)
  // gives 0 and ref(C) gives 2.
  std::uint64_t ref(std::uint32_t actor) {
    auto found = std::find(refs_.begin(), refs_.end(), actor);
    if (found != refs_.end()) {
      return static_cast<std::uint64_t>(found - refs_.begin());
    }
    refs_.push_back(actor);
    return refs_.size() - 1;
  }
  const std::vector<std::uint32_t>& all() const { return refs_; }

 private:
  std::vector<std::uint32_t> refs_;
};

// A zero counter is written alone, with no actor reference; id() reads it back that way.
void write_id(std::vector<std::uint8_t>& out, const OpId& id, ActorRefs& refs) {
  write_varint(out, id.counter);
  if (id.counter != 0) {
    write_varint(out, refs.ref(id.actor));
  }
}

// How an op's ids other than its object are written: absolutely (version 1), or relative to
// the change's start counter (version 2), where typing refers to the ids just before it.
struct IdStyle {
  std::uint8_t version = change_version_compact;
  std::uint64_t start = 0;
};

// In version 2, a zero counter is written as a single 0. Otherwise the actor index plus one comes
// first, then start − counter through zigzag, so ids on either side of start stay short. With
// start 100, counter 98 writes 2 and counter 103 writes −3.
void write_near_id(std::vector<std::uint8_t>& out, const OpId& id, ActorRefs& refs, IdStyle style) {
  if (style.version == change_version_hashed_deps) {
    write_id(out, id, refs);
    return;
  }
  if (id.counter == 0) {
    out.push_back(0);
    return;
  }
  write_varint(out, refs.ref(id.actor) + 1);
  write_varint(out, zigzag(static_cast<std::int64_t>(style.start - id.counter)));
}

// Strings are length-prefixed by write_string, signed integers go through zigzag, unsigned ones
// are written raw, and booleans are the tag alone.
void write_value(std::vector<std::uint8_t>& out, const OpValue& value) {
  if (const auto* kind = std::get_if<ObjectKind>(&value)) {
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(ValueTag::MakeMap) +
                                            static_cast<std::uint8_t>(*kind)));
    return;
  }
  const auto& scalar = std::get<Scalar>(value);
  if (const auto* text = std::get_if<std::string>(&scalar)) {
    out.push_back(static_cast<std::uint8_t>(ValueTag::String));
    write_string(out, *text);
  } else if (const auto* signed_value = std::get_if<std::int64_t>(&scalar)) {
    out.push_back(static_cast<std::uint8_t>(ValueTag::Int));
    write_varint(out, zigzag(*signed_value));
  } else if (const auto* unsigned_value = std::get_if<std::uint64_t>(&scalar)) {
    out.push_back(static_cast<std::uint8_t>(ValueTag::Uint));
    write_varint(out, *unsigned_value);
  } else {
    out.push_back(
        static_cast<std::uint8_t>(std::get<bool>(scalar) ? ValueTag::True : ValueTag::False));
  }
}

// Field order per action must match decode_op exactly. The object id is always absolute, while
// preds and references follow the version's style.
void write_op(std::vector<std::uint8_t>& out, const Op& op, ActorRefs& refs, IdStyle style) {
  out.push_back(static_cast<std::uint8_t>(op.action));
  write_id(out, op.object, refs);
  switch (op.action) {
    case OpAction::Put:
    case OpAction::DeleteKey:
      write_string(out, op.key);
      if (op.action == OpAction::Put) {
        write_value(out, op.value);
      }
      write_varint(out, op.pred.size());
      for (const OpId& pred : op.pred) {
        write_near_id(out, pred, refs, style);
      }
      break;
    case OpAction::Insert:
      write_near_id(out, op.reference, refs, style);
      write_value(out, op.value);
      break;
    case OpAction::InsertText:
      write_near_id(out, op.reference, refs, style);
      write_string(out, op.text);
      break;
    case OpAction::Erase:
      write_near_id(out, op.reference, refs, style);
      write_varint(out, op.count);
      break;
  }
}

// Reads one change from `reader_`, interning actor ids into `actors_`. refs_ maps the change's
// actor indices to table indices, and last_ref_used_ is the highest index referred to so far.
class ChangeDecoder {
 public:
  ChangeDecoder(Reader& reader, ActorTable& actors) : reader_(reader), actors_(actors) {}

  // Any magic or version other than the known ones fails before more is read.
  bool decode(Change& change) {
    change.deps.clear();
    refs_.clear();
    last_ref_used_ = 0;
    if (reader_.byte() != change_magic) {
      return false;
    }
    change.version = reader_.byte();
    if (change.version == change_version_hashed_deps) {
      return decode_version_1(change) && decode_ops(change) && valid(change);
    }
    return change.version == change_version_compact && decode_version_2(change) &&
           decode_ops(change) && valid(change);
  }

 private:
  bool decode_author(Change& change) {
    ActorId author;
    reader_.fixed(author.bytes);
    // An author equal to a default-constructed ActorId is refused.
    if (!reader_.ok() || author == ActorId{}) {
      return false;
    }
    change.author = actors_.intern(author);
    refs_.push_back(change.author);
    return true;
  }

  bool decode_others() {
    std::uint64_t other_count = reader_.varint();
    // The count is bounded by the bytes left, at 16 bytes each, before the loop, so a huge count
    // fails at once.
    if (!reader_.ok() || other_count > reader_.remaining() / 16) {
      return false;
    }
    for (std::uint64_t index = 0; index < other_count; ++index) {
      ActorId other;
      reader_.fixed(other.bytes);
      std::uint32_t actor = actors_.intern(other);
      // Each actor once, the author never: else the encoder would have written it otherwise.
      if (std::find(refs_.begin(), refs_.end(), actor) != refs_.end()) {
        return false;
      }
      refs_.push_back(actor);
    }
    return reader_.ok();
  }

  bool decode_version_1(Change& change) {
    if (!decode_author(change)) {
      return false;
    }
    std::uint64_t dep_count = reader_.varint();
    // Version 1 dependencies are 32-byte hashes; the count is bounded by the bytes left and by
    // max_dependency_count.
    if (!reader_.ok() || dep_count > reader_.remaining() / 32 || dep_count > max_dependency_count) {
      return false;
    }
    change.deps.resize(dep_count);
    for (Dependency& dep : change.deps) {
      reader_.fixed(dep.hash.bytes);
    }
    change.start = reader_.varint();
    style_ = {change_version_hashed_deps, change.start};
    return decode_others();
  }

  bool decode_version_2(Change& change) {
    if (!decode_author(change)) {
      return false;
    }
    change.start = reader_.varint();
    style_ = {change_version_compact, change.start};
    if (!decode_others()) {
      return false;
    }
    std::uint64_t dep_count = reader_.varint();
    // Each version 2 dependency takes at least two varint bytes plus the hash prefix, hence this
    // bound on its count.
    if (!reader_.ok() || dep_count > reader_.remaining() / (2 + dependency_check_size) ||
        dep_count > max_dependency_count) {
      return false;
    }
    change.deps.resize(dep_count);
    for (Dependency& dep : change.deps) {
      std::uint64_t ref = reader_.varint();
      std::uint64_t distance = reader_.varint();
      auto check = reader_.bytes(dependency_check_size);
      // The distance must lie from 1 to start − 1, so the counter is at least 1 and below start.
      // With start 50, distance 3 gives counter 47.
      if (!reader_.ok() || !use_ref(ref) || distance == 0 || distance >= change.start) {
        return false;
      }
      // Only the first dependency_check_size bytes of the hash travel in this version.
      std::copy(check.begin(), check.end(), dep.hash.bytes.begin());
      dep.actor = refs_[ref];
      dep.counter = change.start - distance;
    }
    return true;
  }

  bool decode_ops(Change& change) {
    std::uint64_t op_count = reader_.varint();
    // At least one op, and never more ops than bytes left, since each op takes at least one byte.
    if (!reader_.ok() || op_count == 0 || op_count > reader_.remaining()) {
      return false;
    }
    change.ops.resize(op_count);
    for (Op& op : change.ops) {
      if (!decode_op(op)) {
        return false;
      }
    }
    return true;
  }

  // The other actors are listed in the order the change first refers to them, each used:
  // a reference may name an actor already used or the next one listed.
  bool use_ref(std::uint64_t ref) {
    // Ref 0, the author, always passes. With refs [A, B, C] and nothing else used yet, ref 1
    // passes but ref 2 fails until 1 has been used.
    if (ref >= refs_.size() || ref > last_ref_used_ + 1) {
      return false;
    }
    last_ref_used_ = std::max(last_ref_used_, ref);
    return true;
  }

  // With the reader refusing overlong varints and the checks above, a change that passes has
  // one encoding: the bytes are canonical without encoding the change again.
  bool valid(const Change& change) const {
    // The bytes must end exactly here, start must be at least 1, and every listed actor must have
    // been referred to.
    if (!reader_.ok() || !reader_.at_end() || change.start == 0 ||
        last_ref_used_ + 1 != refs_.size()) {
      return false;
    }
    // Strictly ascending under dependency_less, so duplicate dependencies are refused too.
    for (std::size_t index = 1; index < change.deps.size(); ++index) {
      if (!dependency_less(change.deps[index - 1], change.deps[index], actors_)) {
        return false;
      }
    }
    return change.start <= (std::uint64_t{1} << 62) && change.width() <= (std::uint64_t{1} << 32);
  }

  std::optional<OpId> id() {
    OpId out;
    out.counter = reader_.varint();
    if (out.counter == 0) {
      return reader_.ok() ? std::optional<OpId>(out) : std::nullopt;
    }
    std::uint64_t ref = reader_.varint();
    if (!reader_.ok() || !use_ref(ref)) {
      return std::nullopt;
    }
    out.actor = refs_[ref];
    return out;
  }

  std::optional<OpId> near_id() {
    // Version 1 writes these ids absolutely, like objects.
    if (style_.version == change_version_hashed_deps) {
      return id();
    }
    std::uint64_t ref = reader_.varint();
    if (ref == 0) {
      return reader_.ok() ? std::optional<OpId>(OpId{}) : std::nullopt;
    }
    // Wraps instead of overflowing: a distance past the start reads as a counter below 1.
    auto counter = static_cast<std::int64_t>(
        style_.start - static_cast<std::uint64_t>(unzigzag(reader_.varint())));
    // With start 10, distance 10 gives 0 and distance 12 gives −2, both refused; distance −3 gives
    // 13, an id later in the change.
    if (!reader_.ok() || !use_ref(ref - 1) || counter <= 0) {
      return std::nullopt;
    }
    return OpId{static_cast<std::uint64_t>(counter), refs_[ref - 1]};
  }

  std::optional<OpValue> value() {
    // An unknown tag gives none. A string or varint cut short here is caught by decode_op's final
    // reader check.
    auto tag = static_cast<ValueTag>(reader_.byte());
    switch (tag) {
      case ValueTag::String:
        return OpValue{Scalar{reader_.string()}};
      case ValueTag::Int:
        return OpValue{Scalar{unzigzag(reader_.varint())}};
      case ValueTag::Uint:
        return OpValue{Scalar{reader_.varint()}};
      case ValueTag::False:
        return OpValue{Scalar{false}};
      case ValueTag::True:
        return OpValue{Scalar{true}};
      case ValueTag::MakeMap:
        return OpValue{ObjectKind::Map};
      case ValueTag::MakeList:
        return OpValue{ObjectKind::List};
      case ValueTag::MakeText:
        return OpValue{ObjectKind::Text};
    }
    return std::nullopt;
  }

  bool decode_op(Op& op) {
    // Fields are reset because resizing `change.ops` keeps the ops of a change decoded earlier
    // into the same object.
    op.key.clear();
    op.text.clear();
    op.pred.clear();
    op.count = 1;
    op.reference = OpId{};
    op.value = OpValue{};
    std::uint8_t action = reader_.byte();
    // Relies on Erase being the highest OpAction value.
    if (action > static_cast<std::uint8_t>(OpAction::Erase)) {
      return false;
    }
    op.action = static_cast<OpAction>(action);
    auto object = id();
    if (!object) {
      return false;
    }
    op.object = *object;
    switch (op.action) {
      case OpAction::Put:
      case OpAction::DeleteKey: {
        op.key = reader_.string();
        if (op.action == OpAction::Put) {
          auto decoded = value();
          if (!decoded) {
            return false;
          }
          op.value = std::move(*decoded);
        }
        std::uint64_t pred_count = reader_.varint();
        // Each pred takes at least one byte, so a count above the bytes left is refused before the
        // loop.
        if (!reader_.ok() || pred_count > reader_.remaining()) {
          return false;
        }
        for (std::uint64_t index = 0; index < pred_count; ++index) {
          auto pred = near_id();
          // A pred must name an op, so a zero counter is refused.
          if (!pred || pred->counter == 0) {
            return false;
          }
          op.pred.push_back(*pred);
        }
        break;
      }
      case OpAction::Insert: {
        // Unlike Erase, Insert and InsertText accept a reference with a zero counter.
        auto reference = near_id();
        auto decoded = value();
        if (!reference || !decoded) {
          return false;
        }
        op.reference = *reference;
        op.value = std::move(*decoded);
        break;
      }
      case OpAction::InsertText: {
        auto reference = near_id();
        op.text = reader_.string();
        auto code_points = count_code_points(op.text);
        // Empty text, or text count_code_points rejects, fails. The code point count becomes
        // op.count, so "añ" (three bytes) gives 2.
        if (!reference || !code_points || *code_points == 0) {
          return false;
        }
        op.reference = *reference;
        op.count = static_cast<std::uint32_t>(*code_points);
        break;
      }
      case OpAction::Erase: {
        auto reference = near_id();
        std::uint64_t count = reader_.varint();
        // The count must be at least 1 and must fit op.count's 32 bits.
        if (!reference || reference->counter == 0 || count == 0 || count > 0xFFFFFFFFu) {
          return false;
        }
        op.reference = *reference;
        op.count = static_cast<std::uint32_t>(count);
        break;
      }
    }
    // Catches a read past the end in any branch, such as a key string cut short.
    if (!reader_.ok()) {
      return false;
    }
    return true;
  }

  Reader& reader_;
  ActorTable& actors_;
  std::vector<std::uint32_t> refs_;
  std::uint64_t last_ref_used_ = 0;
  IdStyle style_;
};

}  // namespace

// Orders by hash, then counter, then the actor's id bytes rather than its table index, so the
// order doesn't depend on how a replica numbered its actors.
bool dependency_less(const Dependency& left, const Dependency& right, const ActorTable& actors) {
  if (left.hash != right.hash) {
    return left.hash < right.hash;
  }
  if (left.counter != right.counter) {
    return left.counter < right.counter;
  }
  return actors.at(left.actor) < actors.at(right.actor);
}

void encode_change(const Change& change, const ActorTable& actors, std::vector<std::uint8_t>& out) {
  // Dependencies and ops go first into a reused buffer: the actor table before them is known
  // only after.
  thread_local std::vector<std::uint8_t> body;
  // Per thread, so encodes on different threads never share this buffer.
  body.clear();
  ActorRefs refs(change.author);
  IdStyle style{change.version, change.start};
  bool compact = change.version == change_version_compact;
  // In version 2, dependencies live in the body after the actor list and take actor references in
  // first-use order, ahead of the ops.
  if (compact) {
    write_varint(body, change.deps.size());
    for (const Dependency& dep : change.deps) {
      write_varint(body, refs.ref(dep.actor));
      write_varint(body, change.start - dep.counter);
      write_bytes(body, std::span(dep.hash.bytes).first<dependency_check_size>());
    }
  }
  write_varint(body, change.ops.size());
  for (const Op& op : change.ops) {
    write_op(body, op, refs, style);
  }
  // `out` is cleared, so a caller's buffer can be reused across changes.
  out.clear();
  out.push_back(change_magic);
  out.push_back(change.version);
  write_bytes(out, actors.at(change.author).bytes);
  if (!compact) {
    write_varint(out, change.deps.size());
    for (const Dependency& dep : change.deps) {
      write_bytes(out, dep.hash.bytes);
    }
  }
  write_varint(out, change.start);
  // The number of other actors; the author at index 0 is not counted.
  write_varint(out, refs.all().size() - 1);
  for (std::size_t index = 1; index < refs.all().size(); ++index) {
    write_bytes(out, actors.at(refs.all()[index]).bytes);
  }
  write_bytes(out, body);
}

std::vector<std::uint8_t> encode_change(const Change& change, const ActorTable& actors) {
  std::vector<std::uint8_t> out;
  encode_change(change, actors, out);
  return out;
}

// Writes only the version 1 prefix, up to the dependency hashes, with no start or ops; its length
// is change_header_size for version 1 and deps.size().
std::vector<std::uint8_t> encode_change_header(const ActorId& author,
                                               std::span<const ChangeHash> deps) {
  std::vector<std::uint8_t> out;
  out.reserve(change_header_size(change_version_hashed_deps, deps.size()));
  out.push_back(change_magic);
  out.push_back(change_version_hashed_deps);
  write_bytes(out, author.bytes);
  write_varint(out, deps.size());
  for (const ChangeHash& dep : deps) {
    write_bytes(out, dep.bytes);
  }
  return out;
}

// Other versions stop after magic, version and author. For version 1, three dependencies give
// author_end plus the varint length of 3, plus 96.
std::size_t change_header_size(std::uint8_t version, std::size_t dep_count) {
  constexpr std::size_t author_end = 2 + sizeof(ActorId::bytes);
  if (version != change_version_hashed_deps) {
    return author_end;
  }
  std::vector<std::uint8_t> count;
  write_varint(count, dep_count);
  return author_end + count.size() + 32 * dep_count;
}

// Every failure gives the same message, and `change` may be partly filled afterwards.
std::expected<void, std::string> decode_change(std::span<const std::uint8_t> bytes,
                                               ActorTable& actors, Change& change) {
  Reader reader(bytes);
  if (!ChangeDecoder(reader, actors).decode(change)) {
    return std::unexpected("malformed change");
  }
  return {};
}

std::expected<Change, std::string> decode_change(std::span<const std::uint8_t> bytes,
                                                 ActorTable& actors) {
  Change change;
  if (auto decoded = decode_change(bytes, actors, change); !decoded) {
    return std::unexpected(decoded.error());
  }
  return change;
}

// Skips to the start counter without reading actors or ops, so a change this accepts may still
// fail decode_change.
std::optional<std::uint64_t> change_start(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  if (reader.byte() != change_magic) {
    return std::nullopt;
  }
  std::uint8_t version = reader.byte();
  reader.bytes(sizeof(ActorId::bytes));
  if (version == change_version_hashed_deps) {
    std::uint64_t dep_count = reader.varint();
    // Bounds the hash count by the bytes left before skipping them.
    if (!reader.ok() || dep_count > reader.remaining() / sizeof(ChangeHash::bytes)) {
      return std::nullopt;
    }
    reader.bytes(dep_count * sizeof(ChangeHash::bytes));
  } else if (version != change_version_compact) {
    return std::nullopt;
  }
  std::uint64_t start = reader.varint();
  return reader.ok() ? std::optional(start) : std::nullopt;
}

ChangeHash hash_bytes(std::span<const std::uint8_t> bytes) {
  // The direct SHA-256 calls: hashing a keystroke's change through EVP costs half as much
  // again (a context set up, checked and wiped each time), and applying a long history
  // hashes every change.
  ChangeHash hash;
  SHA256_CTX context;
  SHA256_Init(&context);
  SHA256_Update(&context, bytes.data(), bytes.size());
  SHA256_Final(hash.bytes.data(), &context);
  return hash;
}

}  // namespace crdt::detail
