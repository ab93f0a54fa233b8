// The ready-made queries over the sample database that the query editor offers in its
// snippet menu, in menu order. Lines are separated by a single "\n"; no trailing line break.
#pragma once

#include <array>
#include <string_view>

namespace db_client {

struct SqlSnippet {
  std::string_view name;
  std::string_view sql;
};

inline constexpr std::array<SqlSnippet, 5> kSampleSnippets = {{
    {"Top tracks by price",
     "SELECT name, unit_price, duration_ms\n"
     "FROM tracks\n"
     "ORDER BY unit_price DESC, name\n"
     "LIMIT 20;"},
    {"Albums with artist",
     "SELECT al.title AS album, ar.name AS artist, al.rating\n"
     "FROM albums al\n"
     "JOIN artists ar ON ar.artist_id = al.artist_id\n"
     "ORDER BY al.rating DESC;"},
    {"Revenue by customer",
     "SELECT c.first_name || ' ' || c.last_name AS customer,\n"
     "       COUNT(i.invoice_id) AS invoices,\n"
     "       ROUND(SUM(i.total), 2) AS spent\n"
     "FROM customers c\n"
     "LEFT JOIN invoices i ON i.customer_id = c.customer_id\n"
     "GROUP BY c.customer_id\n"
     "ORDER BY spent DESC;"},
    {"Catalog view",
     "SELECT track, artist, album, genre, unit_price\n"
     "FROM track_catalog\n"
     "ORDER BY artist, album\n"
     "LIMIT 50;"},
    {"Tracks per genre",
     "SELECT g.name AS genre, COUNT(*) AS tracks\n"
     "FROM tracks t\n"
     "JOIN genres g ON g.genre_id = t.genre_id\n"
     "GROUP BY g.genre_id\n"
     "ORDER BY tracks DESC;"},
}};

}  // namespace db_client
