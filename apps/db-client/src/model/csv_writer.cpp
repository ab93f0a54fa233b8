/*
 * Encodes cells as CSV fields and streams records into "<path>.partial", which is linked to the
 * final name only when complete. The order is create(), then begin() for the header, then row()
 * per record, then finish() to flush, close and link; end_record() flushes whenever the buffer
 * reaches kBlockBytes. A write failure is kept in failure_ and fails every later flush, and the
 * destructor removes the partial file unless finish() succeeded.
 */
#include "model/csv_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace db_client {
namespace {

constexpr std::string_view kFailurePrefix = "CSV export failed: ";

std::string failure_text(int error_number) {
  return std::string(kFailurePrefix) + std::strerror(error_number);
}

bool starts_formula(std::string_view text) {
  // Leading whitespace is skipped, so " =1" is treated as a formula too, while all-blank text is
  // not.
  const std::size_t first = text.find_first_not_of(" \t\n\f\r");
  if (first == std::string_view::npos) {
    return false;
  }
  const char lead = text[first];
  return lead == '=' || lead == '+' || lead == '-' || lead == '@';
}

// `text` with every double quote doubled, copied a run at a time.
void append_doubled(std::string& record, std::string_view text) {
  // Each pass copies up to and including one quote, adds a second, and searches the rest: a"b"c
  // becomes a""b""c.
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos;
       quote = text.find('"')) {
    record.append(text.substr(0, quote + 1));
    record.push_back('"');
    text.remove_prefix(quote + 1);
  }
  record.append(text);
}

void append_quoted(std::string& record, std::string_view text) {
  record.push_back('"');
  append_doubled(record, text);
  record.push_back('"');
}

void append_text_field(std::string& record, std::string_view text) {
  record.push_back('"');
  if (starts_formula(text)) {
    record.push_back('\'');
  }
  append_doubled(record, text);
  record.push_back('"');
}

// Writes all of `bytes`. A regular file normally takes it in one call; a short write (the
// disk filling up) is continued so the following call reports the system's reason.
bool write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    // EINTR retries the same bytes; a short write only trims what was taken and tries again, and
    // any other error leaves errno for the caller.
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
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

StreamedField csv_cell_field(const CellValue& cell, std::string& storage) {
  if (std::holds_alternative<NullCell>(cell)) {
    return {FieldKind::Null, {}};
  }
  if (const auto* text = std::get_if<std::string>(&cell)) {
    // Text cells are viewed in place, so the cell must outlive the returned field; other cells go
    // through `storage`, which must outlive it too.
    return {FieldKind::Text, *text};
  }
  storage = csv_cell_text(cell);
  // Non-finite floats become Text, so "NaN" and "inf" get the text treatment rather than bare
  // quoting.
  const bool number =
      std::holds_alternative<std::int64_t>(cell) ||
      (std::holds_alternative<double>(cell) && std::isfinite(std::get<double>(cell)));
  return {number ? FieldKind::Number : FieldKind::Text, storage};
}

std::string csv_field(std::string_view text) {
  std::string field;
  field.reserve(text.size() + 3);
  append_text_field(field, text);
  return field;
}

std::expected<CsvFileStream, std::string> CsvFileStream::create(std::filesystem::path path,
                                                                StreamProgress* progress) {
  struct stat existing {};
  // lstat does not follow links, so a dangling symbolic link at `path` also counts as existing.
  if (::lstat(path.c_str(), &existing) == 0) {
    return std::unexpected(failure_text(EEXIST));
  }
  std::filesystem::path partial = path;
  partial += ".partial";
  const int descriptor = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    return std::unexpected(failure_text(errno));
  }
  return CsvFileStream(std::move(path), std::move(partial), descriptor, progress);
}

CsvFileStream::CsvFileStream(std::filesystem::path path, std::filesystem::path partial,
                             int descriptor, StreamProgress* progress)
    : path_(std::move(path)),
      partial_(std::move(partial)),
      descriptor_(descriptor),
      progress_(progress) {
  // Reserving a quarter block beyond kBlockBytes gives room for the record that carries the buffer
  // over the flush threshold.
  buffer_.reserve(kBlockBytes + kBlockBytes / 4);
}

