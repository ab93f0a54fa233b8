/*
 * Checks the CSV export: csv_field quoting with its formula guard, csv_cell_text number forms, and
 * write_csv_file and CsvFileStream writing real files. Each file test gets its own temporary
 * directory from CsvFileTest, which SetUp creates and TearDown removes. write_csv_file writes a
 * header of column names and then one record per row. The stream writes into name.partial, takes
 * the requested name only in finish, and refuses a name that already exists. Files are read back
 * as raw bytes and compared exactly.
 */
#include "model/csv_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace db_client {
namespace {

namespace fs = std::filesystem;

TEST(CsvField, FormulaGuardQuoteDoublingAndQuoting) {
  struct Case {
    std::string text;
    std::string field;
  };
  // Every field is quoted and inner quotes are doubled. An apostrophe is added when the first
  // character after any space, tab, line feed, form feed or carriage return is =, -, + or @. So "
  // +1" becomes "' +1", while "a=b" and a leading apostrophe get none. Invalid UTF-8 and NUL bytes
  // pass through unchanged.
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"a,b\nc", "\"a,b\nc\""},
      {"=SUM(A1:A2)", "\"'=SUM(A1:A2)\""},
      {"-5", "\"'-5\""},
      {"+1", "\"'+1\""},
      {"@cmd", "\"'@cmd\""},
      {" +1", "\"' +1\""},
      {"\t\n\f\r=x", "\"'\t\n\f\r=x\""},
      {"\v=x", "\"\v=x\""},              // vertical tab is not skipped
      {"\xC2\xA0=x", "\"\xC2\xA0=x\""},  // nor is a no-break space
      {"a=b", "\"a=b\""},
      {"=\"x\"", "\"'=\"\"x\"\"\""},
      {"   ", "\"   \""},
      {"'quoted'", "\"'quoted'\""},
      {"\xFF\xFE\"", "\"\xFF\xFE\"\"\""},
      {std::string("a\0b", 3), std::string("\"a\0b\"", 5)},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(csv_field(test_case.text), test_case.field) << test_case.text;
  }
}

TEST(CsvCellText, FloatsKeepEveryDigitInTheShortestForm) {
  struct Case {
    CellValue cell;
    std::string text;
  };
  // Floats take the shortest text that reads back as the same double, in fixed form unless the
  // exponent form is shorter. 1e21 is 22 characters fixed against 5 for 1e+21.
  // 123456789012345678901.0 is 21 characters fixed against 22 for 1.2345678901234568e+20, so fixed
  // wins. Integral values drop the grid's .0, and text cells are written as given.
  const std::vector<Case> cases = {
      {1e-7, "1e-07"},           // the grid shows 0
      {0.1234567, "0.1234567"},  // the grid shows 0.123457
      {0.1, "0.1"},
      {0.25, "0.25"},
      {2.0, "2"},
      {-2.5, "-2.5"},
      {100.0, "100"},
      {123456789.12345679, "123456789.12345679"},
      {1e21, "1e+21"},
      // Fixed while it is not longer than the exponent form, even past 17 digits.
      {123456789012345678901.0, "123456789012345683968"},
      {1.2345678901234568e25, "1.2345678901234568e+25"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {-0.0, "-0"},
      {std::nan(""), "NaN"},
      {HUGE_VAL, "inf"},
      {-HUGE_VAL, "-inf"},
      {std::int64_t{-5}, "-5"},
      {std::string("1e-7"), "1e-7"},
      {NullCell{}, "NULL"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(csv_cell_text(test_case.cell), test_case.text) << cell_text(test_case.cell);
  }
}

TEST(CsvCellText, FloatsReadBackAsTheSameDouble) {
  // A fixed seed makes the 20000 samples identical on every run.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (int sample = 0; sample < 20000; ++sample) {
    // xorshift steps produce a new 64-bit pattern, which memcpy reinterprets as a double, so
    // samples spread across the whole exponent range.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    double value = 0;
    std::memcpy(&value, &state, sizeof value);
    // Infinities and NaN are skipped because they have no bit-exact round trip to check.
    if (!std::isfinite(value)) {
      continue;
    }
    const std::string text = csv_cell_text(CellValue{value});
    const double read_back = std::strtod(text.c_str(), nullptr);
    // memcmp compares bits, so writing -0.0 as 0 would be caught where == would miss it.
    ASSERT_EQ(std::memcmp(&read_back, &value, sizeof value), 0) << text;
  }
}

// A fresh directory per test, removed afterwards.
class CsvFileTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX and creates the directory; a fatal failure here skips the test
  // body.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "model-csv-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    directory_ = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps cleanup from throwing if removal fails.
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  static std::string read_file(const fs::path& path) {
    // Binary mode keeps line endings and every byte exactly as written.
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }

  fs::path directory_;
};

