// Live sharing through a hub on the PostgreSQL test server (scripts/pg-test-server's DBC_PG_*
// variables), in a scratch database made and dropped here. Two members (a document and a
// HubLink each, in this process, each link on its own connection and thread as in the
// program):
//
// 1. Latency: 1,000 times one member types a key (one change, committed and handed to its
//    link as after the frame's save) and the other reports when the change is in its
//    document (it waits on the link's wake pipe and merges at once). Median, 90th percentile
//    and maximum.
// 2. Rows per keystroke and bytes per change on the hub (the change's bytes alone, and the
//    table with its index per row).
// 3. A new member opening a workspace whose history holds HISTORY changes (default 100,000):
//    the time from starting its link to holding every change.
//
//   hub_sync [HISTORY]
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine_pg/pg_connection.h"
#include "framework/crdt/change_info.h"
#include "hub/hub_connection.h"
#include "hub/hub_link.h"
#include "pg_bench_server.h"

namespace {

using db_client::ConnectionProfile;
using db_client::HubLink;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

crdt::ObjectId text_of(crdt::Document& document) {
  auto found = document.get(crdt::Document::root(), "sql");
  if (found && std::holds_alternative<crdt::ObjectRef>(*found)) {
    return std::get<crdt::ObjectRef>(*found).id;
  }
  return *document.put_object(crdt::Document::root(), "sql", crdt::ObjectKind::Text);
}

void type_key(crdt::Document& document, char key) {
  const crdt::ObjectId text = text_of(document);
  static_cast<void>(document.splice_text(text, *document.length(text), 0, std::string_view(&key, 1)));
  document.commit();
}

// Waits on `link`'s wake pipe and merges until `document` holds `history` changes.
bool merge_until(HubLink& link, crdt::Document& document, std::size_t history,
                 std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = Clock::now() + limit;
  while (document.history_size() < history) {
    if (Clock::now() > end) {
      return false;
    }
    pollfd wake{link.wake_descriptor(), POLLIN, 0};
    ::poll(&wake, 1, 100);
    link.merge(document);
    link.push(document);
  }
  return true;
}

std::string one_value(const ConnectionProfile& profile, const std::string& sql) {
  auto connection = db_client::PgConnection::open(profile);
  if (!connection) {
    return "?";
  }
  auto result = connection->run(sql);
  return result && !result->rows.empty() ? db_client::cell_text(result->rows[0][0]) : "?";
}

int run(const ConnectionProfile& profile, std::size_t history) {
  const std::string workspace = db_client::ProfileId::random().to_string();
  auto sharer = db_client::HubConnection::open(profile, workspace, true, {});
  if (!sharer) {
    std::fprintf(stderr, "hub_sync: %s\n", sharer.error().text.c_str());
    return 1;
  }

  crdt::Document ana_document;
  crdt::Document ben_document;
  HubLink ana(profile, workspace, false);
  HubLink ben(profile, workspace, false);
  type_key(ana_document, 'a');
  const auto meeting = Clock::now() + std::chrono::seconds(60);
  while (ben_document.history_size() < ana_document.history_size() || !ben.caught_up()) {
    if (Clock::now() > meeting) {
      std::fprintf(stderr, "hub_sync: the members never met\n");
      return 1;
    }
    for (auto [link, document] : {std::pair{&ana, &ana_document}, std::pair{&ben, &ben_document}}) {
      link->merge(*document);
      link->push(*document);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Both caught up: now every key travels alone.
  constexpr int kChanges = 1000;
  std::vector<double> latencies;
  for (int index = 0; index < kChanges; ++index) {
    type_key(ana_document, static_cast<char>('a' + index % 26));
    const auto start = Clock::now();
    ana.push(ana_document);
    if (!merge_until(ben, ben_document, ana_document.history_size())) {
      std::fprintf(stderr, "hub_sync: change %d never arrived\n", index);
      return 1;
    }
    latencies.push_back(ms(Clock::now() - start));
    ana.merge(ana_document);
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("commit -> merged in the other member, %d changes: median %.2f ms, p90 %.2f ms, max %.2f ms\n",
              kChanges, latencies[latencies.size() / 2], latencies[latencies.size() * 9 / 10],
              latencies.back());

  const std::string rows = one_value(profile, "SELECT count(*) FROM db_client_hub.changes");
  std::printf("hub rows per keystroke: %s rows for %d keystrokes (+1 first change)\n", rows.c_str(),
              kChanges);
  std::printf("bytes per change: %s (the change alone), %s (row, index and page overhead)\n",
              one_value(profile, "SELECT round(avg(octet_length(change)), 1) FROM db_client_hub.changes").c_str(),
              one_value(profile, "SELECT pg_total_relation_size('db_client_hub.changes') / count(*) "
                                 "FROM db_client_hub.changes").c_str());

  // A long history, pushed in batches as a member coming back online would.
  crdt::Document writer;
  constexpr std::size_t kBatch = 10000;
  std::vector<db_client::HubChange> batch;
  auto started = Clock::now();
  for (std::size_t index = 0; index < history; ++index) {
    type_key(writer, static_cast<char>('a' + index % 26));
  }
  const auto changes = writer.changes_since(std::vector<crdt::ChangeHash>{});
  for (std::size_t index = 0; index < changes.size(); ++index) {
    const auto info = crdt::change_info(changes[index]);
    batch.push_back({info->author, info->start, info->hash, changes[index]});
    if (batch.size() == kBatch || index + 1 == changes.size()) {
      if (auto pushed = sharer->push(batch); !pushed) {
        std::fprintf(stderr, "hub_sync: %s\n", pushed.error().c_str());
        return 1;
      }
      batch.clear();
    }
  }
  std::printf("%zu changes made and pushed in batches of %zu: %.0f ms\n", history, kBatch,
              ms(Clock::now() - started));
  const std::size_t total = ana_document.history_size() + history;
  crdt::Document newcomer;
  started = Clock::now();
  HubLink joining(profile, workspace, false);
  if (!merge_until(joining, newcomer, total)) {
    std::fprintf(stderr, "hub_sync: the new member never caught up\n");
    return 1;
  }
  std::printf("new member opening a history of %zu changes (every change pulled): %.0f ms\n",
              total, ms(Clock::now() - started));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t history = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  auto server = db_client::bench::pg_bench_profile();
  if (!server) {
    return 1;
  }
  const std::string database = "hub_bench_" + std::to_string(::getpid());
  auto admin = db_client::PgConnection::open(*server);
  if (!admin || !admin->run("CREATE DATABASE " + database)) {
    std::fprintf(stderr, "hub_sync: cannot make the scratch database\n");
    return 1;
  }
  ConnectionProfile profile = *server;
  profile.database = database;
  const int status = run(profile, history);
  static_cast<void>(admin->run("DROP DATABASE " + database + " WITH (FORCE)"));
  return status;
}
