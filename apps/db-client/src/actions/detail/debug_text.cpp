#include "actions/detail/debug_text.h"

#include <cstdio>

namespace db_client::actions_detail {

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char character : text) {
    switch (character) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(character));
          out += escape;
        } else {
          out.push_back(character);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace db_client::actions_detail
