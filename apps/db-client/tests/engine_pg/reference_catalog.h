// The straightforward catalog loader the engine's loader must agree with: one set of
// information_schema/pg_catalog statements per relation, sent as written, over libpq.
#pragma once

#include <expected>
#include <string>

#include "model/catalog.h"
#include "model/connection_profile.h"

namespace db_client::testing {

std::expected<Catalog, std::string> load_reference_catalog(const ConnectionProfile& profile);

}  // namespace db_client::testing
