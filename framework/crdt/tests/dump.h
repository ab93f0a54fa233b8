// Every value a document holds, conflicts included, as one text: two documents hold the same
// values exactly when their dumps are equal.
#pragma once

#include <string>

#include "framework/crdt/document.h"

namespace crdt {

std::string dump(const Document& document, const ObjectId& id = Document::root(),
                 ObjectKind kind = ObjectKind::Map);

}  // namespace crdt
