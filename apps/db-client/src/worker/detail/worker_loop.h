// The body of the "db-worker" thread. Internal to the worker module.
#pragma once

#include "worker/cancel_slot.h"
#include "worker/channel.h"
#include "worker/worker_protocol.h"

namespace db_client::detail {

// Handles requests one at a time in arrival order until the request channel closes, Shutdown
// arrives or a reply cannot be sent; then closes both channels and drops the live connection.
void run_worker_loop(Channel<WorkerRequest>& requests, Channel<WorkerReply>& replies,
                     CancelSlot& cancel_slot);

}  // namespace db_client::detail
