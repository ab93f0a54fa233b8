/*
 * Maps an engine to the name and short badge shown for a profile, and decides what a profile row's
 * padlock shows. Each switch covers the three engines and falls back to the SQLite entry for any
 * other value.
 */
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

// No padlock for SQLite, for a profile not marked connected, or without a live session connection;
// only then does the session's encryption flag decide.
std::optional<bool> padlock_state(const ConnectionProfile& profile, bool session_connected,
                                  bool session_encrypted) {
  if (profile.engine == Engine::Sqlite || !profile.connected || !session_connected) {
    return std::nullopt;
  }
  return session_encrypted;
}

std::string_view padlock_description(bool encrypted) {
  return encrypted ? "Encrypted connection (TLS)" : "Connection not encrypted";
}

}  // namespace db_client
