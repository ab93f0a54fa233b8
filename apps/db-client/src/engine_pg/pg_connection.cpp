#include "engine_pg/pg_connection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "engine_pg/detail/pg_cells.h"
#include "engine_pg/detail/pg_connect.h"
#include "engine_pg/detail/pg_handles.h"
#include "engine_pg/pg_settings.h"
#include "model/statement_analysis.h"

namespace db_client {
namespace {

using pg_detail::result_error;
using pg_detail::ResultHandle;
using pg_detail::StatementSource;

constexpr char kUnnamedStatement[] = "";
constexpr int kBinaryResults = 1;
constexpr int kTextResults = 0;

// Sends the cancel request from the calling thread and waits for the server to take it.
void cancel_now(PGconn* connection) {
  PGcancel* cancel = PQgetCancel(connection);
  if (cancel == nullptr) {
    return;
  }
  char error_text[256];
  (void)PQcancel(cancel, error_text, sizeof error_text);
  PQfreeCancel(cancel);
}

// Ends a COPY that a statement started: the engine has no data to send or show.
void abandon_copy(PGconn* connection, ExecStatusType status) {
  if (status == PGRES_COPY_IN) {
    (void)PQputCopyEnd(connection, "COPY from the client is not supported");
  } else if (status == PGRES_COPY_OUT) {
    char* buffer = nullptr;
    while (PQgetCopyData(connection, &buffer, 0) > 0) {
      PQfreemem(buffer);
    }
  }
}

// Reads and drops every remaining result of the statement in flight, so the connection
// accepts the next one.
void drain(PGconn* connection) {
  while (ResultHandle result{PQgetResult(connection)}) {
    abandon_copy(connection, PQresultStatus(result.get()));
  }
}

std::uint64_t affected_count(PGresult* result) {
  const std::string_view digits = PQcmdTuples(result);
  std::uint64_t count = 0;
  (void)std::from_chars(digits.data(), digits.data() + digits.size(), count);
  return count;
}

// How the rows of a statement arrive. libpq asks for one format for all columns of an
// execution: binary when the engine decodes every column's type, text otherwise, since some
// types have no binary form at all (aclitem) and the server's text is what the others show.
enum class RowFormat : std::uint8_t { Binary, Text };

struct RowDecoding {
  RowFormat format;
  PgDateStyle date_style;  // how the session writes dates and times, for RowFormat::Text
};

// One row of a single-row (or, should libpq refuse that mode, a whole-set) result.
struct RawRow {
  const PGresult* result;
  int row_index;
};

// The rows of the statement in flight, in order, one result at a time.
class RowStream {
 public:
  RowStream(PGconn* connection, const StatementSource& source)
      : connection_(connection), source_(source) {}

  // True once the server has sent its final result for the statement.
  bool complete() const { return complete_; }

  std::expected<std::optional<RawRow>, std::string> next() {
    for (;;) {
      if (current_ && next_row_ < PQntuples(current_.get())) {
        return RawRow{current_.get(), next_row_++};
      }
      if (complete_) {
        return std::nullopt;
      }
      current_.reset(PQgetResult(connection_));
      next_row_ = 0;
      if (!current_) {
        complete_ = true;
        return std::nullopt;
      }
      switch (PQresultStatus(current_.get())) {
        case PGRES_SINGLE_TUPLE:
          break;
        case PGRES_TUPLES_OK:
          complete_ = true;
          break;
        default: {
          std::string message = result_error(connection_, current_.get(), &source_);
          complete_ = true;
          return std::unexpected(std::move(message));
        }
      }
    }
  }

 private:
  PGconn* connection_;
  const StatementSource& source_;
  ResultHandle current_;
  int next_row_ = 0;
  bool complete_ = false;
};

std::expected<ResultRow, std::string> convert_row(const RawRow& raw,
                                                  const std::vector<PgType>& types,
                                                  const RowDecoding& decoding) {
  const int column_count = static_cast<int>(types.size());
  if (PQnfields(raw.result) < column_count) {
    return std::unexpected("PostgreSQL returned a row with a missing column");
  }
  ResultRow row;
  row.reserve(types.size());
  for (int column = 0; column < column_count; ++column) {
    if (PQgetisnull(raw.result, raw.row_index, column)) {
      row.emplace_back(NullCell{});
      continue;
    }
    const char* data = PQgetvalue(raw.result, raw.row_index, column);
    const auto length = static_cast<std::size_t>(PQgetlength(raw.result, raw.row_index, column));
    const PgType& type = types[static_cast<std::size_t>(column)];
    auto cell =
        decoding.format == RowFormat::Binary
            ? pg_detail::pg_cell(type, {reinterpret_cast<const std::uint8_t*>(data), length})
            : pg_detail::pg_text_cell(type, {data, length}, decoding.date_style);
    if (!cell) {
      return std::unexpected(std::move(cell.error()));
    }
    row.push_back(std::move(*cell));
  }
  return row;
}

// Runs the prepared statement, which has no result columns, for its affected-row count. A
// text of nothing but comments and semicolons is the empty statement: the empty result.
std::expected<QueryResult, std::string> execute_for_effect(PGconn* connection,
                                                           const StatementSource& source,
                                                           const ElapsedTimer& timer) {
  ResultHandle executed(
      PQexecPrepared(connection, kUnnamedStatement, 0, nullptr, nullptr, nullptr, kBinaryResults));
  const ExecStatusType status = PQresultStatus(executed.get());
  if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT) {
    abandon_copy(connection, status);
    drain(connection);
    return std::unexpected("COPY to or from the client is not supported");
  }
  if (status == PGRES_EMPTY_QUERY) {
    return empty_result();
  }
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return std::unexpected(result_error(connection, executed.get(), &source));
  }
  QueryResult result;
  result.affected_rows = affected_count(executed.get());
  result.elapsed_ms = timer.elapsed_ms();
  return result;
}

