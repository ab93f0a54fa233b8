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

CountingConnectionOpener counting_connection_opener(const LiveConnection& live) {
  return std::visit(
      [](const auto& connection) -> CountingConnectionOpener {
        if constexpr (requires { connection.sibling_opener(); }) {
          return [open = connection.sibling_opener()] { return as_live(open()); };
        } else {
          return {};
        }
      },
      live);
}

std::expected<LiveConnection, std::string> open_live_connection(const ConnectionProfile& profile) {
  switch (profile.engine) {
    case Engine::Sqlite:
      return as_live(SqliteConnection::open(profile));
    case Engine::Postgres:
      return as_live(PgConnection::open(profile));
    case Engine::Mysql:
      return as_live(MysqlConnection::open(profile));
  }
  return std::unexpected(std::string("Unknown database engine"));
}

}  // namespace db_client
