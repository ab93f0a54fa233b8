/*
 * Turns each engine's own open result into the LiveConnection variant so the worker can hold any
 * engine as one type. as_live keeps a failure's text and otherwise moves the opened connection
 * into the variant; open_live_connection picks the engine from the profile;
 * open_counting_connection opens a second connection only for connection types that offer
 * open_sibling.
 */
#include "worker/live_connection.h"

#include <utility>

namespace db_client {
namespace {

template <typename Connection>
std::expected<LiveConnection, std::string> as_live(
    std::expected<Connection, std::string>&& opened) {
  if (!opened) {
    return std::unexpected(std::move(opened.error()));
  }
  return LiveConnection(std::in_place_type<Connection>, std::move(*opened));
}

}  // namespace

std::optional<LiveConnection> open_counting_connection(const LiveConnection& live) {
  return std::visit(
      [](const auto& connection) -> std::optional<LiveConnection> {
        // Chosen at compile time, so a type without open_sibling always yields nullopt; a
        // sibling's failure text is dropped, and that also yields nullopt.
        if constexpr (requires { connection.open_sibling(); }) {
          if (auto sibling = as_live(connection.open_sibling())) {
            return std::move(*sibling);
          }
        }
        return std::nullopt;
      },
      live);
}

std::expected<LiveConnection, std::string> open_live_connection(const ConnectionProfile& profile,
                                                                const StopConnecting& stop) {
  switch (profile.engine) {
    case Engine::Sqlite:
      return as_live(SqliteConnection::open(profile));
    case Engine::Postgres:
      return as_live(PgConnection::open(profile, stop));
    case Engine::Mysql:
      return as_live(MysqlConnection::open(profile, stop));
  }
  // Reached only when profile.engine holds a value outside the three handled enumerators.
  return std::unexpected(std::string("Unknown database engine"));
}

}  // namespace db_client
