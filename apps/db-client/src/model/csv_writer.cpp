#include "model/csv_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace db_client {
namespace {

constexpr std::string_view kFailurePrefix = "CSV export failed: ";

std::string failure_text(int error_number) {
  return std::string(kFailurePrefix) + std::strerror(error_number);
}

bool starts_formula(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n\f\r");
  if (first == std::string_view::npos) {
    return false;
  }
  const char lead = text[first];
  return lead == '=' || lead == '+' || lead == '-' || lead == '@';
}

void append_field(std::string& record, std::string_view text) {
  record.push_back('"');
  if (starts_formula(text)) {
    record.push_back('\'');
  }
  for (const char byte : text) {
    if (byte == '"') {
      record.push_back('"');
    }
    record.push_back(byte);
  }
  record.push_back('"');
}

// Writes one whole record. A regular file normally takes it in one call; a short write (the
// disk filling up) is continued so the following call reports the system's reason.
bool write_record(int descriptor, std::string_view record) {
  while (!record.empty()) {
    const ssize_t written = ::write(descriptor, record.data(), record.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    record.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::string csv_cell_text(const CellValue& cell) {
  const double* real = std::get_if<double>(&cell);
  if (real == nullptr || !std::isfinite(*real)) {
    return cell_text(cell);
  }
  // The shortest round-trip form is at most 24 characters ("-2.2250738585072014e-308").
  std::array<char, 32> buffer{};
  const auto converted = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *real);
  return std::string(buffer.data(), converted.ptr);
}

std::string csv_field(std::string_view text) {
  std::string field;
  field.reserve(text.size() + 3);
  append_field(field, text);
  return field;
}

std::expected<void, std::string> write_csv_file(const std::filesystem::path& path,
                                                std::span<const std::string> columns,
                                                std::span<const ResultRow> rows) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    return std::unexpected(failure_text(errno));
  }
  std::string record;
  const auto finish_record = [&]() {
    record.push_back('\n');
    return write_record(descriptor, record);
  };

  for (std::size_t column_index = 0; column_index < columns.size(); ++column_index) {
    if (column_index > 0) {
      record.push_back(',');
    }
    append_field(record, columns[column_index]);
  }
  bool written = finish_record();
  for (std::size_t row_index = 0; written && row_index < rows.size(); ++row_index) {
    record.clear();
    const ResultRow& row = rows[row_index];
    for (std::size_t cell_index = 0; cell_index < row.size(); ++cell_index) {
      if (cell_index > 0) {
        record.push_back(',');
      }
      append_field(record, csv_cell_text(row[cell_index]));
    }
    written = finish_record();
  }

  const int write_error = written ? 0 : errno;
  // close() can report a delayed write failure (e.g. on network file systems).
  const bool closed = ::close(descriptor) == 0;
  if (!written) {
    return std::unexpected(failure_text(write_error));
  }
  if (!closed) {
    return std::unexpected(failure_text(errno));
  }
  return {};
}

}  // namespace db_client
