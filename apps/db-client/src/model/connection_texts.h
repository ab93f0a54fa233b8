// Connection failures worded for a person, the same whatever the engine's client library
// says: "connection refused by 127.0.0.1:3306", "timed out connecting to db.example:5432",
// "the server closed the connection", and the status text of a connection that died.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace db_client {

inline constexpr std::string_view kServerClosedText = "the server closed the connection";
inline constexpr std::string_view kConnectCancelledText = "connecting was cancelled";

// host:port, an IPv6 address in brackets.
std::string host_and_port(std::string_view host, std::uint16_t port);

std::string connection_refused_text(std::string_view host, std::uint16_t port);
std::string connect_timed_out_text(std::string_view host, std::uint16_t port);

// "Connection lost: <cause> — click the connection or press Control+R to reconnect".
std::string connection_lost_text(std::string_view cause);

}  // namespace db_client
