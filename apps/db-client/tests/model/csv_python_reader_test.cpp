// Reads an exported file back with Python's csv module, the reader spreadsheets' CSV
// dialect is modelled on, to show the quoting round-trips. Python 3 is part of the build
// machine's packages; without it this test fails rather than skips.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/csv_writer.h"

namespace db_client {
namespace {

namespace fs = std::filesystem;

// Prints the records of the file named by argv[1] as a JSON array of arrays of strings.
constexpr const char* kReader =
    "import csv, json, sys\n"
    "with open(sys.argv[1], encoding='utf-8', newline='') as f:\n"
    "    sys.stdout.write(json.dumps(list(csv.reader(f)), ensure_ascii=False))\n";

// Writes the reader script beside the CSV, runs it with python3 and returns everything it prints.
// Failures use EXPECT because gtest's ASSERT macros work only in functions returning void. An
// empty result then fails the caller's check.
std::string run_python_reader(const fs::path& csv_path) {
  const fs::path script = csv_path.parent_path() / "read_csv.py";
  {
    FILE* file = std::fopen(script.c_str(), "w");
    EXPECT_NE(file, nullptr) << std::strerror(errno);
    if (file == nullptr) {
      return {};
    }
    std::fputs(kReader, file);
    std::fclose(file);
  }
  // Each path is wrapped in single quotes for the shell; both paths sit under the mkdtemp
  // directory.
  const std::string command = "python3 '" + script.string() + "' '" + csv_path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << "cannot start python3: " << std::strerror(errno);
  if (pipe == nullptr) {
    return {};
  }
  std::string output;
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, read);
  }
  // pclose returns a wait status, so WIFEXITED and WEXITSTATUS recover python3's exit code.
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "python3 failed (is it installed?), status " << status;
  return output;
}

TEST(CsvPythonReader, ReadsBackQuotesCommasLineBreaksAndNonAscii) {
  std::string pattern = (fs::temp_directory_path() / "model-csv-python-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, which is why a writable buffer is passed.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
  const fs::path directory = pattern;
  const fs::path path = directory / "export.csv";

  const std::vector<std::string> columns = {"id", "say \"what\"", "notes, more", "price"};
  const std::vector<ResultRow> rows = {
      {std::int64_t{1}, std::string("He said \"hi\""), std::string("a, b\nc\r\nd"), 0.1234567},
      {std::int64_t{2}, std::string("\xC3\x89t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5"),
       NullCell{}, 1e-7},
      {std::int64_t{-3}, std::string("=SUM(A1:A2)"), std::string(""), -2.5},
  };
  ASSERT_TRUE(write_csv_file(path, columns, rows).has_value());

  const std::string output = run_python_reader(path);
  std::error_code ignored;
  // The directory is removed before any assertion that could return early, so a failing check
  // leaves nothing behind.
  fs::remove_all(directory, ignored);
  ASSERT_FALSE(output.empty());
  // With exceptions off, malformed JSON yields a discarded value instead of throwing.
  const nlohmann::json records = nlohmann::json::parse(output, nullptr, false);
  ASSERT_FALSE(records.is_discarded()) << output;

  // The formula reads back with a leading apostrophe, NULL reads back as an empty field, and 1e-7
  // comes back in its shortest form 1e-07.
  const std::vector<std::vector<std::string>> expected = {
      {"id", "say \"what\"", "notes, more", "price"},
      {"1", "He said \"hi\"", "a, b\nc\r\nd", "0.1234567"},
      {"2", "\xC3\x89t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5", "", "1e-07"},
      {"-3", "'=SUM(A1:A2)", "", "-2.5"},
  };
  EXPECT_EQ(records.get<std::vector<std::vector<std::string>>>(), expected);
  // These confirm that the written number texts still parse to the original doubles.
  EXPECT_EQ(std::strtod(expected[1][3].c_str(), nullptr), 0.1234567);
  EXPECT_EQ(std::strtod(expected[2][3].c_str(), nullptr), 1e-7);
}

}  // namespace
}  // namespace db_client