TEST_F(CsvFileTest, WritesHeaderAndRowsByteForByte) {
  struct Case {
    const char* name;
    std::vector<std::string> columns;
    std::vector<ResultRow> rows;
    std::string expected;
  };
  // Records end with a bare line feed, and NULL is an empty unquoted field. Rows are neither
  // padded nor cut to the header width: one cell writes one field, an empty row writes an empty
  // line, and three cells write three fields. With no columns the header is still one empty
  // record.
  const std::vector<Case> cases = {
      {"ids and names",
       {"id", "name"},
       {{std::int64_t{1}, std::string("a text")}, {std::int64_t{2}, NullCell{}}},
       "\"id\",\"name\"\n\"1\",\"a text\"\n\"2\",\n"},
      {"NULL is an empty unquoted field, the empty string a quoted one",
       {"a", "b", "c"},
       {{NullCell{}, std::string(), NullCell{}}, {std::string("NULL"), NullCell{}, std::string()}},
       "\"a\",\"b\",\"c\"\n,\"\",\n\"NULL\",,\"\"\n"},
      {"every alternative",
       {"n", "i", "f", "t", "b"},
       {{NullCell{}, std::int64_t{-5}, 2.0, std::string("say \"hi\""), BytesCell{3}}},
       "\"n\",\"i\",\"f\",\"t\",\"b\"\n"
       ",\"-5\",\"2\",\"say \"\"hi\"\"\",\"\xC2\xAB"
       "3 bytes\xC2\xBB\"\n"},
      {"formulas and line breaks",
       {"=cmd", "notes"},
       {{std::string("=SUM(A1:A2)"), std::string("a, b\nc")},
        {std::string(" +1"), 0.25},
        {std::string("-5"), -2.5}},
       "\"'=cmd\",\"notes\"\n\"'=SUM(A1:A2)\",\"a, b\nc\"\n\"' +1\",\"0.25\"\n"
       "\"'-5\",\"-2.5\"\n"},
      {"rows write as many fields as they have cells",
       {"a", "b"},
       {{std::int64_t{1}}, {}, {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}}},
       "\"a\",\"b\"\n\"1\"\n\n\"1\",\"2\",\"3\"\n"},
      {"header only", {"only"}, {}, "\"only\"\n"},
      {"no columns", {}, {}, "\n"},
  };
  // Each case writes a new file, because an existing name would be refused.
  int file_number = 0;
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const fs::path path = directory_ / ("out" + std::to_string(file_number++) + ".csv");
    const auto written = write_csv_file(path, test_case.columns, test_case.rows);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(read_file(path), test_case.expected);
  }
}

TEST_F(CsvFileTest, TruncatedResultExportsTheRowsItHolds) {
  QueryResult result;
  result.columns = {"n"};
  // returned_rows and truncated are set, yet only columns and rows are passed, so truncation adds
  // nothing to the file.
  result.returned_rows = true;
  result.truncated = true;
  for (std::int64_t value = 0; value < 1000; ++value) {
    result.rows.push_back({value});
  }
  const fs::path path = directory_ / "thousand.csv";
  ASSERT_TRUE(write_csv_file(path, result.columns, result.rows).has_value());

  const std::string contents = read_file(path);
  std::vector<std::string> lines;
  std::size_t line_start = 0;
  // Splits on line feeds; line_start reaches the size only when the text ends with a line feed.
  for (std::size_t line_end = contents.find('\n'); line_end != std::string::npos;
       line_end = contents.find('\n', line_start)) {
    lines.push_back(contents.substr(line_start, line_end - line_start));
    line_start = line_end + 1;
  }
  EXPECT_EQ(line_start, contents.size()) << "the last record ends with a line feed";
  // The header plus 1000 records.
  ASSERT_EQ(lines.size(), 1001U);
  EXPECT_EQ(lines[0], "\"n\"");
  EXPECT_EQ(lines[1], "\"0\"");
  EXPECT_EQ(lines[1000], "\"999\"");
}

TEST_F(CsvFileTest, ExistingFileIsRefusedAndLeftUntouched) {
  const fs::path path = directory_ / "keep.csv";
  {
    // The file is created first so that write_csv_file finds its name taken.
    std::ofstream existing(path, std::ios::binary);
    existing << "precious\r\n";
  }
  const std::vector<std::string> columns = {"a"};
  const std::vector<ResultRow> rows = {{std::string("x")}};
  const auto written = write_csv_file(path, columns, rows);
  ASSERT_FALSE(written.has_value());
  // The error is a fixed prefix plus the system text for EEXIST, and the old contents remain byte
  // for byte.
  EXPECT_EQ(written.error(), std::string("CSV export failed: ") + std::strerror(EEXIST));
  EXPECT_EQ(read_file(path), "precious\r\n");
}

