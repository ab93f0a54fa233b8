// Entry point of Database Client: hands the start-up record to the framework's launcher,
// which owns the window and the event loop from here on.
#include "app/startup.h"

int main(int argc, char** argv) {
  std::optional<std::string> join = db_client::take_join_argument(argc, argv);
  wexo_ui::launch::run_or_exit(db_client::make_startup_record(std::move(join)), argc, argv);
}
