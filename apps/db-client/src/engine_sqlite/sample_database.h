// The built-in sample database: a small music shop (artists, albums, genres, tracks,
// customers, invoices and the track_catalog view) that the sample profile loads into a fresh
// in-memory database on every connect.
#pragma once

#include <string_view>

namespace db_client {

// Creates the six tables, the five named indexes and the track_catalog view, in that order.
// A multi-statement batch for sqlite3_exec.
std::string_view sample_schema_sql();

// One INSERT per table (genres, artists, albums, tracks, customers, invoices, in that order).
// Runs after sample_schema_sql(); a multi-statement batch for sqlite3_exec.
std::string_view sample_data_sql();

}  // namespace db_client
