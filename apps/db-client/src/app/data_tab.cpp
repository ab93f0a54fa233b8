// The Data tab's table: the order its pages are read in on the server.
#include "app/db_client_app.h"

namespace db_client {

void DbClientApp::order_data_tab_by(std::size_t column) {
  if (!session_.table_page || column >= session_.table_page->columns.size()) {
    return;
  }
  // A local sort of the page would reorder it by the client's comparison, not the server's.
  data_grid_.sort.reset();
  session_.order_table_by(session_.table_page->columns[column]);
}

}  // namespace db_client
