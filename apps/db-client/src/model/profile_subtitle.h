// The one-line description of a profile shown under its name and published with it.
#pragma once

#include <string>

#include "model/connection_profile.h"

namespace db_client {

// PostgreSQL and MySQL: "{host}:{port}/{database}". SQLite: "in-memory" for ":memory:",
// else the file path, or "no file" when it is empty.
std::string profile_subtitle(const ConnectionProfile& profile);

}  // namespace db_client