// The source is left finished with descriptor -1, so its destructor neither closes the file nor
// removes the partial file now owned here.
CsvFileStream::CsvFileStream(CsvFileStream&& other) noexcept
    : path_(std::move(other.path_)),
      partial_(std::move(other.partial_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      progress_(other.progress_),
      buffer_(std::move(other.buffer_)),
      rows_(other.rows_),
      bytes_(other.bytes_),
      failure_(std::move(other.failure_)),
      finished_(std::exchange(other.finished_, true)) {}

CsvFileStream::~CsvFileStream() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
  // Without a successful finish(), the partial file is removed, so stopped or failed exports leave
  // nothing behind.
  if (!finished_) {
    ::unlink(partial_.c_str());
  }
}

bool CsvFileStream::begin(std::span<const std::string> columns) {
  for (std::size_t index = 0; index < columns.size(); ++index) {
    if (index > 0) {
      buffer_.push_back(',');
    }
    append_text_field(buffer_, columns[index]);
  }
  return end_record();
}

bool CsvFileStream::row(std::span<const StreamedField> fields) {
  // The stop request is checked before any byte of the row is buffered, so a stopped stream never
  // holds half a record.
  if (progress_ != nullptr && progress_->stop.load(std::memory_order_relaxed)) {
    return false;
  }
  for (std::size_t index = 0; index < fields.size(); ++index) {
    if (index > 0) {
      buffer_.push_back(',');
    }
    switch (fields[index].kind) {
      case FieldKind::Null:
        break;
      case FieldKind::Number:
        // Numbers are quoted without the apostrophe, so -5 is written "-5" and not "'-5".
        append_quoted(buffer_, fields[index].text);
        break;
      case FieldKind::Text:
        append_text_field(buffer_, fields[index].text);
        break;
    }
  }
  ++rows_;
  return end_record();
}

bool CsvFileStream::end_record() {
  buffer_.push_back('\n');
  // Short-circuit: flush only runs once the buffer reaches kBlockBytes; below that the record
  // stays buffered and the call succeeds.
  return buffer_.size() < kBlockBytes || flush();
}

bool CsvFileStream::flush() {
  if (failure_) {
    return false;
  }
  // On failure the buffer is kept and failure_ is set, so every later flush and finish reports
  // that first error.
  if (!write_all(descriptor_, buffer_)) {
    failure_ = failure_text(errno);
    return false;
  }
  bytes_ += buffer_.size();
  buffer_.clear();
  if (progress_ != nullptr) {
    progress_->rows.store(rows_, std::memory_order_relaxed);
    progress_->bytes.store(bytes_, std::memory_order_relaxed);
  }
  return true;
}

std::expected<void, std::string> CsvFileStream::finish() {
  if (!flush()) {
    return std::unexpected(*failure_);
  }
  // close() can report a delayed write failure (e.g. on network file systems).
  const int closed = ::close(std::exchange(descriptor_, -1));
  if (closed != 0) {
    return std::unexpected(failure_text(errno));
  }
  // link() refuses an existing name, where rename() would replace it.
  if (::link(partial_.c_str(), path_.c_str()) != 0) {
    return std::unexpected(failure_text(errno));
  }
  // finished_ is set only after linking succeeds; any earlier failure leaves the destructor to
  // remove the partial file.
  finished_ = true;
  ::unlink(partial_.c_str());
  return {};
}

std::expected<void, std::string> write_csv_file(const std::filesystem::path& path,
                                                std::span<const std::string> columns,
                                                std::span<const ResultRow> rows) {
  auto stream = CsvFileStream::create(path);
  if (!stream) {
    return std::unexpected(std::move(stream.error()));
  }
  std::vector<StreamedField> fields;
  std::vector<std::string> storage;
  bool written = stream->begin(columns);
  for (std::size_t row_index = 0; written && row_index < rows.size(); ++row_index) {
    const ResultRow& row = rows[row_index];
    fields.clear();
    // Each cell gets its own storage slot, since the fields keep views into them until row() has
    // copied the texts.
    storage.resize(row.size());
    for (std::size_t cell = 0; cell < row.size(); ++cell) {
      fields.push_back(csv_cell_field(row[cell], storage[cell]));
    }
    written = stream->row(fields);
  }
  if (!written) {
    return std::unexpected(*stream->failure());
  }
  return stream->finish();
}

}  // namespace db_client
