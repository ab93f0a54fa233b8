/*
 * Builds the subtitle text: the server address for PostgreSQL or MySQL, or for SQLite a fixed
 * phrase or the file path.
 */
#include "model/profile_subtitle.h"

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

}  // namespace db_client
