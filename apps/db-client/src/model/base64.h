// Standard base64 (RFC 4648 alphabet, padded with '='), as JSON texts and data: URIs carry bytes.
#pragma once

#include <string>
#include <string_view>

namespace db_client {

std::string base64(std::string_view bytes);

}  // namespace db_client
