// The externally tagged JSON form shared by every payload type: {"Variant":{fields...}},
// or {"Variant":[values...]} with the values in field order. One table of fields per
// alternative drives both directions, so encoding and decoding cannot drift apart.
//
// Error texts follow the common "invalid type: <found>, expected <what>" family; every
// expectation about a variant's content reads "struct variant <Type>::<Variant>".
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "actions/detail/json_reader.h"

namespace db_client::actions_detail {

using Json = nlohmann::ordered_json;

// One named field of alternative T: how to read it from JSON and how to write it.
template <typename T>
struct FieldCodec {
  std::string_view name;
  bool optional = false;  // absent or null reads as "no value"
  std::function<std::expected<void, std::string>(const Json&, T&)> read;
  std::function<Json(const T&)> write;
  // Added after the payload's first version: writers that predate it leave it out, in the
  // object form and at the end of the array form, and it then keeps its default.
  bool added_later = false;
};

// The field table of alternative T, in field order; defined next to the payload type.
template <typename T>
const std::vector<FieldCodec<T>>& payload_fields();

// "integer `5`", "string \"x\"", "map", ...: how a found value is named in errors.
std::string describe_found(const Json& value);
std::string invalid_type(const Json& found, std::string_view expected);

template <typename T>
FieldCodec<T> text_field(std::string_view name, std::string T::*member) {
  return {name, false,
          [member](const Json& value, T& target) -> std::expected<void, std::string> {
            if (!value.is_string()) {
              return std::unexpected(invalid_type(value, "a string"));
            }
            target.*member = value.template get<std::string>();
            return {};
          },
          [member](const T& source) { return Json(source.*member); }};
}

// A field that older writers leave out (see FieldCodec::added_later).
template <typename T>
FieldCodec<T> later_field(FieldCodec<T> field) {
  field.added_later = true;
  return field;
}

template <typename T>
FieldCodec<T> later_text_field(std::string_view name, std::string T::*member) {
  return later_field(text_field(name, member));
}

template <typename T>
FieldCodec<T> optional_text_field(std::string_view name, std::optional<std::string> T::*member) {
  return {name, true,
          [member](const Json& value, T& target) -> std::expected<void, std::string> {
            if (value.is_null()) {
              target.*member = std::nullopt;
              return {};
            }
            if (!value.is_string()) {
              return std::unexpected(invalid_type(value, "a string"));
            }
            target.*member = value.template get<std::string>();
            return {};
          },
          [member](const T& source) {
            return (source.*member).has_value() ? Json(*(source.*member)) : Json(nullptr);
          }};
}

// Unsigned integer field; `type_label` ("u32", "u64") names the accepted range in errors.
template <typename T, typename Unsigned>
FieldCodec<T> unsigned_field(std::string_view name, Unsigned T::*member,
                             std::string_view type_label) {
  return {name, false,
          [member, type_label](const Json& value, T& target) -> std::expected<void, std::string> {
            constexpr auto kMax = std::numeric_limits<Unsigned>::max();
            if (value.is_number_unsigned()) {
              const auto number = value.template get<std::uint64_t>();
              if (number > kMax) {
                return std::unexpected("invalid value: integer `" + std::to_string(number) +
                                       "`, expected " + std::string(type_label));
              }
              target.*member = static_cast<Unsigned>(number);
              return {};
            }
            if (value.is_number_integer()) {
              const auto number = value.template get<std::int64_t>();
              if (number < 0) {
                return std::unexpected("invalid value: integer `" + std::to_string(number) +
                                       "`, expected " + std::string(type_label));
              }
              target.*member = static_cast<Unsigned>(number);
              return {};
            }
            return std::unexpected(invalid_type(value, type_label));
          },
          [member](const T& source) { return Json(source.*member); }};
}

// Reads the content of one variant: an object of fields (any order, unknown names
// ignored, missing fields an error unless optional or added later) or an array of values in
// field order.
// Values are checked in the order they appear; missing fields are reported afterwards.
template <typename T>
std::expected<T, std::string> read_struct_variant(const Json& content, std::string_view expecting) {
  const auto& fields = payload_fields<T>();
  T result{};
  if (content.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [member_name, member_value] : content.items()) {
      for (std::size_t field_index = 0; field_index < fields.size(); ++field_index) {
        if (fields[field_index].name == member_name) {
          seen[field_index] = true;
          if (auto read = fields[field_index].read(member_value, result); !read) {
            return std::unexpected(read.error());
          }
          break;
        }
      }
    }
    for (std::size_t field_index = 0; field_index < fields.size(); ++field_index) {
      if (!seen[field_index] && !fields[field_index].optional && !fields[field_index].added_later) {
        return std::unexpected("missing field `" + std::string(fields[field_index].name) + "`");
      }
    }
    return result;
  }
  if (content.is_array()) {
    // Fields added later may be left off the end; a shorter array names the count without them.
    const std::size_t first_version_fields = static_cast<std::size_t>(std::ranges::count_if(
        fields, [](const FieldCodec<T>& field) { return !field.added_later; }));
    const auto length_error = [&](std::size_t expected_count) {
      return "invalid length " + std::to_string(content.size()) + ", expected " +
             std::string(expecting) + " with " + std::to_string(expected_count) +
             (expected_count == 1 ? " element" : " elements");
    };
    for (std::size_t field_index = 0; field_index < fields.size(); ++field_index) {
      if (field_index >= content.size()) {
        if (fields[field_index].added_later) {
          break;
        }
        return std::unexpected(length_error(first_version_fields));
      }
      if (auto read = fields[field_index].read(content[field_index], result); !read) {
        return std::unexpected(read.error());
      }
    }
    if (content.size() > fields.size()) {
      return std::unexpected(length_error(fields.size()));
    }
    return result;
  }
  return std::unexpected(invalid_type(content, expecting));
}