// Runs the prepared statement and reads its rows (in `decoding.format`, one at a time) into
// `result`, whose columns are set, under the result budget. When the budget stops reading before
// the server is done, the statement is cancelled first if `cancel_when_cut`, then drained.
std::expected<QueryResult, std::string> read_rows(PGconn* connection, QueryResult result,
                                                  const std::vector<PgType>& types,
                                                  const RowDecoding& decoding, bool cancel_when_cut,
                                                  const StatementSource& source,
                                                  const ElapsedTimer& timer) {
  const int result_format = decoding.format == RowFormat::Binary ? kBinaryResults : kTextResults;
  if (!PQsendQueryPrepared(connection, kUnnamedStatement, 0, nullptr, nullptr, nullptr,
                           result_format)) {
    return std::unexpected(pg_detail::one_line(PQerrorMessage(connection)));
  }
  (void)PQsetSingleRowMode(connection);  // when refused, RowStream reads the whole set

  RowStream rows(connection, source);
  const auto collected = collect_rows(
      result, [&] { return rows.next(); },
      [&](const RawRow& raw) { return convert_row(raw, types, decoding); });
  if (!rows.complete() && cancel_when_cut) {
    cancel_now(connection);
  }
  drain(connection);
  if (!collected) {
    return std::unexpected(collected.error());
  }
  result.returned_rows = true;
  result.elapsed_ms = timer.elapsed_ms();
  return result;
}

// A statement that failed to prepare: the server's text, told as a refusal of several
// statements only when that is what the server refused.
std::string prepare_error(PGconn* connection, const PGresult* prepared,
                          const StatementSource& source) {
  constexpr std::string_view kSinglePrefix = "Only one SQL statement at a time is supported: ";
  std::string message = result_error(connection, prepared, &source);
  const char* primary = PQresultErrorField(prepared, PG_DIAG_MESSAGE_PRIMARY);
  if (primary != nullptr &&
      std::string_view(primary) == "cannot insert multiple commands into a prepared statement") {
    return std::string(kSinglePrefix) + message;
  }
  return message;
}

// A failure of a connection that is lost, worded for a person with the server's address.
std::string lost_connection_text(PGconn* connection, const std::string& failure) {
  const char* port = PQport(connection);
  return pg_detail::connection_failure_text(
      failure, PQhost(connection),
      static_cast<std::uint16_t>(port == nullptr ? 0 : std::atoi(port)));
}

// Numbers written as the server spells them: int2, int4, int8, oid, float4, float8, numeric.
FieldKind text_field_kind(Oid type) {
  switch (type) {
    case 20:
    case 21:
    case 23:
    case 26:
    case 700:
    case 701:
    case 1700:
      return FieldKind::Number;
    default:
      return FieldKind::Text;
  }
}

std::string oid_array_literal(const std::vector<std::uint32_t>& oids) {
  std::string literal = "{";
  for (std::uint32_t oid : oids) {
    literal += (literal.size() > 1 ? "," : "") + std::to_string(oid);
  }
  return literal + "}";
}

}  // namespace

void PgConnection::Closer::operator()(pg_conn* connection) const {
  PQfinish(connection);
}

PgConnection::PgConnection(pg_conn* connection, std::vector<PgSetting> settings)
    : connection_(connection), settings_(std::move(settings)) {}
PgConnection::PgConnection(PgConnection&&) noexcept = default;
PgConnection& PgConnection::operator=(PgConnection&&) noexcept = default;
PgConnection::~PgConnection() = default;

std::expected<PgConnection, std::string> PgConnection::open(const ConnectionProfile& profile,
                                                            const StopConnecting& stop) {
  return open(pg_settings(profile), stop);
}

