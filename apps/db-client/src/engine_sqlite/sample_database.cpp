/*
 * Holds the sample music-shop database as two SQL texts and returns them as views. The schema text
 * creates the six tables, then the five named indexes, then the track_catalog view. That view
 * left-joins each track to its album, artist and genre, so a track missing any of them still
 * appears with NULLs. On connect to the sample, the connection runs the schema text first and the
 * data text second on a fresh in-memory database.
 */
#include "engine_sqlite/sample_database.h"

namespace db_client {
namespace {

// The UNIQUE constraints on genres.name and customers.email give SQLite automatic indexes;
// the catalog leaves those out, so the sample shows exactly the five named indexes.
constexpr std::string_view kSchemaSql = R"sql(
CREATE TABLE artists (
  artist_id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  country TEXT,
  founded INTEGER
);
CREATE TABLE albums (
  album_id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  artist_id INTEGER NOT NULL REFERENCES artists(artist_id),
  release_date DATE,
  rating REAL
);
CREATE TABLE genres (
  genre_id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE
);
CREATE TABLE tracks (
  track_id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  album_id INTEGER REFERENCES albums(album_id),
  genre_id INTEGER REFERENCES genres(genre_id),
  duration_ms INTEGER NOT NULL,
  unit_price NUMERIC(10,2) NOT NULL DEFAULT 0.99,
  explicit BOOLEAN NOT NULL DEFAULT 0,
  composer TEXT
);
CREATE TABLE customers (
  customer_id INTEGER PRIMARY KEY,
  first_name TEXT NOT NULL,
  last_name TEXT NOT NULL,
  email TEXT NOT NULL UNIQUE,
  city TEXT,
  country TEXT,
  signup_at DATETIME
);
CREATE TABLE invoices (
  invoice_id INTEGER PRIMARY KEY,
  customer_id INTEGER NOT NULL REFERENCES customers(customer_id),
  invoice_date DATETIME NOT NULL,
  total NUMERIC(10,2) NOT NULL
);
CREATE INDEX idx_albums_artist ON albums(artist_id);
CREATE INDEX idx_tracks_album ON tracks(album_id);
CREATE INDEX idx_tracks_genre ON tracks(genre_id);
CREATE INDEX idx_invoices_customer ON invoices(customer_id);
CREATE INDEX idx_customers_country ON customers(country);
CREATE VIEW track_catalog AS
  SELECT t.track_id, t.name AS track, ar.name AS artist, al.title AS album, g.name AS genre,
         t.unit_price
  FROM tracks t
  LEFT JOIN albums al ON al.album_id = t.album_id
  LEFT JOIN artists ar ON ar.artist_id = al.artist_id
  LEFT JOIN genres g ON g.genre_id = t.genre_id;
)sql";

// Rows go in parent-first: genres and artists before albums, albums before tracks, customers
// before invoices, so each referenced id already exists when a child row arrives. Every id is
// given explicitly, and every track names its unit_price, so the 0.99 default never applies. Some
// NULLs are test cases: album 6 has no rating, artist 5 no country, and customer 6 has no signup
// time and no invoices, so a LEFT JOIN over invoices gives that customer a count of 0 and a NULL
// sum. Customer 1 spends 3.96 + 1.29 = 5.25.
constexpr std::string_view kDataSql = R"sql(
INSERT INTO genres (genre_id, name) VALUES
  (1, 'Rock'),
  (2, 'Jazz'),
  (3, 'Electronic'),
  (4, 'Classical'),
  (5, 'Hip-Hop'),
  (6, 'Ambient');
INSERT INTO artists (artist_id, name, country, founded) VALUES
  (1, 'Aurora Vale', 'SE', 2011),
  (2, 'The Glass Cartographers', 'GB', 1998),
  (3, 'Kwame Mensah & The Coast Band', 'GH', 2015),
  (4, 'Wiener Kammersolisten', 'AT', 1987),
  (5, 'Null Pointer', NULL, 2019),
  (6, 'Ilya Sorokin Trio', 'RU', 2008),
  (7, 'The Harlan Street Orchestra', 'US', 1976);
INSERT INTO albums (album_id, title, artist_id, release_date, rating) VALUES
  (1, 'Northern Skies', 1, '2014-05-02', 4.6),
  (2, 'Glass Horizon', 2, '2001-11-20', 4.1),
  (3, 'Highlife Forever', 3, '2017-03-10', 4.8),
  (4, 'Strings at Dusk', 4, '1995-09-01', 4.9),
  (5, 'Signal Bloom', 5, '2020-07-15', 3.9),
  (6, 'Cold Static', 5, '2022-02-28', NULL),
  (7, 'Velvet Hours', 6, '2010-12-05', 4.3),
  (8, 'Big Band Revival', 7, '1981-06-14', 4.0);
INSERT INTO tracks (track_id, name, album_id, genre_id, duration_ms, unit_price, explicit, composer) VALUES
  (1, 'First Light', 1, 6, 254000, 0.99, 0, 'Aurora Vale'),
  (2, 'Polar Drift', 1, 6, 318000, 0.99, 0, 'Aurora Vale'),
  (3, 'Midnight Sun Hymn', 1, 1, 241000, 1.29, 0, NULL),
  (4, 'Paper Lanterns', 2, 1, 226000, 0.99, 0, 'Tom Whitfield'),
  (5, 'Broken Compass', 2, 1, 198000, 1.29, 1, 'Tom Whitfield'),
  (6, 'Accra Sunrise', 3, 2, 287000, 0.99, 0, 'Kwame Mensah'),
  (7, 'Palm Wine Cipher', 3, 5, 203000, 1.29, 0, 'Kwame Mensah'),
  (8, 'Adagio in G', 4, 4, 512000, 1.49, 0, 'Remo Giazotto'),
  (9, 'Nocturne for Strings', 4, 4, 436000, 1.49, 0, 'Clara Weiss'),
  (10, 'Carrier Wave', 5, 3, 274000, 0.99, 0, NULL),
  (11, 'Packet Loss', 5, 5, 212000, 1.29, 1, NULL),
  (12, 'White Noise', 6, 6, 600000, 0.79, 0, NULL),
  (13, 'Smoke and Velvet', 7, 2, 395000, 0.99, 0, 'Ilya Sorokin'),
  (14, 'Neva Blues', 7, 2, 342000, 0.79, 0, 'Ilya Sorokin'),
  (15, 'Swing Shift', 8, 2, 221000, 0.99, 0, 'Harold Mills');
INSERT INTO customers (customer_id, first_name, last_name, email, city, country, signup_at) VALUES
  (1, 'Zofia', 'Nowak', 'zofia.nowak@example.pl', 'Kraków', 'PL', '2023-01-14 09:32:00'),
  (2, 'João', 'Ferreira', 'joao.ferreira@example.pt', 'Porto', 'PT', '2023-02-03 18:05:00'),
  (3, 'Haruto', 'Sato', 'haruto.sato@example.jp', 'Osaka', 'JP', '2023-03-21 07:48:00'),
  (4, 'Elin', 'Lindqvist', 'elin.lindqvist@example.se', NULL, 'SE', '2023-04-09 12:10:00'),
  (5, 'Priya', 'Raman', 'priya.raman@example.in', 'Chennai', 'IN', '2023-05-27 21:15:00'),
  (6, 'Lukas', 'Becker', 'lukas.becker@example.de', 'Hamburg', 'DE', NULL);
INSERT INTO invoices (invoice_id, customer_id, invoice_date, total) VALUES
  (1, 1, '2023-05-01 10:00:00', 3.96),
  (2, 1, '2023-06-14 11:30:00', 1.29),
  (3, 2, '2023-05-21 09:15:00', 2.58),
  (4, 3, '2023-07-02 20:00:00', 4.47),
  (5, 4, '2023-07-19 12:40:00', 0.79),
  (6, 5, '2023-08-05 16:05:00', 2.28),
  (7, 2, '2023-08-30 13:00:00', 1.49);
)sql";

}  // namespace

// Returns a view of a constant literal, so the text lives for the whole program and ends in a NUL;
// execute_batch passes data() straight to sqlite3_exec and relies on that terminator.
std::string_view sample_schema_sql() {
  return kSchemaSql;
}

// Same lifetime and terminator as the schema text; it must run after sample_schema_sql() because
// its INSERTs need the tables to exist.
std::string_view sample_data_sql() {
  return kDataSql;
}

}  // namespace db_client
