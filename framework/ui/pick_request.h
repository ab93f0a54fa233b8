// The desktop's file picker, asked without blocking: build a request, send it, and poll the
// returned handle from the frame loop until the answer is there.
//
//   PickHandle pick = PickRequest::save("query-results.csv")
//                         .title("Export query results").accept_label("Export CSV")
//                         .filter(FileFilter::make("CSV", {"*.csv"}))
//                         .thread_name("db-client-export-csv").send();
//   ... each frame: if (auto answer = pick.poll()) { ... }
//
// Qt's dialogs live on the GUI thread, so the picker opens there as a window of its own that
// does not block the event loop; the thread name labels the request for diagnostics.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace wexo_ui {

struct FileFilter {
  std::string label;               // e.g. "CSV (comma-separated values)"
  std::vector<std::string> globs;  // e.g. "*.csv"

  static FileFilter make(std::string label, std::vector<std::string> globs) {
    return {std::move(label), std::move(globs)};
  }
};

struct PickChosen {
  std::filesystem::path path;
};
struct PickCancelled {};
struct PickFailed {
  std::string message;
};
// The picker went away without answering.
struct PickClosed {};
using PickAnswer = std::variant<PickChosen, PickCancelled, PickFailed, PickClosed>;

// The pending answer of one sent request. Dropping it closes the picker.
class PickHandle {
 public:
  struct Shared;
  explicit PickHandle(std::shared_ptr<Shared> shared);
  PickHandle(PickHandle&&) noexcept;
  PickHandle& operator=(PickHandle&&) noexcept;
  ~PickHandle();

  // The answer once the user has answered; none while the picker is open. Answers once.
  std::optional<PickAnswer> poll();

 private:
  std::shared_ptr<Shared> shared_;
};

class PickRequest {
 public:
  // A request for a path to save to, suggesting `file_name`.
  static PickRequest save(std::string file_name);
  // A request for a file to open, existing or new, starting at `file_name` (may be empty).
  static PickRequest open(std::string file_name);
  PickRequest title(std::string text) &&;
  PickRequest accept_label(std::string text) &&;
  PickRequest filter(FileFilter filter) &&;
  PickRequest thread_name(std::string name) &&;

  // Opens the picker. Needs a running QApplication; without one the answer is PickFailed.
  PickHandle send() &&;

 private:
  std::string file_name_;
  std::string title_;
  std::string accept_label_;
  std::vector<FileFilter> filters_;
  std::string thread_name_;
  bool save_ = true;
};

}  // namespace wexo_ui
