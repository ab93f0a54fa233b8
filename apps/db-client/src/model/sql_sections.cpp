/*
 * Splits SQL text into a gapless run of code, quoted and comment sections in one left-to-right
 * scan, then uses those sections to cut a script into statements and to find the statement under a
 * caret. sql_sections feeds statement_pieces, whose pieces content_of trims to their first and
 * last real byte. statement_at builds the sections and pieces once and trims each piece only when
 * it is looked at. Only Code sections are searched for ";", so a semicolon inside a string or
 * comment never ends a statement.
 */
#include "model/sql_sections.h"

#include <algorithm>

namespace db_client {
namespace {

bool is_blank_byte(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f' ||
         byte == '\v';
}

// End of the quoted section opened at `open` (one past its closing quote, or the text's end).
std::size_t quoted_end(std::string_view sql, std::size_t open, bool& terminated) {
  // Only the quote character that opened the section can close it, so a " inside '…' is plain
  // content.
  const char quote = sql[open];
  std::size_t scan = open + 1;
  for (;;) {
    scan = sql.find(quote, scan);
    if (scan == std::string_view::npos) {
      terminated = false;
      return sql.size();
    }
    // In 'it''s' the quote after "it" is followed by another one, so both are skipped and the
    // section ends at the final quote.
    if (scan + 1 < sql.size() && sql[scan + 1] == quote) {
      scan += 2;  // a doubled quote belongs to the section
      continue;
    }
    terminated = true;
    return scan + 1;
  }
}

// The statements of a script: for each, bytes [begin, end) where end is its semicolon or the
// text's end.
std::vector<TextRange> statement_pieces(std::string_view sql,
                                        const std::vector<SqlSection>& sections) {
  std::vector<TextRange> pieces;
  std::size_t start = 0;
  for (const SqlSection& section : sections) {
    if (section.kind != SqlSectionKind::Code) {
      continue;
    }
    for (std::size_t at = section.begin; at < section.end; ++at) {
      if (sql[at] == ';') {
        pieces.push_back({start, at});
        start = at + 1;
      }
    }
  }
  // The piece after the last semicolon is always added, even when it is empty: "SELECT 1;" gives
  // [0,8) and [9,9).
  pieces.push_back({start, sql.size()});
  return pieces;
}

// The part of `piece` between its first and last byte that is neither blank nor comment.
std::optional<TextRange> content_of(std::string_view sql, const std::vector<SqlSection>& sections,
                                    TextRange piece) {
  std::optional<TextRange> content;
  // The first byte found fixes begin, and each later byte only moves end, so blanks and comments
  // between two words stay inside the range.
  const auto extend = [&content](std::size_t begin, std::size_t end) {
    if (!content) {
      content = TextRange{begin, end};
    } else {
      content->end = end;
    }
  };
  for (const SqlSection& section : sections) {
    const std::size_t begin = std::max(section.begin, piece.begin);
    const std::size_t end = std::min(section.end, piece.end);
    if (begin >= end) {
      continue;
    }
    // A quoted section counts whole, clipped to the piece, even when its quotes hold only blanks.
    if (section.kind == SqlSectionKind::Quoted) {
      extend(begin, end);
    } else if (section.kind == SqlSectionKind::Code) {
      for (std::size_t at = begin; at < end; ++at) {
        if (!is_blank_byte(sql[at])) {
          extend(at, at + 1);
        }
      }
    }
  }
  return content;
}

}  // namespace

std::vector<SqlSection> sql_sections(std::string_view sql) {
  std::vector<SqlSection> sections;
  const auto add = [&sections](SqlSectionKind kind, std::size_t begin, std::size_t end,
                               bool terminated) {
    // Code arrives one byte at a time; merging it here keeps each run of code as one section.
    if (kind == SqlSectionKind::Code && !sections.empty() &&
        sections.back().kind == SqlSectionKind::Code) {
      sections.back().end = end;
      return;
    }
    sections.push_back({kind, begin, end, terminated});
  };
  std::size_t position = 0;
  while (position < sql.size()) {
    const char current = sql[position];
    const char next = position + 1 < sql.size() ? sql[position + 1] : '\0';
    if (current == '\'' || current == '"' || current == '`') {
      bool terminated = true;
      const std::size_t end = quoted_end(sql, position, terminated);
      add(SqlSectionKind::Quoted, position, end, terminated);
      position = end;
    } else if (current == '-' && next == '-') {
      const std::size_t line_end = sql.find('\n', position + 2);
      const bool terminated = line_end != std::string_view::npos;
      const std::size_t end = terminated ? line_end + 1 : sql.size();
      add(SqlSectionKind::LineComment, position, end, terminated);
      position = end;
    } else if (current == '/' && next == '*') {
      const std::size_t comment_end = sql.find("*/", position + 2);
      const bool terminated = comment_end != std::string_view::npos;
      const std::size_t end = terminated ? comment_end + 2 : sql.size();
      add(SqlSectionKind::BlockComment, position, end, terminated);
      position = end;
    } else {
      add(SqlSectionKind::Code, position, position + 1, true);
      ++position;
    }
  }
  return sections;
}

std::vector<TextRange> statement_ranges(std::string_view sql) {
  return statement_pieces(sql, sql_sections(sql));
}

std::optional<TextRange> statement_at(std::string_view sql, std::size_t caret) {
  // A caret past the end is treated as standing at the end.
  caret = std::min(caret, sql.size());
  const std::vector<SqlSection> sections = sql_sections(sql);
  const std::vector<TextRange> pieces = statement_pieces(sql, sections);
  std::size_t index = 0;
  // The caret takes the first piece whose end is at or after it, so a caret right on a semicolon
  // belongs to the statement that the semicolon ends.
  while (index + 1 < pieces.size() && caret > pieces[index].end) {
    ++index;
  }
  std::vector<std::optional<TextRange>> contents(pieces.size());
  const auto content = [&](std::size_t at) -> const std::optional<TextRange>& {
    if (!contents[at]) {
      contents[at] = content_of(sql, sections, pieces[at]);
    }
    return contents[at];
  };

  if (const std::optional<TextRange>& own = content(index)) {
    // Before the statement's first word, on a line with nothing after the caret: the caret
    // still belongs to the statement above.
    const bool line_blank_after_caret =
        caret < own->begin &&
        sql.substr(caret, own->begin - caret).find('\n') != std::string_view::npos;
    if (index > 0 && line_blank_after_caret && content(index - 1)) {
      return content(index - 1);
    }
    return own;
  }
  // The caret's piece is blank or only comments, such as the empty piece after a final semicolon,
  // so the nearest earlier statement is taken, then the nearest later one.
  for (std::size_t back = index; back > 0; --back) {
    if (content(back - 1)) {
      return content(back - 1);
    }
  }
  for (std::size_t ahead = index + 1; ahead < pieces.size(); ++ahead) {
    if (content(ahead)) {
      return content(ahead);
    }
  }
  return std::nullopt;
}

}  // namespace db_client
