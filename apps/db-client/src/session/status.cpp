/*
 * Gives the status line's text and the transaction badge's text; an idle status and an Idle
 * transaction both give an empty view.
 */
#include "session/status.h"

namespace db_client {

// The view points into `status`, so it lasts only while that status is unchanged.
std::string_view status_text(const Status& status) {
  return std::visit(
      [](const auto& alternative) -> std::string_view {
        if constexpr (std::is_same_v<std::decay_t<decltype(alternative)>, StatusIdle>) {
          return {};
        } else {
          return alternative.text;
        }
      },
      status);
}

std::string_view transaction_text(TransactionState state) {
  switch (state) {
    case TransactionState::InTransaction:
      return "in transaction";
    case TransactionState::Failed:
      return "transaction failed — ROLLBACK to continue";
    case TransactionState::Idle:
      break;
  }
  return {};
}

}  // namespace db_client
