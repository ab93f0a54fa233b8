/*
 * Reads and writes join texts. parse_join_text works left to right: the scheme, the user up to
 * '@', the host and optional port up to '/', the database up to '?', and then exactly one
 * workspace parameter. It stops at the first thing out of place and returns a text saying what it
 * was. unescape decodes the %-escapes in the user and the database, and escape encodes them again
 * for join_text. The host is never unescaped. The workspace id is parsed with ProfileId and
 * written back out in that type's own form.
 */
#include "hub/join_text.h"

#include <charconv>

#include "model/connection_profile.h"

namespace db_client {
namespace {

constexpr std::string_view kScheme = "postgresql://";
constexpr std::string_view kWorkspaceParameter = "workspace=";

// The characters that escape keeps as they are; every other byte becomes %XX.
bool unreserved(char letter) {
  return (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z') ||
         (letter >= '0' && letter <= '9') || letter == '-' || letter == '.' || letter == '_' ||
         letter == '~';
}

// Returns -1 for anything that is not a hex digit, which unescape treats as a bad escape.
int hex_value(char letter) {
  if (letter >= '0' && letter <= '9') {
    return letter - '0';
  }
  if (letter >= 'a' && letter <= 'f') {
    return letter - 'a' + 10;
  }
  if (letter >= 'A' && letter <= 'F') {
    return letter - 'A' + 10;
  }
  return -1;
}

// Decodes one part of the join text, with `what` naming that part in errors. For example,
// "my%20db" becomes "my db". It rejects raw control characters, space, '#', '[' and ']', and it
// also rejects a part that comes out empty.
std::expected<std::string, std::string> unescape(std::string_view part, std::string_view what) {
  std::string out;
  for (std::size_t index = 0; index < part.size(); ++index) {
    const char letter = part[index];
    if (letter == '%') {
      // Both digits must fit inside the part: a trailing "%4" leaves high and low at -1 and is
      // rejected.
      const int high = index + 2 < part.size() ? hex_value(part[index + 1]) : -1;
      const int low = index + 2 < part.size() ? hex_value(part[index + 2]) : -1;
      if (high < 0 || low < 0) {
        return std::unexpected("the " + std::string(what) + " has a % not followed by two hex digits");
      }
      // For example, "%2F" gives 2*16+15 = 47, which is '/'.
      out += static_cast<char>(high * 16 + low);
      index += 2;
    } else if (static_cast<unsigned char>(letter) <= ' ' || letter == '#' || letter == '[' ||
               letter == ']') {
      return std::unexpected("the " + std::string(what) + " holds a character that must be %-escaped");
    } else {
      out += letter;
    }
  }
  if (out.empty()) {
    return std::unexpected("the join text names no " + std::string(what));
  }
  return out;
}

// For example, "my db" becomes "my%20db". Hex digits are written in upper case.
std::string escape(std::string_view part) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char letter : part) {
    if (unreserved(letter)) {
      out += letter;
    } else {
      const auto byte = static_cast<unsigned char>(letter);
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
  }
  return out;
}

}  // namespace

std::expected<HubAddress, std::string> parse_join_text(std::string_view text) {
  if (!text.starts_with(kScheme)) {
    return std::unexpected("a join text starts with postgresql://");
  }
  std::string_view rest = text.substr(kScheme.size());
  const std::size_t at = rest.find('@');
  const std::size_t slash = rest.find('/');
  // An '@' that comes after the first '/' belongs to the path, so the text has no user part.
  if (at == std::string_view::npos || (slash != std::string_view::npos && at > slash)) {
    return std::unexpected("the join text names no user (postgresql://USER@HOST/…)");
  }
  const std::string_view user_part = rest.substr(0, at);
  // A ':' in the user part would start a password.
  if (user_part.find(':') != std::string_view::npos) {
    return std::unexpected(
        "a join text never carries a password: remove the \":…\" after the user name");
  }
  HubAddress address;
  auto user = unescape(user_part, "user");
  if (!user) {
    return std::unexpected(user.error());
  }
  address.user = std::move(*user);
  // From here on, rest starts at the host.
  rest.remove_prefix(at + 1);

  const std::size_t path = rest.find('/');
  if (path == std::string_view::npos) {
    return std::unexpected("the join text names no database (…/DATABASE?workspace=ID)");
  }
  std::string_view authority = rest.substr(0, path);
  std::string_view port_text;
  // A bracketed host holds an IPv6 address. For example, "[::1]:5433" gives the host "::1" and the
  // port text "5433".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      return std::unexpected("the host's [ has no ]");
    }
    address.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) {
      return std::unexpected("only :PORT may follow the host");
    }
    port_text = after.empty() ? after : after.substr(1);
  } else {
    // An unbracketed host ends at its first ':'. For example, "db:5433" gives "db" and "5433", and
    // "db" alone gives no port text.
    const std::size_t colon = authority.find(':');
    address.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
    }
  }
  if (address.host.empty() || address.host.find_first_of("@/?#% ") != std::string::npos) {
    return std::unexpected("the join text names no host, or a host with characters no host has");
  }
  // Rejects "db:", where a colon appears but no digits follow it.
  if (authority.find(':') != std::string_view::npos && !authority.starts_with('[') &&
      port_text.empty()) {
    return std::unexpected("the port after the host is empty");
  }
  if (!port_text.empty()) {
    unsigned value = 0;
    // from_chars must use up every character, so "54x" is rejected, and "0" fails the range check.
    // Without a port, HubAddress keeps its default of 5432.
    const auto parsed = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != port_text.data() + port_text.size() ||
        value == 0 || value > 65535) {
      return std::unexpected("the port must be a number from 1 to 65535");
    }
    address.port = static_cast<std::uint16_t>(value);
  }

  rest.remove_prefix(path + 1);
  const std::size_t question = rest.find('?');
  if (question == std::string_view::npos) {
    return std::unexpected("the join text names no workspace (…?workspace=ID)");
  }
  auto database = unescape(rest.substr(0, question), "database");
  if (!database) {
    return std::unexpected(database.error());
  }
  address.database = std::move(*database);
  const std::string_view query = rest.substr(question + 1);
  // Any '&' means a second parameter, so it is refused.
  if (!query.starts_with(kWorkspaceParameter) || query.find('&') != std::string_view::npos) {
    return std::unexpected("the join text takes one parameter, workspace=ID, and nothing else");
  }
  const auto id = ProfileId::parse(query.substr(kWorkspaceParameter.size()));
  if (!id) {
    return std::unexpected("the workspace id is not a UUID (8-4-4-4-12 hexadecimal digits)");
  }
  // The id is stored as ProfileId writes it, not as the text spelled it.
  address.workspace = id->to_string();
  return address;
}

std::string join_text(const HubAddress& address) {
  const bool ipv6 = address.host.find(':') != std::string::npos;
  return std::string(kScheme) + escape(address.user) + "@" +
         (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port) +
         "/" + escape(address.database) + "?" + std::string(kWorkspaceParameter) +
         address.workspace;
}

}  // namespace db_client
