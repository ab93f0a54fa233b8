// The join text of a shared workspace: where its hub is and which workspace it is, as
//   postgresql://USER@HOST:PORT/DATABASE?workspace=ID
// It never carries a password: each member's own comes from the session or the keyring.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace db_client {

struct HubAddress {
  std::string user;
  std::string host;
  std::uint16_t port = 5432;
  std::string database;
  std::string workspace;  // lower-case hyphenated UUID

  friend bool operator==(const HubAddress&, const HubAddress&) = default;
};

// Parses a join text. Fails, saying what is wrong, for anything but the form above: another
// scheme, a password, no user, host or database, a port outside 1..65535, a workspace id that
// is not a UUID, other parameters, bad %-escapes. User and database may be %-escaped.
std::expected<HubAddress, std::string> parse_join_text(std::string_view text);

// The join text of `address` (user and database %-escaped where needed).
std::string join_text(const HubAddress& address);

}  // namespace db_client
