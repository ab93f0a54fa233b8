// Actions as the registry publishes them: a named, labelled command whose invocation
// produces a typed payload (`EncodedAction`) from the caller's arguments.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace wexo_actions {

// A typed payload: the type name selects the decoder ("db_client.action", ...), the JSON
// text is the payload itself, compact and owned by the sender's encoder.
struct EncodedAction {
  std::string type_name;
  std::string json;

  friend bool operator==(const EncodedAction&, const EncodedAction&) = default;
};

// Named text arguments of one invocation (for example the new name of a rename).
class ActionArgs {
 public:
  ActionArgs() = default;

  // Sets (or replaces) the text argument `name`; returns *this for chaining.
  ActionArgs& with_text(std::string name, std::string value);
  // The text argument `name`, or none when the caller did not give it.
  std::optional<std::string> text(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> texts_;
};

// How an action runs: a view action only shows something, a command action does work.
enum class ExecutionClass : std::uint8_t { View, Command };

// The one text an action may ask the user for before it is invoked.
struct TextParameter {
  std::string name;          // argument name read through ActionArgs::text
  std::string label;         // prompt shown to the user
  std::string initial_text;  // what the prompt's field holds before the user types
};

// Builds the payload from the invocation's arguments; a failure text leaves the action
// uninvokable for these arguments.
using PayloadBuilder = std::function<std::expected<EncodedAction, std::string>(const ActionArgs&)>;

struct ActionSpec {
  std::string name;   // unique within its resource, e.g. "export_csv"
  std::string label;  // e.g. "Export CSV"
  std::string description;
  bool destructive = false;  // changes data irreversibly; hosts ask before running it
  ExecutionClass execution = ExecutionClass::Command;
  std::optional<TextParameter> parameter;
  PayloadBuilder build;

  // An action whose payload does not depend on arguments.
  static ActionSpec with_payload(std::string name, std::string label, EncodedAction payload);
  // An action whose payload is built at invocation time from its arguments.
  static ActionSpec with_builder(std::string name, std::string label, PayloadBuilder build);

  // The payload for these arguments. Fails when the spec has no builder.
  std::expected<EncodedAction, std::string> encode(const ActionArgs& args) const;
  // The payload when the single text is given as the spec's parameter (as "value" when the
  // spec declares no parameter).
  std::expected<EncodedAction, std::string> encode_text(std::string_view text) const;
};

}  // namespace wexo_actions
