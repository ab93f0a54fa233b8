// The workspace status shown in the status line and the status pill.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "model/transaction_state.h"

namespace db_client {

// Nothing to report ("ready").
struct StatusIdle {
  friend bool operator==(const StatusIdle&, const StatusIdle&) = default;
};

// Work in progress, e.g. "Running…", "Connecting to shop…".
struct StatusWorking {
  std::string text;
  friend bool operator==(const StatusWorking&, const StatusWorking&) = default;
};

// A finished step worth telling, e.g. a result summary or "Connected to shop".
struct StatusInformation {
  std::string text;
  friend bool operator==(const StatusInformation&, const StatusInformation&) = default;
};

// A failure; the text starts with a capital letter ("No live connection").
struct StatusError {
  std::string text;
  friend bool operator==(const StatusError&, const StatusError&) = default;
};

// The alternatives' indexes are the status tags: 0 idle, 1 working, 2 information, 3 error.
using Status = std::variant<StatusIdle, StatusWorking, StatusInformation, StatusError>;

// The status's text; empty for idle.
std::string_view status_text(const Status& status);

// The badge shown beside the connection for a transaction state: "in transaction",
// "transaction failed — ROLLBACK to continue"; empty for Idle.
std::string_view transaction_text(TransactionState state);

}  // namespace db_client
