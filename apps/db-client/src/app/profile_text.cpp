#include "app/profile_text.h"

namespace db_client {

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
