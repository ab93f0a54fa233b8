// The shared SQL editor text: root "editor" (a map) -> "sql" (a text object).
// The editor text is the one part of the document the workspace writes directly; it is
// written as minimal splices so concurrent typing by collaborators merges cleanly.
#pragma once

#include <string>
#include <string_view>

#include "framework/crdt/document.h"

namespace db_client {

inline constexpr std::string_view kEditorKey = "editor";
inline constexpr std::string_view kEditorSqlKey = "sql";

// The id of root "editor" -> "sql", replacing whatever non-map / non-text value stands in
// the way. The creations cannot fail on a healthy document; if one does, the process ends
// with "put_object editor on root never fails" / "put_object sql text never fails".
crdt::ObjectId ensure_editor_text(crdt::Document& document);

// The whole editor text; empty when the map or the text is missing or a lookup fails.
// Never creates anything.
std::string read_editor_text(const crdt::Document& document);

// Whether the editor text ever held a character, counting what was deleted since: a text
// someone emptied on purpose answers true, one never typed into false. Never creates anything.
bool editor_text_ever_held(const crdt::Document& document);

// Makes the editor text equal to `new_text` with the smallest splices; the outcome of the
// splice is not examined.
void write_editor_text(crdt::Document& document, std::string_view new_text);

}  // namespace db_client