int PgConnection::socket_descriptor() const {
  return PQsocket(connection_.get());
}

bool PgConnection::connection_lost() const {
  return PQstatus(connection_.get()) == CONNECTION_BAD;
}

bool PgConnection::encrypted() const {
  return PQsslInUse(connection_.get()) != 0;
}

std::expected<PgConnection, std::string> PgConnection::open_sibling() const {
  return open(settings_, {});
}

std::expected<PgConnection, std::string> PgConnection::open(std::vector<PgSetting> settings,
                                                            const StopConnecting& stop) {
  auto connection = pg_detail::connect(settings, stop);
  if (!connection) {
    return std::unexpected(std::move(connection.error()));
  }
  // Server notices (NOTICE, WARNING) are not diagnostics of this program: libpq would print
  // them on standard error.
  PQsetNoticeProcessor(
      connection->get(), [](void*, const char*) {}, nullptr);
  return PgConnection(connection->release(), std::move(settings));
}

TransactionState PgConnection::transaction_state() const {
  switch (PQtransactionStatus(connection_.get())) {
    case PQTRANS_INTRANS:
    case PQTRANS_ACTIVE:
      return TransactionState::InTransaction;
    case PQTRANS_INERROR:
      return TransactionState::Failed;
    case PQTRANS_IDLE:
    case PQTRANS_UNKNOWN:
      break;
  }
  return TransactionState::Idle;
}

PgCancelHandle PgConnection::cancel_handle() const {
  return PgCancelHandle(std::shared_ptr<pg_cancel>(PQgetCancel(connection_.get()), PQfreeCancel));
}

void PgCancelHandle::fire() const {
  if (!cancel_) {
    return;
  }
  char error_text[256];
  (void)PQcancel(cancel_.get(), error_text, sizeof error_text);
}

std::expected<std::vector<PgType>, std::string> PgConnection::resolve_types(
    const std::vector<std::uint32_t>& oids) {
  std::vector<std::uint32_t> unknown;
  for (std::uint32_t oid : oids) {
    if (!builtin_pg_type(oid) && !type_cache_.contains(oid)) {
      unknown.push_back(oid);
    }
  }
  if (!unknown.empty()) {
    PGconn* connection = connection_.get();
    const std::string literal = oid_array_literal(unknown);
    const char* parameters[] = {literal.c_str()};
    ResultHandle found(PQexecParams(connection,
                                    "SELECT t.oid, t.typname, coalesce(e.oid, 0), "
                                    "coalesce(e.typname, ''), coalesce(e.typdelim, ',') "
                                    "FROM pg_catalog.pg_type t "
                                    "LEFT JOIN pg_catalog.pg_type e ON e.typarray = t.oid "
                                    "WHERE t.oid = ANY ($1::pg_catalog.oid[])",
                                    1, nullptr, parameters, nullptr, nullptr, kTextResults));
    if (PQresultStatus(found.get()) != PGRES_TUPLES_OK) {
      return std::unexpected(result_error(connection, found.get()));
    }
    for (int row = 0; row < PQntuples(found.get()); ++row) {
      PgType type;
      std::from_chars(PQgetvalue(found.get(), row, 0),
                      PQgetvalue(found.get(), row, 0) + PQgetlength(found.get(), row, 0), type.oid);
      type.name = PQgetvalue(found.get(), row, 1);
      std::from_chars(PQgetvalue(found.get(), row, 2),
                      PQgetvalue(found.get(), row, 2) + PQgetlength(found.get(), row, 2),
                      type.element_oid);
      type.element_name = PQgetvalue(found.get(), row, 3);
      type.element_delimiter = *PQgetvalue(found.get(), row, 4);
      type_cache_.emplace(type.oid, std::move(type));
    }
  }
  std::vector<PgType> types;
  types.reserve(oids.size());
  for (std::uint32_t oid : oids) {
    if (auto builtin = builtin_pg_type(oid)) {
      types.push_back(std::move(*builtin));
    } else if (auto cached = type_cache_.find(oid); cached != type_cache_.end()) {
      types.push_back(cached->second);
    } else {
      // A type dropped since the statement was prepared: shown by its number.
      types.push_back(PgType{oid, std::to_string(oid), 0, {}, ','});
    }
  }
  return types;
}

std::expected<QueryResult, std::string> PgConnection::run(std::string_view sql) {
  auto outcome = run_statement(sql);
  if (!outcome && connection_lost()) {
    return std::unexpected(lost_connection_text(connection_.get(), outcome.error()));
  }
  return outcome;
}

