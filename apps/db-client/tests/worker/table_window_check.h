// The Data tab's window of a table read through a real session and worker, the same checks
// for every engine: pages joined at either end with nothing repeated or skipped at their
// boundaries, the window's bound, going to a row, a filter with its count, a filter with the
// server's order (ties broken by the key), a filter the server refuses, one refused before it
// is sent, and names holding a quote.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/sql_literal.h"
#include "session/db_session.h"

namespace db_client::testing {

// Waits for every reply the session's worker owes and folds the ones a session folds.
inline void drain_session(DbSession& session) {
  for (WorkerReply& reply : session.worker.blocking_drain()) {
    session.note_reply(reply);
    if (auto* opened = std::get_if<ConnectionOpened>(&reply)) {
      session.apply_connection_opened(std::move(*opened));
    } else if (auto* failed = std::get_if<ConnectionFailed>(&reply)) {
      session.apply_connection_failed(std::move(*failed));
    } else if (auto* page = std::get_if<TablePageLoaded>(&reply)) {
      session.apply_table_page_loaded(std::move(*page));
    } else if (auto* counted = std::get_if<TableRowsCounted>(&reply)) {
      session.apply_table_rows_counted(std::move(*counted));
    } else if (auto* loaded = std::get_if<CatalogLoaded>(&reply)) {
      session.apply_catalog_loaded(std::move(*loaded));
    } else if (auto* finished = std::get_if<SqlFinished>(&reply)) {
      session.apply_statement_state(*finished);
    }
  }
}

// The status text, whatever its kind (empty while idle).
inline std::string status_text(const DbSession& session) {
  return std::visit(
      [](const auto& status) -> std::string {
        if constexpr (requires { status.text; }) {
          return status.text;
        } else {
          return {};
        }
      },
      session.status);
}

// Makes `profile` the session's only one and connects it; the test fails when it cannot.
inline void connect_session(DbSession& session, const ConnectionProfile& profile) {
  session.profiles = {profile};
  session.connect();
  drain_session(session);
  ASSERT_TRUE(session.connected) << status_text(session);
}

// The first column's values (the table's id) of the window, as numbers.
inline std::vector<long long> window_ids(const DbSession& session) {
  std::vector<long long> ids;
  if (session.table_page) {
    for (const ResultRow& row : session.table_page->rows) {
      ids.push_back(std::stoll(cell_text(row.at(0))));
    }
  }
  return ids;
}

inline std::vector<long long> id_range(long long first, long long last) {
  std::vector<long long> ids;
  for (long long id = first; id <= last; ++id) {
    ids.push_back(id);
  }
  return ids;
}

// `schema`.`table` holds 250 rows: id 1..250 (its primary key), a text column `name_column`
// holding "name " and the id in three digits, and rating = id % 5. `session` is connected to
// its database, with the table in its catalog. Pages of 20 rows.
inline void expect_table_window(DbSession& session, Engine engine, const std::string& schema,
                                const std::string& table, const std::string& name_column) {
  session.page_size = 20;
  session.select_table(schema, table);
  drain_session(session);
  ASSERT_TRUE(session.table_page) << status_text(session);
  EXPECT_EQ(window_ids(session), id_range(1, 20));

  // Scrolling on: pages join after the window until it holds kTableWindowPages; one more
  // lets the first page go.
  for (std::uint64_t page = 1; page <= kTableWindowPages; ++page) {
    ASSERT_TRUE(session.extend_table_window(PagePlacement::After));
    EXPECT_FALSE(session.extend_table_window(PagePlacement::After)) << "one request in flight";
    drain_session(session);
  }
  EXPECT_EQ(session.page_offset, 20u);
  EXPECT_EQ(window_ids(session), id_range(21, 120));
  // And back: the page before joins, the last one goes.
  ASSERT_TRUE(session.extend_table_window(PagePlacement::Before));
  drain_session(session);
  EXPECT_EQ(session.page_offset, 0u);
  EXPECT_EQ(window_ids(session), id_range(1, 100));
  EXPECT_FALSE(session.extend_table_window(PagePlacement::Before)) << "nothing before row 1";
  // To the end, which a short page marks.
  while (session.extend_table_window(PagePlacement::After)) {
    drain_session(session);
  }
  EXPECT_TRUE(session.table_end_reached);
  EXPECT_EQ(window_ids(session), id_range(161, 250));  // four pages and the short last one

  session.go_to_table_row(136);
  drain_session(session);
  EXPECT_EQ(session.page_offset, 120u);
  EXPECT_EQ(window_ids(session), id_range(121, 140));

  // A filter applies on the server, counts its rows, and keeps paging.
  const std::string name = quoted_identifier(name_column, engine);
  session.filter_table("  rating >= 3 AND " + name + " LIKE 'name 1%'  ");
  drain_session(session);
  EXPECT_EQ(session.table_filter, "rating >= 3 AND " + name + " LIKE 'name 1%'");
  EXPECT_FALSE(session.filter_error);
  std::vector<long long> expected;
  for (long long id = 100; id <= 199; ++id) {
    if (id % 5 >= 3) {
      expected.push_back(id);
    }
  }
  EXPECT_EQ(session.filtered_row_count, expected.size());
  while (session.extend_table_window(PagePlacement::After)) {
    drain_session(session);
  }
  EXPECT_EQ(window_ids(session), expected);

  // With the server's order by a column full of ties, every row shows exactly once across
  // the pages: the key breaks the ties the same way for every page.
  session.order_table_by("rating");
  drain_session(session);
  EXPECT_EQ(session.table_filter, "rating >= 3 AND " + name + " LIKE 'name 1%'");
  while (session.extend_table_window(PagePlacement::After)) {
    drain_session(session);
  }
  const std::vector<long long> ordered = window_ids(session);
  EXPECT_EQ(std::set<long long>(ordered.begin(), ordered.end()),
            std::set<long long>(expected.begin(), expected.end()));
  ASSERT_EQ(ordered.size(), expected.size());
  EXPECT_EQ(ordered.front() % 5, 3);
  EXPECT_EQ(ordered.back() % 5, 4);

  // A condition the server refuses: its text stands beside the field, and no row shows.
  session.filter_table("no_such_column > 1");
  drain_session(session);
  ASSERT_TRUE(session.filter_error);
  EXPECT_NE(session.filter_error->find("no_such_column"), std::string::npos)
      << *session.filter_error;
  ASSERT_TRUE(session.table_page);
  EXPECT_TRUE(session.table_page->rows.empty());
  EXPECT_FALSE(session.extend_table_window(PagePlacement::After));

  // One that would start a second statement is refused before any server sees it.
  session.filter_table("rating = 1); DELETE FROM " + quoted_identifier(table, engine) + " --");
  drain_session(session);
  ASSERT_TRUE(session.filter_error);

  // Cleared, every row is back, in the order still chosen.
  session.filter_table("");
  drain_session(session);
  EXPECT_FALSE(session.filter_error);
  EXPECT_FALSE(session.filtered_row_count);
  EXPECT_EQ(session.table_page->rows.size(), 20u);
  session.order_table_by("rating");
  session.order_table_by("rating");
  drain_session(session);
  while (session.extend_table_window(PagePlacement::After)) {
    drain_session(session);
  }
  EXPECT_EQ(window_ids(session), id_range(161, 250)) << "nothing was deleted";
}

}  // namespace db_client::testing
