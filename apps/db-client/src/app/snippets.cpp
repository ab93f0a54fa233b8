// The Snippets menu in the workspace: its button, clicks and keys on its rows, choosing a
// snippet or saved query (one undoable edit of the editor), and removing a saved query.
#include <algorithm>
#include <charconv>
#include <cstdint>

#include "actions/db_action.h"
#include "app/db_client_app.h"
#include "app/navigation_keys.h"
#include "doc/records.h"

namespace db_client {

using wexo_ui::NamedKey;

void DbClientApp::toggle_snippets_menu() {
  if (!snippets_menu_.is_open()) {
    // The menu belongs to the Query tab: opening it from elsewhere shows that tab first.
    select_tab(WorkspaceTab::Query);
    snippets_menu_.set_saved(read_saved_queries(*document_));
  }
  snippets_menu_.toggle();
}

void DbClientApp::choose_snippet(std::size_t row) {
  if (row >= snippets_menu_.row_count()) {
    return;
  }
  snippets_menu_.close();
  replace_editor_text(snippets_menu_.sql(row));
}

void DbClientApp::remove_saved_query(const ProfileId& id) {
  dispatch_document_action(remove_query_action(id));
  // The menu lists what the document holds now, without waiting for the next frame.
  snippets_menu_.set_saved(read_saved_queries(*document_));
}

bool DbClientApp::press_in_snippets_menu(wexo_ui::Point at) {
  if (layout_.snippets.contains(at)) {
    toggle_snippets_menu();
    return true;
  }
  if (!snippets_menu_.is_open()) {
    return false;
  }
  const std::optional<SnippetsMenu::Hit> hit = snippets_menu_.hit_test(at);
  if (!hit) {
    snippets_menu_.close();
    return false;
  }
  if (hit->remove) {
    remove_saved_query(snippets_menu_.saved_at(hit->row)->id);
  } else {
    choose_snippet(hit->row);
  }
  return true;
}

bool DbClientApp::handle_snippets_key(const wexo_ui::KeyPress& press) {
  if (!snippets_menu_.is_open() || press.modifiers.control || press.modifiers.alt) {
    return false;
  }
  const auto page = static_cast<double>(std::max<std::size_t>(snippets_menu_.visible_rows(), 1));
  const auto all = static_cast<double>(snippets_menu_.row_count());
  if (const std::optional<double> rows = navigation_distance(press, 1, page, all, all)) {
    snippets_menu_.move_highlight(static_cast<std::int64_t>(*rows));
    return true;
  }
  const std::optional<std::size_t> row = snippets_menu_.highlighted();
  if (!row) {
    return false;
  }
  if (press.key.name == NamedKey::Enter) {
    choose_snippet(*row);
    return true;
  }
  if (press.key.name == NamedKey::Delete) {
    if (const SavedQuery* saved = snippets_menu_.saved_at(*row)) {
      remove_saved_query(saved->id);
    }
    return true;
  }
  return false;
}

bool DbClientApp::perform_snippets_action(std::string_view id) {
  if (id == "db.query.snippets") {
    toggle_snippets_menu();
    return true;
  }
  if (id == "db.query.save") {
    request_save_query();
    return true;
  }
  if (id.starts_with(kSnippetActionPrefix)) {
    const std::string_view number = id.substr(kSnippetActionPrefix.size());
    std::size_t row = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), row);
    if (error != std::errc{} || end != number.data() + number.size()) {
      return false;
    }
    // The row the user saw: the list as the document holds it now.
    snippets_menu_.set_saved(read_saved_queries(*document_));
    if (row >= snippets_menu_.row_count()) {
      return false;
    }
    choose_snippet(row);
    return true;
  }
  if (id.starts_with(kRemoveSavedQueryPrefix)) {
    const std::optional<ProfileId> saved = ProfileId::parse(id.substr(kRemoveSavedQueryPrefix.size()));
    if (!saved) {
      return false;
    }
    remove_saved_query(*saved);
    return true;
  }
  return false;
}

}  // namespace db_client
