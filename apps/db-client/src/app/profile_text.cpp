#include "app/profile_text.h"

namespace db_client {

std::string profile_subtitle(const ConnectionProfile& profile) {
  if (profile.engine != Engine::Sqlite) {
    return profile.host + ":" + std::to_string(profile.port) + "/" + profile.database;
  }
  if (profile.file_path == ":memory:") {
    return "in-memory";
  }
  return profile.file_path.empty() ? "no file" : profile.file_path;
}

std::string_view engine_name(Engine engine) {
  switch (engine) {
    case Engine::Sqlite:
      return "SQLite";
    case Engine::Postgres:
      return "PostgreSQL";
    case Engine::Mysql:
      return "MySQL";
  }
  return "SQLite";
}

EngineBadge engine_badge(Engine engine, const wexo_ui::ThemeColors& colors) {
  switch (engine) {
    case Engine::Sqlite:
      return {"lite", colors.info};
    case Engine::Postgres:
      return {"pg", colors.accent};
    case Engine::Mysql:
      return {"sql", colors.warning};
  }
  return {"lite", colors.info};
}

}  // namespace db_client
