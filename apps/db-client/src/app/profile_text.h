// How a connection profile is named on screen: its subtitle, engine name and badge.
#pragma once

#include <string>
#include <string_view>

#include "framework/ui/color.h"
#include "framework/ui/theme.h"
#include "model/connection_profile.h"

namespace db_client {

// "{host}:{port}/{database}" for servers; for SQLite "in-memory" (":memory:"), the file
// path, or "no file".
std::string profile_subtitle(const ConnectionProfile& profile);
// "SQLite", "PostgreSQL", "MySQL".
std::string_view engine_name(Engine engine);

struct EngineBadge {
  std::string_view text;  // "lite", "pg", "sql"
  wexo_ui::Color color;
};
EngineBadge engine_badge(Engine engine, const wexo_ui::ThemeColors& colors);

}  // namespace db_client
