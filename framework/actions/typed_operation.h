// Typed operations: work an outside caller (command search, automation, a collaborator's
// request) asks a widget to do through a typed payload, which may finish at once or later.
//
// Protocol: the caller begins an operation under a fresh invocation id. The widget answers
// not handled (another payload type), done, failed, or in progress. An operation in
// progress is polled with its invocation id until it ends (done, failed or cancelled); a
// poll may ask to cancel. The widget hands its kind byte back with every ending so the
// caller can tell its operations apart.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "framework/actions/action_spec.h"

namespace wexo_actions {

// Names one invocation of a typed operation (128 random bits).
struct InvocationId {
  std::array<std::uint8_t, 16> bytes{};

  friend bool operator==(const InvocationId&, const InvocationId&) = default;
};

// Begin: ask the widget to finish before it answers (no operation stays pending) or let
// it run in the background and be polled.
enum class Completion : std::uint8_t { Immediate, Background };

struct OperationNotHandled {};
struct OperationInProgress {};
// Poll: the invocation id is not one this widget is running.
struct OperationForeign {};

struct OperationDone {
  std::uint8_t kind = 0;
};

struct OperationFailed {
  std::string message;
  // A stable machine-readable code, e.g. "db_client.operation_failed"; none for refusals
  // that the message alone explains.
  std::optional<std::string> code;
  std::uint8_t kind = 0;
};

struct OperationCancelled {
  std::string message;
  std::uint8_t kind = 0;
};

using OperationBegin =
    std::variant<OperationNotHandled, OperationInProgress, OperationDone, OperationFailed>;
using OperationPoll = std::variant<OperationForeign, OperationInProgress, OperationDone,
                                   OperationFailed, OperationCancelled>;

// Why an operation cannot be invoked right now.
struct Unavailable {
  std::string reason_code;  // e.g. "not_connected"
  std::string message;
};

// A typed operation a resource offers, as the command search lists it.
struct OperationSpec {
  std::string name;   // e.g. "query"
  std::string title;  // e.g. "Run SQL"
  std::string example;
  std::string payload_type;  // e.g. "db_client.operation"
  bool destructive = false;
  std::optional<Unavailable> unavailable;
  std::optional<TextParameter> parameter;
};

}  // namespace wexo_actions
