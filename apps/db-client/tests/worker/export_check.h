// Reading a table's rows through a worker as the Data tab does: ordered pages, and exporting
// every row, checked against a database's own command-line client (the CSV records of both),
// a cancel that leaves no file, and a scratch directory.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "worker/worker_handle.h"

namespace db_client::testing {

// One CSV record; nullopt is an empty unquoted field (NULL), "" a quoted empty one.
using CsvRecord = std::vector<std::optional<std::string>>;

// The records of CSV `text` (RFC 4180 quoting, "\n" or "\r\n" line ends).
inline std::vector<CsvRecord> csv_records(const std::string& text) {
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::optional<std::string> field;
  std::size_t at = 0;
  const auto end_field = [&] { record.push_back(std::exchange(field, std::nullopt)); };
  while (at < text.size()) {
    const char character = text[at];
    if (character == '"') {
      std::string quoted;
      for (++at; at < text.size(); ++at) {
        if (text[at] == '"' && at + 1 < text.size() && text[at + 1] == '"') {
          quoted.push_back('"');
          ++at;
        } else if (text[at] == '"') {
          break;
        } else {
          quoted.push_back(text[at]);
        }
      }
      field = field.value_or("") + quoted;
      ++at;
    } else if (character == ',') {
      end_field();
      ++at;
    } else if (character == '\n' || character == '\r') {
      end_field();
      records.push_back(std::exchange(record, {}));
      at += character == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    } else {
      field = field.value_or("") + character;
      ++at;
    }
  }
  return records;
}

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Runs `command` through the shell and answers its standard output; the test fails when the
// command does not exit with 0.
inline std::string command_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (pipe == nullptr) {
    return {};
  }
  std::string output;
  char buffer[65536];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, read);
  }
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return output;
}

// A fresh directory, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "export-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  // The names of the files in it, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      found.push_back(entry.path().filename().string());
    }
    std::ranges::sort(found);
    return found;
  }

 private:
  std::filesystem::path path_;
};

inline ExportRows export_request(std::string sql, std::filesystem::path path,
                                 const ProfileId& profile_id, std::uint64_t query_id) {
  return ExportRows{std::move(sql), {}, std::move(path), std::make_shared<StreamProgress>(),
                    profile_id, query_id};
}

inline ExportRows table_export_request(std::string schema, std::string table,
                                       std::filesystem::path path, const ProfileId& profile_id,
                                       std::uint64_t query_id) {
  ExportRows request = export_request({}, std::move(path), profile_id, query_id);
  request.table.schema = std::move(schema);
  request.table.table = std::move(table);
  return request;
}

// Sends `request` and waits for its reply.
inline RowsExported export_on_worker(WorkerHandle& worker, ExportRows request) {
  worker.send(std::move(request));
  std::vector<WorkerReply> replies = worker.blocking_drain();
  if (replies.size() != 1 || !std::holds_alternative<RowsExported>(replies[0])) {
    ADD_FAILURE() << "no RowsExported";
    return RowsExported{};
  }
  return std::get<RowsExported>(std::move(replies[0]));
}

// Exports `request` and expects `rows` rows written, the file's records (header included)
// being `oracle`'s.
inline void expect_export_matches(WorkerHandle& worker, ExportRows request,
                                  const std::vector<CsvRecord>& oracle, std::uint64_t rows) {
  const std::filesystem::path path = std::get<std::filesystem::path>(request.destination);
  const RowsExported exported = export_on_worker(worker, std::move(request));
  ASSERT_EQ(exported.end, ExportEnd::Written) << exported.error;
  EXPECT_EQ(exported.rows, rows);
  const std::vector<CsvRecord> ours = csv_records(file_text(path));
  ASSERT_EQ(ours.size(), rows + 1);
  EXPECT_EQ(ours, oracle);
}

// Exports `sql` (whose rows never end soon), stops it once rows have reached the file, and
// expects the export cancelled with nothing left in `directory`.
inline void expect_cancel_leaves_no_file(WorkerHandle& worker, const ProfileId& profile_id,
                                         std::string sql, const ScratchDirectory& directory) {
  ExportRows request = export_request(std::move(sql), directory.path() / "all.csv", profile_id, 7);
  const std::shared_ptr<StreamProgress> progress = request.progress;
  worker.send(std::move(request));
  for (int attempt = 0; attempt < 3000 && progress->bytes.load() == 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(progress->bytes.load(), 0u) << "no block of rows ever reached the file";
  EXPECT_EQ(directory.names(), std::vector<std::string>{"all.csv.partial"});
  progress->stop = true;
  worker.cancel(profile_id, 7);
  std::vector<WorkerReply> replies = worker.blocking_drain();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(std::get<RowsExported>(replies[0]).end, ExportEnd::Cancelled);
  EXPECT_TRUE(directory.names().empty());
}

// Pages of `schema`.`table`, which holds 250 rows: "id" 251 - g and a name column holding
// "name " and g in three digits, for g from 1 to 250; read in the server's order by a column
// whose name holds a quote, across a page boundary, and (`unknown_column_fails`) by a column
// that does not exist.
inline void expect_ordered_pages(WorkerHandle& worker, const ProfileId& profile_id,
                                 const std::string& schema, const std::string& table,
                                 const std::string& name_column, bool unknown_column_fails) {
  const auto page = [&](std::optional<TableOrder> order, std::uint64_t offset) {
    worker.send(FetchTablePage{{schema, table, std::move(order)}, profile_id, 100, offset});
    std::vector<WorkerReply> replies = worker.blocking_drain();
    EXPECT_EQ(replies.size(), 1u);
    return std::get<TablePageLoaded>(std::move(replies.at(0)));
  };
  const auto name_at = [](const QueryResult& result, std::size_t row) {
    return std::get<std::string>(result.rows.at(row).at(1));
  };
  const auto id_at = [](const QueryResult& result, std::size_t row) {
    return cell_text(result.rows.at(row).at(0));
  };

  const TablePageLoaded last_by_name = page(TableOrder{name_column, true}, 200);
  ASSERT_TRUE(last_by_name.outcome.has_value()) << last_by_name.outcome.error();
  ASSERT_EQ(last_by_name.outcome->rows.size(), 50u);
  EXPECT_EQ(name_at(*last_by_name.outcome, 0), "name 050");
  EXPECT_EQ(name_at(*last_by_name.outcome, 49), "name 001");

  const TablePageLoaded second_by_id = page(TableOrder{"id", false}, 100);
  ASSERT_TRUE(second_by_id.outcome.has_value()) << second_by_id.outcome.error();
  ASSERT_EQ(second_by_id.outcome->rows.size(), 100u);
  EXPECT_EQ(id_at(*second_by_id.outcome, 0), "101");
  EXPECT_EQ(id_at(*second_by_id.outcome, 99), "200");
  EXPECT_EQ(name_at(*second_by_id.outcome, 0), "name 150");

  if (unknown_column_fails) {
    const TablePageLoaded by_nothing = page(TableOrder{"no such", false}, 0);
    EXPECT_FALSE(by_nothing.outcome.has_value());
  }
}

}  // namespace db_client::testing
