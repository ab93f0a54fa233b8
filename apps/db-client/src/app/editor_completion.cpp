// The SQL editor's completion: the names of the active connection's catalog, already in
// memory, offered for the word at the caret (never a query to the server while typing).
#include <string>

#include "app/db_client_app.h"
#include "completion/sql_completion.h"

namespace db_client {

namespace {

// What the list shows beside a name: its kind, and a column's type.
std::string entry_detail(const CompletionItem& item) {
  std::string detail(completion_kind_text(item.kind));
  if (item.kind == CompletionKind::Column && !item.type_name.empty()) {
    detail += " \xC2\xB7 " + item.type_name;
  }
  return detail;
}

}  // namespace

wexo_ui::CompletionProposal DbClientApp::completion_proposal(std::string_view sql,
                                                             std::size_t caret) const {
  const ConnectionProfile* profile = session_.active();
  const Engine engine = profile != nullptr ? profile->engine : Engine::Sqlite;
  const CompletionList list = complete_sql(session_.catalog, engine, sql, caret);
  wexo_ui::CompletionProposal proposal{list.replace_from, {}};
  proposal.entries.reserve(list.items.size());
  for (const CompletionItem& item : list.items) {
    proposal.entries.push_back({item.name, entry_detail(item), item.insert});
  }
  return proposal;
}

}  // namespace db_client
