// A row-returning result of `columns` and `rows`, as the chart tests feed the chart modules.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/query_result.h"

namespace db_client::testing {

inline QueryResult result_of(std::vector<std::string> columns, std::vector<ResultRow> rows) {
  QueryResult result;
  result.columns = std::move(columns);
  result.rows = std::move(rows);
  result.returned_rows = true;
  return result;
}

}  // namespace db_client::testing
