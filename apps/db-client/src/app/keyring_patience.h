// How long a connect waits for the system keyring before it goes on without its answer (asks
// for the password, or tries the tunnel without a remembered secret): a keyring that is
// starting answers well within it, one that hangs must not keep the user waiting.
#pragma once

#include <chrono>

namespace db_client {

inline constexpr auto kKeyringPatience = std::chrono::seconds(5);

}  // namespace db_client
