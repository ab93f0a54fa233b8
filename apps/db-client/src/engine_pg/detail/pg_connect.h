// Establishing a libpq connection that another thread can abandon, and libpq's connection
// failures worded for a person.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engine_pg/detail/pg_handles.h"
#include "engine_pg/pg_settings.h"
#include "model/connection_profile.h"

namespace db_client::pg_detail {

// Connects with `settings` through libpq's non-blocking connect, asking `stop` (when given)
// at least every 100 ms, and gives up after kPgConnectTimeoutSeconds. Failures are worded by
// connection_failure_text, or kConnectCancelledText once `stop` answered true.
std::expected<ConnectionHandle, std::string> connect(const std::vector<PgSetting>& settings,
                                                     const StopConnecting& stop);

// libpq's text for a failed connect or a lost connection, on one line, worded for a person
// where the cause is known: refused, timed out, closed by the server.
std::string connection_failure_text(std::string_view libpq_text, std::string_view host,
                                    std::uint16_t port);

}  // namespace db_client::pg_detail
