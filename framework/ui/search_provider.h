// A source of command-search results. Widgets hand providers to the framework's command
// palette, which queries each of them with what the user typed and pages through the
// answers. Providers may be queried from any thread; each guards its own data.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "framework/ui/search_catalog.h"

namespace wexo_ui {

class SearchProvider {
 public:
  virtual ~SearchProvider() = default;

  // Shown as the source of the provider's results, e.g. "Database".
  virtual std::string_view name() const = 0;
  virtual SearchStats stats() const = 0;
  // False once the provider's index was replaced after `cursor` was handed out; the
  // palette then asks again from the first page.
  virtual bool cursor_is_current(const SearchCursor& cursor) const = 0;
  // A page of results; arguments as SearchCatalog::query_page.
  virtual SearchPage query_page(std::string_view query, const std::optional<SearchCursor>& after,
                                std::size_t page_size) const = 0;
};

}  // namespace wexo_ui
