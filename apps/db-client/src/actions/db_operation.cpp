/*
 * Gives an operation its name by visiting the held alternative and reading that type's
 * kVariantName constant.
 */
#include "actions/db_operation.h"

#include <type_traits>

namespace db_client {

std::string_view variant_name(const DbClientOperation& operation) {
  return std::visit(
      [](const auto& alternative) {
        return std::remove_cvref_t<decltype(alternative)>::kVariantName;
      },
      operation);
}

}  // namespace db_client
