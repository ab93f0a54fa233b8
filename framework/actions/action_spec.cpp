/*
 * Implements argument lookup and the two ways a spec gets its payload builder: a fixed payload
 * captured once, or a caller-supplied builder. Both encode and encode_text end in that builder.
 */
#include "framework/actions/action_spec.h"

#include <utility>

namespace wexo_actions {

ActionArgs& ActionArgs::with_text(std::string name, std::string value) {
  // insert_or_assign keeps only the last value given for a repeated name.
  texts_.insert_or_assign(std::move(name), std::move(value));
  return *this;
}

std::optional<std::string> ActionArgs::text(std::string_view name) const {
  const auto found = texts_.find(name);
  if (found == texts_.end()) {
    return std::nullopt;
  }
  return found->second;
}

ActionSpec ActionSpec::with_payload(std::string name, std::string label, EncodedAction payload) {
  ActionSpec spec;
  spec.name = std::move(name);
  spec.label = std::move(label);
  // The payload is moved into the lambda once and copied into each result, so every invocation
  // yields the same payload whatever the arguments.
  spec.build = [payload = std::move(payload)](const ActionArgs&) {
    return std::expected<EncodedAction, std::string>(payload);
  };
  return spec;
}

ActionSpec ActionSpec::with_builder(std::string name, std::string label, PayloadBuilder build) {
  ActionSpec spec;
  spec.name = std::move(name);
  spec.label = std::move(label);
  spec.build = std::move(build);
  return spec;
}

std::expected<EncodedAction, std::string> ActionSpec::encode(const ActionArgs& args) const {
  // A default-constructed spec has an empty std::function, and calling an empty one throws
  // bad_function_call.
  if (!build) {
    return std::unexpected("action \"" + name + "\" has no payload");
  }
  return build(args);
}

std::expected<EncodedAction, std::string> ActionSpec::encode_text(std::string_view text) const {
  // Example: with a parameter named "new_name", encode_text("x") passes {new_name: "x"}; without a
  // parameter it passes {value: "x"}.
  const std::string argument_name = parameter ? parameter->name : std::string("value");
  return encode(ActionArgs().with_text(argument_name, std::string(text)));
}

}  // namespace wexo_actions
