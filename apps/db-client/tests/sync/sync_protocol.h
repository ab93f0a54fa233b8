// The line protocol between a test and sync_client: tab-separated fields, with backslash,
// tab and newline inside a field written as \\, \t, \n.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sync_protocol {

// Each field letter is escaped on its own, so a raw tab or newline never survives into the line
// and the tab can serve as the field separator.
inline std::string escape(std::string_view text) {
  std::string out;
  for (char letter : text) {
    if (letter == '\\') {
      out += "\\\\";
    } else if (letter == '\t') {
      out += "\\t";
    } else if (letter == '\n') {
      out += "\\n";
    } else {
      out += letter;
    }
  }
  return out;
}

inline std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t index = 0; index < text.size(); ++index) {
    // A lone backslash at the very end is kept as it is, and an unknown escape such as \x yields
    // just x.
    if (text[index] == '\\' && index + 1 < text.size()) {
      const char next = text[++index];
      out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    } else {
      out += text[index];
    }
  }
  return out;
}

// Splits on raw tabs before unescaping, so "a\tb\t" gives three fields, the last empty, and an
// empty line gives one empty field.
inline std::vector<std::string> split_fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(unescape(line.substr(start, tab == std::string_view::npos ? tab : tab - start)));
    if (tab == std::string_view::npos) {
      return fields;
    }
    start = tab + 1;
  }
}

// An empty vector joins to "", which split_fields reads back as one empty field.
inline std::string join_fields(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t index = 0; index < fields.size(); ++index) {
    line += (index == 0 ? "" : "\t") + escape(fields[index]);
  }
  return line;
}

}  // namespace sync_protocol
