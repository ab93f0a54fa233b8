// The lexical sections of an SQL text: code, quoted sections (string literals and quoted
// names) and comments, with their byte offsets. The statement analysis masks by these
// sections, the editor splits a script into statements by them, and completion tokenizes
// by them, so all three agree on what is a string, a quoted name or a comment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace db_client {

enum class SqlSectionKind : std::uint8_t { Code, Quoted, LineComment, BlockComment };

// Bytes [begin, end) of the text. A quoted section includes its quotes ('…', "…", `…`, a
// doubled quote staying inside); a comment includes its markers and, for a line comment, its
// line feed. `terminated` is false for a quoted section or comment that runs to the end of
// the text (always true for code).
struct SqlSection {
  SqlSectionKind kind = SqlSectionKind::Code;
  std::size_t begin = 0;
  std::size_t end = 0;
  bool terminated = true;

  friend bool operator==(const SqlSection&, const SqlSection&) = default;
};

// The sections in text order, covering the text without gaps; consecutive code is one
// section. Byte-exact for any input: every delimiter is ASCII.
std::vector<SqlSection> sql_sections(std::string_view sql);

// Bytes [begin, end) of a text.
struct TextRange {
  std::size_t begin = 0;
  std::size_t end = 0;

  bool empty() const { return begin == end; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Each statement of a script as written: bytes [begin, end), end being its semicolon or the
// text's end, white space and comments included. Statements end at every ";" outside quoted
// sections and comments; a text without one is one statement.
std::vector<TextRange> statement_ranges(std::string_view sql);

// The statement of a script that the caret at byte `caret` stands in, without its
// semicolon and without the white space and comments around it. A caret with only blanks
// and comments between it and the end of its line, before the first word of a statement,
// belongs to the statement above (just after "SELECT 1;", or on an empty line below it); at
// the top of the script it takes the first statement. None when the script holds no
// statement.
std::optional<TextRange> statement_at(std::string_view sql, std::size_t caret);

}  // namespace db_client