// A stream stopped part-way, or finishing when its name has been taken meanwhile, leaves no
// file under the name asked for and no partial file, and never replaces the other file.
TEST_F(CsvFileTest, UnfinishedStreamLeavesNoFileUnderItsName) {
  const std::vector<std::string> columns = {"n", "t"};
  const std::string long_text(1000, 'x');
  // Writes the header, then rows until count is reached or the stream refuses one. It returns
  // whether every call was accepted.
  const auto stream_rows = [&](CsvFileStream& stream, int count) {
    bool accepted = stream.begin(columns);
    for (int index = 0; accepted && index < count; ++index) {
      const std::string number = std::to_string(index);
      const std::vector<StreamedField> fields = {{FieldKind::Number, number},
                                                 {FieldKind::Text, long_text}};
      accepted = stream.row(fields);
    }
    return accepted;
  };

  const fs::path stopped_path = directory_ / "stopped.csv";
  StreamProgress progress;
  {
    auto stream = CsvFileStream::create(stopped_path, &progress);
    ASSERT_TRUE(stream.has_value()) << stream.error();
    // 3000 rows of over 1000 bytes each push several blocks out to the partial file, while the
    // final name stays absent.
    ASSERT_TRUE(stream_rows(*stream, 3000));  // several blocks reach the partial file
    EXPECT_GT(progress.bytes.load(), CsvFileStream::kBlockBytes);
    EXPECT_TRUE(fs::exists(directory_ / "stopped.csv.partial"));
    EXPECT_FALSE(fs::exists(stopped_path));
    // Setting stop makes the next row return false without recording a failure, so stopping is not
    // treated as an error.
    progress.stop = true;
    EXPECT_FALSE(stream_rows(*stream, 1));
    EXPECT_FALSE(stream->failure().has_value());
  }

  const fs::path taken_path = directory_ / "taken.csv";
  auto taken = CsvFileStream::create(taken_path);
  ASSERT_TRUE(taken.has_value()) << taken.error();
  ASSERT_TRUE(stream_rows(*taken, 10));
  {
    // Another writer takes the name after the stream has begun, so finish must refuse rather than
    // replace that file.
    std::ofstream other(taken_path, std::ios::binary);
    other << "someone else's";
  }
  const auto finished = taken->finish();
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error(), std::string("CSV export failed: ") + std::strerror(EEXIST));
  // Assigning an error to the expected destroys the stream, which must then remove its partial
  // file.
  taken = std::unexpected(std::string());  // destroys the stream

  EXPECT_EQ(read_file(taken_path), "someone else's");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory_)) {
    names.push_back(entry.path().filename().string());
  }
  // Only the other writer's file remains; neither stream left a partial file or any output of its
  // own.
  EXPECT_EQ(names, std::vector<std::string>{"taken.csv"});
}

TEST_F(CsvFileTest, MissingDirectoryFailsWithTheSystemText) {
  const std::vector<std::string> columns = {"a"};
  // A missing parent directory is not created; the error carries the ENOENT text.
  const auto written = write_csv_file(directory_ / "absent" / "out.csv", columns, {});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), std::string("CSV export failed: ") + std::strerror(ENOENT));
}

TEST_F(CsvFileTest, NewFileIsReadableAndWritableByAllBeforeTheUmask) {
  // umask is process-wide, so the test sets it explicitly around each write.
  const mode_t previous = ::umask(0);
  const fs::path open_path = directory_ / "open.csv";
  const auto open_written = write_csv_file(open_path, std::vector<std::string>{"a"}, {});
  ::umask(027);
  const fs::path masked_path = directory_ / "masked.csv";
  const auto masked_written = write_csv_file(masked_path, std::vector<std::string>{"a"}, {});
  ::umask(previous);

  // The checks come after the umask is restored, so a failed ASSERT cannot leave it changed.
  ASSERT_TRUE(open_written.has_value());
  ASSERT_TRUE(masked_written.has_value());
  struct stat open_status {};
  struct stat masked_status {};
  ASSERT_EQ(::stat(open_path.c_str(), &open_status), 0);
  ASSERT_EQ(::stat(masked_path.c_str(), &masked_status), 0);
  // The file is created with mode 0666 before the umask applies: umask 0 leaves 0666, and umask
  // 027 gives 0640.
  EXPECT_EQ(open_status.st_mode & 0777, 0666U);
  EXPECT_EQ(masked_status.st_mode & 0777, 0640U);
}

}  // namespace
}  // namespace db_client