template <typename T>
Json write_struct_variant(const T& value) {
  Json fields_object = Json::object();
  for (const auto& field : payload_fields<T>()) {
    fields_object[std::string(field.name)] = field.write(value);
  }
  Json tagged = Json::object();
  tagged[std::string(T::kVariantName)] = std::move(fields_object);
  return tagged;
}

// Compact JSON text; invalid UTF-8 in a text is written as U+FFFD, so encoding our
// payload types cannot fail.
std::string dump_compact(const Json& value);

template <typename Variant, std::size_t I>
std::expected<Variant, std::string> read_alternative(const Json& content,
                                                     std::string_view type_name) {
  using Alternative = std::variant_alternative_t<I, Variant>;
  const std::string expecting =
      "struct variant " + std::string(type_name) + "::" + std::string(Alternative::kVariantName);
  auto read = read_struct_variant<Alternative>(content, expecting);
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  return Variant(std::in_place_index<I>, std::move(*read));
}

// Selects the alternative by exact, case-sensitive name.
template <typename Variant, std::size_t... Index>
std::expected<Variant, std::string> read_named_alternative(std::string_view type_name,
                                                           std::string_view variant,
                                                           const Json& content,
                                                           std::index_sequence<Index...>) {
  constexpr std::array<std::string_view, sizeof...(Index)> kNames = {
      std::variant_alternative_t<Index, Variant>::kVariantName...};
  using Reader = std::expected<Variant, std::string> (*)(const Json&, std::string_view);
  constexpr std::array<Reader, sizeof...(Index)> kReaders = {&read_alternative<Variant, Index>...};
  for (std::size_t index = 0; index < kNames.size(); ++index) {
    if (kNames[index] == variant) {
      return kReaders[index](content, type_name);
    }
  }
  std::string message = "unknown variant `" + std::string(variant) + "`, expected one of ";
  for (std::size_t index = 0; index < kNames.size(); ++index) {
    message += (index == 0 ? "`" : ", `") + std::string(kNames[index]) + "`";
  }
  return std::unexpected(message);
}

// Whether `key` is a field of the alternative named `variant`; false for unknown variants.
template <typename Variant, std::size_t... Index>
bool is_field_of_alternative(std::string_view variant, std::string_view key,
                             std::index_sequence<Index...>) {
  const auto names_field = [&](const auto& fields) {
    for (const auto& field : fields) {
      if (field.name == key) {
        return true;
      }
    }
    return false;
  };
  return ((std::variant_alternative_t<Index, Variant>::kVariantName == variant &&
           names_field(payload_fields<std::variant_alternative_t<Index, Variant>>())) ||
          ...);
}

// Decodes {"Variant": content} into the alternative of that name.
template <typename Variant>
std::expected<Variant, std::string> decode_tagged(std::string_view text,
                                                  std::string_view type_name) {
  const FieldNamePredicate is_field = [](std::string_view variant, std::string_view key) {
    return is_field_of_alternative<Variant>(
        variant, key, std::make_index_sequence<std::variant_size_v<Variant>>{});
  };
  auto parsed = parse_json_strict(text, is_field);
  if (!parsed) {
    return std::unexpected(parsed.error());
  }
  const Json& root = *parsed;
  if (!root.is_object()) {
    return std::unexpected(invalid_type(root, "enum " + std::string(type_name)));
  }
  if (root.size() != 1) {
    return std::unexpected("invalid length " + std::to_string(root.size()) + ", expected enum " +
                           std::string(type_name) + " as an object with exactly one member");
  }
  const auto member = root.items().begin();
  return read_named_alternative<Variant>(type_name, member.key(), member.value(),
                                         std::make_index_sequence<std::variant_size_v<Variant>>{});
}

template <typename Variant>
std::string encode_tagged(const Variant& value) {
  return dump_compact(
      std::visit([](const auto& alternative) { return write_struct_variant(alternative); }, value));
}

}  // namespace db_client::actions_detail
