/*
 * Builds the host:port phrases and the lost-connection status line shown for connection failures.
 */
#include "model/connection_texts.h"

namespace db_client {

std::string host_and_port(std::string_view host, std::uint16_t port) {
  std::string text;
  // Any colon marks an IPv6 address, so "::1" with port 5432 becomes "[::1]:5432".
  if (host.find(':') != std::string_view::npos) {
    text.append("[").append(host).append("]");
  } else {
    text.append(host);
  }
  return text + ":" + std::to_string(port);
}

std::string connection_refused_text(std::string_view host, std::uint16_t port) {
  return "connection refused by " + host_and_port(host, port);
}

std::string connect_timed_out_text(std::string_view host, std::uint16_t port) {
  return "timed out connecting to " + host_and_port(host, port);
}

std::string connection_lost_text(std::string_view cause) {
  std::string text = "Connection lost: ";
  text.append(cause);
  text.append(" — click the connection or press Control+R to reconnect");
  return text;
}

}  // namespace db_client
