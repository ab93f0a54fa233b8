#include "model/csv_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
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

// A fresh directory per test, removed afterwards.
class CsvFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "model-csv-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    directory_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  static std::string read_file(const fs::path& path) {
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
  const std::vector<Case> cases = {
      {"ids and names",
       {"id", "name"},
       {{std::int64_t{1}, std::string("a text")}, {std::int64_t{2}, NullCell{}}},
       "\"id\",\"name\"\n\"1\",\"a text\"\n\"2\",\"NULL\"\n"},
      {"every alternative",
       {"n", "i", "f", "t", "b"},
       {{NullCell{}, std::int64_t{-5}, 2.0, std::string("say \"hi\""), BytesCell{3}}},
       "\"n\",\"i\",\"f\",\"t\",\"b\"\n"
       "\"NULL\",\"'-5\",\"2.0\",\"say \"\"hi\"\"\",\"\xC2\xAB"
       "3 bytes\xC2\xBB\"\n"},
      {"formulas and line breaks",
       {"=cmd", "notes"},
       {{std::string("=SUM(A1:A2)"), std::string("a, b\nc")}, {std::string(" +1"), 0.25}},
       "\"'=cmd\",\"notes\"\n\"'=SUM(A1:A2)\",\"a, b\nc\"\n\"' +1\",\"0.25\"\n"},
      {"rows write as many fields as they have cells",
       {"a", "b"},
       {{std::int64_t{1}}, {}, {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}}},
       "\"a\",\"b\"\n\"1\"\n\n\"1\",\"2\",\"3\"\n"},
      {"header only", {"only"}, {}, "\"only\"\n"},
      {"no columns", {}, {}, "\n"},
  };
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
  for (std::size_t line_end = contents.find('\n'); line_end != std::string::npos;
       line_end = contents.find('\n', line_start)) {
    lines.push_back(contents.substr(line_start, line_end - line_start));
    line_start = line_end + 1;
  }
  EXPECT_EQ(line_start, contents.size()) << "the last record ends with a line feed";
  ASSERT_EQ(lines.size(), 1001U);
  EXPECT_EQ(lines[0], "\"n\"");
  EXPECT_EQ(lines[1], "\"0\"");
  EXPECT_EQ(lines[1000], "\"999\"");
}

TEST_F(CsvFileTest, ExistingFileIsRefusedAndLeftUntouched) {
  const fs::path path = directory_ / "keep.csv";
  {
    std::ofstream existing(path, std::ios::binary);
    existing << "precious\r\n";
  }
  const std::vector<std::string> columns = {"a"};
  const std::vector<ResultRow> rows = {{std::string("x")}};
  const auto written = write_csv_file(path, columns, rows);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), std::string("CSV export failed: ") + std::strerror(EEXIST));
  EXPECT_EQ(read_file(path), "precious\r\n");
}

TEST_F(CsvFileTest, MissingDirectoryFailsWithTheSystemText) {
  const std::vector<std::string> columns = {"a"};
  const auto written = write_csv_file(directory_ / "absent" / "out.csv", columns, {});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), std::string("CSV export failed: ") + std::strerror(ENOENT));
}

TEST_F(CsvFileTest, NewFileIsReadableAndWritableByAllBeforeTheUmask) {
  const mode_t previous = ::umask(0);
  const fs::path open_path = directory_ / "open.csv";
  const auto open_written = write_csv_file(open_path, std::vector<std::string>{"a"}, {});
  ::umask(027);
  const fs::path masked_path = directory_ / "masked.csv";
  const auto masked_written = write_csv_file(masked_path, std::vector<std::string>{"a"}, {});
  ::umask(previous);

  ASSERT_TRUE(open_written.has_value());
  ASSERT_TRUE(masked_written.has_value());
  struct stat open_status {};
  struct stat masked_status {};
  ASSERT_EQ(::stat(open_path.c_str(), &open_status), 0);
  ASSERT_EQ(::stat(masked_path.c_str(), &masked_status), 0);
  EXPECT_EQ(open_status.st_mode & 0777, 0666U);
  EXPECT_EQ(masked_status.st_mode & 0777, 0640U);
}

}  // namespace
}  // namespace db_client
