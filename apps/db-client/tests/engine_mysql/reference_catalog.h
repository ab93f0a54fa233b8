// The straightforward catalog loader, kept as the reference for the engine's batched one: it
// reads every relation with its own prepared statements (one text parameter, the table name)
// and counts each table with a plain COUNT(*).
#pragma once

#include <mysql.h>

#include <expected>
#include <string>

#include "model/catalog.h"

namespace db_client::testing {

std::expected<Catalog, std::string> load_reference_catalog(MYSQL* connection);

}  // namespace db_client::testing
