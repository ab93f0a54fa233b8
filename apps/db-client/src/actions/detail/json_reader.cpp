#include "actions/detail/json_reader.h"

#include <utility>
#include <vector>

namespace db_client::actions_detail {
namespace {

using Json = nlohmann::ordered_json;

// Builds the DOM like nlohmann's own builder, refusing repeated fields and deep nesting.
// Pointers on the stack stay valid: a container only grows after its open child closed.
class StrictDomBuilder final : public nlohmann::json_sax<Json> {
 public:
  StrictDomBuilder(Json& root, const FieldNamePredicate& is_field)
      : root_(root), is_field_(is_field) {}

  const std::string& error() const { return error_; }

  bool null() override { return add_scalar(nullptr); }
  bool boolean(bool value) override { return add_scalar(value); }
  bool number_integer(number_integer_t value) override { return add_scalar(value); }
  bool number_unsigned(number_unsigned_t value) override { return add_scalar(value); }
  bool number_float(number_float_t value, const string_t&) override { return add_scalar(value); }
  bool string(string_t& value) override { return add_scalar(std::move(value)); }
  bool binary(binary_t& value) override { return add_scalar(Json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& name) override {
    Json& object = *open_.back();
    const std::size_t depth = open_.size();  // 1: the root object
    if (depth == 1) {
      variant_ = name;
    }
    if (object.contains(name)) {
      if (depth == 1 || (depth == 2 && is_field_(variant_, name))) {
        error_ = "duplicate field `" + name + "`";
        return false;
      }
      // An ignored member: its repeated value is read and thrown away.
      if (depth == 2) {
        member_slot_ = &ignored_;
        return true;
      }
    }
    member_slot_ = &object[name];
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }

  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override {
    open_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& failure) override {
    error_ = strip_exception_prefix(failure.what());
    return false;
  }

 private:
  // nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
  static std::string strip_exception_prefix(std::string_view message) {
    if (message.starts_with('[')) {
      const auto end = message.find("] ");
      if (end != std::string_view::npos) {
        message.remove_prefix(end + 2);
      }
    }
    return std::string(message);
  }

  template <typename Value>
  bool add_scalar(Value&& value) {
    add(std::forward<Value>(value));
    return true;
  }

  // Places the value under the open container (or as the root); returns where it lives.
  template <typename Value>
  Json* add(Value&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.emplace_back(std::forward<Value>(value));
      return &parent.back();
    }
    *member_slot_ = Json(std::forward<Value>(value));
    return member_slot_;
  }

  bool open(Json container) {
    if (open_.size() >= kMaxJsonDepth) {
      error_ = "recursion limit exceeded";
      return false;
    }
    open_.push_back(add(std::move(container)));
    return true;
  }

  Json& root_;
  const FieldNamePredicate& is_field_;
  std::string variant_;  // the latest key of the root object
  Json ignored_;         // sink for a repeated unknown member's value
  std::vector<Json*> open_;
  Json* member_slot_ = nullptr;
  std::string error_;
};

}  // namespace

std::expected<nlohmann::ordered_json, std::string> parse_json_strict(
    std::string_view text, const FieldNamePredicate& is_field) {
  Json root;
  StrictDomBuilder builder(root, is_field);
  bool accepted = false;
  try {
    accepted = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const nlohmann::json::exception& failure) {
    return std::unexpected(std::string(failure.what()));
  }
  if (!accepted) {
    return std::unexpected(builder.error());
  }
  return root;
}

}  // namespace db_client::actions_detail
