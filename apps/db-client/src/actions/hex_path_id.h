// Resource ids built from names: a prefix, then each part as its UTF-8 bytes in lower-case
// hexadecimal (two digits per byte), all joined by "/". Any name, including one holding
// "/", "#" or control characters, gives a distinct id that is safe in an action address.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace db_client {

// hex_path_id("schema", {"ab", "c"}) == "schema/6162/63".
std::string hex_path_id(std::string_view prefix, std::initializer_list<std::string_view> parts);

}  // namespace db_client
