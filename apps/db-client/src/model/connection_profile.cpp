/*
 * Creates, parses and prints profile identities, and builds fresh and sample profiles; new_profile
 * and server_port share default_port, so a stored port of 0 stands for the engine's default.
 */
#include "model/connection_profile.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <utility>

namespace db_client {
namespace {

constexpr std::size_t kHyphenatedLength = 36;

std::uint16_t default_port(Engine engine) {
  switch (engine) {
    case Engine::Sqlite:
      return 0;
    case Engine::Postgres:
      return 5432;
    case Engine::Mysql:
      return 3306;
  }
  // Reached only for a value outside the three enumerators, which then gets no default port.
  return 0;
}

}  // namespace

ProfileId ProfileId::random() {
  ProfileId id;
  uuid_generate_random(id.bytes.data());
  return id;
}

std::optional<ProfileId> ProfileId::parse(std::string_view text) {
  // uuid_parse wants a NUL-terminated buffer and reads exactly 36 characters; it accepts
  // both cases of hexadecimal digits and checks the hyphen positions itself.
  if (text.size() != kHyphenatedLength) {
    return std::nullopt;
  }
  // Zero-filling leaves the 37th byte as the terminator after the 36 copied characters.
  char buffer[kHyphenatedLength + 1] = {};
  std::copy(text.begin(), text.end(), buffer);
  ProfileId id;
  if (uuid_parse(buffer, id.bytes.data()) != 0) {
    return std::nullopt;
  }
  return id;
}

std::string ProfileId::to_string() const {
  char buffer[kHyphenatedLength + 1] = {};
  uuid_unparse_lower(bytes.data(), buffer);
  // uuid_unparse_lower fills exactly 36 characters plus a terminator.
  return std::string(buffer, kHyphenatedLength);
}

ConnectionProfile new_profile(std::string name, Engine engine) {
  ConnectionProfile profile;
  profile.name = std::move(name);
  profile.host = "localhost";
  profile.id = ProfileId::random();
  profile.port = default_port(engine);
  profile.engine = engine;
  return profile;
}

std::uint16_t server_port(const ConnectionProfile& profile) {
  // SQLite's default is also 0, so a SQLite profile with port 0 still reports 0.
  return profile.port == 0 ? default_port(profile.engine) : profile.port;
}

ConnectionProfile sample_profile() {
  ConnectionProfile profile;
  // Unlike new_profile, host stays empty and connected starts true.
  profile.name = "Sample · chinook";
  profile.database = "main";
  profile.file_path = ":memory:";
  profile.id = ProfileId::random();
  profile.port = 0;
  profile.connected = true;
  profile.is_sample = true;
  profile.engine = Engine::Sqlite;
  return profile;
}

}  // namespace db_client

std::size_t std::hash<db_client::ProfileId>::operator()(
    const db_client::ProfileId& id) const noexcept {
  // The bytes are random already; folding them is enough for hashing.
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  // The first eight bytes build `high` and the last eight `low`, each in big-endian order.
  for (std::size_t index = 0; index < 8; ++index) {
    high = (high << 8) | id.bytes[index];
    low = (low << 8) | id.bytes[index + 8];
  }
  // Multiplying `low` by an odd constant before the exclusive-or keeps identical halves from
  // cancelling to 0.
  return static_cast<std::size_t>(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
