// Inside of the statement analysis, exposed for its tests only.
#pragma once

#include <string>
#include <string_view>

namespace db_client::detail {

// The text with every quoted section ('…', "…", `…`, a doubled quote staying inside) and every
// terminated comment (-- to the line feed, /* to */) replaced by one space; a comment that
// runs to the end of the text is dropped, an unterminated quoted section becomes one space.
std::string mask_sql(std::string_view sql);

}  // namespace db_client::detail
