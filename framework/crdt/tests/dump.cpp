/*
 * Renders everything a document holds below one object as a single text, so replicas can be
 * compared by equality. dump walks an object by its kind: a text becomes text(...), a list becomes
 * [v,v,] by index, and a map becomes {key:v|v|,} over keys with every value from get_all.
 * dump_value renders each value and recurses into nested objects through dump. Each lookup's
 * result is dereferenced directly, so the id must name an existing object of the given kind.
 */
#include "framework/crdt/tests/dump.h"

#include <type_traits>

namespace crdt {
namespace {

std::string dump_value(const Document& document, const Value& value) {
  if (std::holds_alternative<Nothing>(value)) {
    return "nothing";
  }
  if (const auto* object = std::get_if<ObjectRef>(&value)) {
    return dump(document, object->id, object->kind);
  }
  // Scalars are tagged so that kinds of equal magnitude differ: int64 -5 gives -5i, uint64 7 gives
  // 7u, true gives true, and strings are quoted.
  return std::visit(
      [](const auto& scalar) -> std::string {
        using T = std::decay_t<decltype(scalar)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return '"' + scalar + '"';
        } else if constexpr (std::is_same_v<T, bool>) {
          return scalar ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return std::to_string(scalar) + "i";
        } else {
          return std::to_string(scalar) + "u";
        }
      },
      std::get<Scalar>(value));
}

}  // namespace

std::string dump(const Document& document, const ObjectId& id, ObjectKind kind) {
  std::string out;
  if (kind == ObjectKind::Text) {
    return "text(" + *document.text(id) + ")";
  }
  if (kind == ObjectKind::List) {
    out = "[";
    for (std::size_t index = 0; index < *document.length(id); ++index) {
      out += dump_value(document, *document.get(id, index)) + ",";
    }
    return out + "]";
  }
  out = "{";
  auto keys = *document.keys(id);
  for (const std::string& key : keys) {
    out += key + ":";
    // Conflicts print in get_all order, so the concurrent puts of "name" render as
    // name:"right"|"left"|,
    auto values = *document.get_all(id, key);
    for (const Value& value : values) {
      out += dump_value(document, value) + "|";
    }
    out += ",";
  }
  return out + "}";
}

}  // namespace crdt
