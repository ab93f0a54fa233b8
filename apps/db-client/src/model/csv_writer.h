// Writing a result snapshot as a CSV file (UTF-8, no byte order mark).
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/query_result.h"

namespace db_client {

// One field: an apostrophe in front when the text, after leading spaces, tabs, line feeds,
// form feeds and carriage returns, starts with "=", "+", "-" or "@" (so spreadsheets do not
// run it as a formula); every double quote doubled; the whole enclosed in double quotes.
std::string csv_field(std::string_view text);

// The text a cell is written with: a float as the shortest text that reads back as the
// same double (fixed notation where that is shortest, else an exponent: 1e-07, 0.1234567,
// 1.2345678901234568e+25); non-finite floats and every other cell as cell_text. A file is
// data, so it keeps every digit the grid's display rounds away.
std::string csv_cell_text(const CellValue& cell);

// Writes the header record (`columns`) and one record per row (csv_cell_text of each cell) to
// `path`, which must not exist yet: it is created with mode 0666 before the umask. Records
// are fields joined by "," and ended by one "\n"; one write per record. On any failure the
// records already written stay and the message is "CSV export failed: " + the system's
// error text (an existing file is left untouched).
std::expected<void, std::string> write_csv_file(const std::filesystem::path& path,
                                                std::span<const std::string> columns,
                                                std::span<const ResultRow> rows);

}  // namespace db_client
