// Whether the user's connection is inside a transaction block, as its server reports it after
// each statement. The client's own catalog work never runs on a connection that is not Idle.
#pragma once

#include <cstdint>

namespace db_client {

enum class TransactionState : std::uint8_t {
  Idle,           // no transaction block open: every statement commits on its own
  InTransaction,  // a block is open; its changes are not yet committed
  Failed,         // the block failed (PostgreSQL); only ROLLBACK ends it usefully
};

}  // namespace db_client