std::expected<void, std::string> PgConnection::stream_rows(std::string_view sql, RowSink& sink) {
  const std::string_view statement = trim_statement(sql);
  const StatementSource source{sql, static_cast<std::size_t>(statement.data() - sql.data())};
  PGconn* connection = connection_.get();
  const std::string text(statement);
  if (text.find('\0') != std::string::npos) {
    return std::unexpected(std::string("The text contains a NUL character"));
  }
  // The extended protocol takes exactly one statement, as run() does.
  if (!PQsendQueryParams(connection, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                         kTextResults)) {
    return std::unexpected(pg_detail::one_line(PQerrorMessage(connection)));
  }
  (void)PQsetSingleRowMode(connection);  // when refused, the rows come as one set

  std::vector<FieldKind> kinds;
  std::vector<StreamedField> fields;
  bool begun = false;
  const auto begin = [&](const PGresult* result) {
    begun = true;
    std::vector<std::string> columns;
    for (int column = 0; column < PQnfields(result); ++column) {
      columns.emplace_back(PQfname(result, column));
      kinds.push_back(text_field_kind(PQftype(result, column)));
    }
    fields.resize(kinds.size());
    return sink.begin(columns);
  };
  std::expected<void, std::string> outcome;
  bool stopped = false;
  while (!stopped) {
    ResultHandle result(PQgetResult(connection));
    if (!result) {
      break;
    }
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
      outcome = std::unexpected(status == PGRES_COMMAND_OK
                                    ? std::string(kNoRowsToStream)
                                    : result_error(connection, result.get(), &source));
      break;
    }
    if (!begun && !begin(result.get())) {
      stopped = true;
      break;
    }
    for (int row = 0; row < PQntuples(result.get()) && !stopped; ++row) {
      for (std::size_t column = 0; column < fields.size(); ++column) {
        const int index = static_cast<int>(column);
        fields[column] =
            PQgetisnull(result.get(), row, index)
                ? StreamedField{}
                : StreamedField{kinds[column],
                                {PQgetvalue(result.get(), row, index),
                                 static_cast<std::size_t>(PQgetlength(result.get(), row, index))}};
      }
      stopped = !sink.row(fields);
    }
  }
  if (stopped) {
    cancel_now(connection);
  }
  drain(connection);
  if (!outcome && connection_lost()) {
    return std::unexpected(lost_connection_text(connection, outcome.error()));
  }
  return outcome;
}

std::expected<QueryResult, std::string> PgConnection::run_statement(std::string_view sql) {
  const std::string_view statement = trim_statement(sql);
  if (statement.empty()) {
    return empty_result();
  }
  if (statement.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("The text contains a NUL character"));
  }
  const StatementSource source{sql, static_cast<std::size_t>(statement.data() - sql.data())};
  PGconn* connection = connection_.get();
  // Cancelling a statement that the budget cut short is safe only when it cannot have changed
  // anything the user wants kept: a read-only statement in its own implicit transaction.
  // Anything else (data-changing statements with RETURNING, an open transaction block, which
  // a cancel would abort) is drained instead.
  const bool cancel_when_cut =
      PQtransactionStatus(connection) == PQTRANS_IDLE && !requires_confirmation(statement);

  ElapsedTimer timer;
  const std::string text(statement);
  ResultHandle prepared(PQprepare(connection, kUnnamedStatement, text.c_str(), 0, nullptr));
  if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
    return std::unexpected(prepare_error(connection, prepared.get(), source));
  }
  ResultHandle description(PQdescribePrepared(connection, kUnnamedStatement));
  if (PQresultStatus(description.get()) != PGRES_COMMAND_OK) {
    return std::unexpected(result_error(connection, description.get(), &source));
  }

  const int column_count = PQnfields(description.get());
  if (column_count == 0) {
    return execute_for_effect(connection, source, timer);
  }

  QueryResult result;
  std::vector<std::uint32_t> oids;
  for (int column = 0; column < column_count; ++column) {
    result.columns.emplace_back(PQfname(description.get(), column));
    oids.push_back(PQftype(description.get(), column));
  }
  const bool knew_types = std::ranges::all_of(oids, [&](std::uint32_t oid) {
    return builtin_pg_type(oid).has_value() || type_cache_.contains(oid);
  });
  const auto types = resolve_types(oids);
  if (!types) {
    return std::unexpected(types.error());
  }
  // Looking types up used the unnamed statement slot: prepare the statement again.
  if (!knew_types) {
    prepared.reset(PQprepare(connection, kUnnamedStatement, text.c_str(), 0, nullptr));
    if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
      return std::unexpected(prepare_error(connection, prepared.get(), source));
    }
  }
  const RowDecoding decoding{std::ranges::all_of(*types, pg_detail::has_binary_decoder)
                                 ? RowFormat::Binary
                                 : RowFormat::Text,
                             pg_date_style(PQparameterStatus(connection, "DateStyle"))};
  return read_rows(connection, std::move(result), *types, decoding, cancel_when_cut, source, timer);
}

}  // namespace db_client
