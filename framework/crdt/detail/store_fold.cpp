#include "framework/crdt/detail/store_fold.h"

#include <unistd.h>

#include "framework/crdt/detail/store_log.h"
#include "framework/crdt/detail/store_reader.h"

namespace crdt::detail {

std::expected<FoldFiles, std::string> write_fold_files(const std::filesystem::path& folder,
                                                       const ActorId& actor,
                                                       std::uint64_t generation,
                                                       const std::vector<std::uint8_t>& saved,
                                                       mode_t mode) {
  const auto snapshot_path = folder / file_name(actor, generation, ".snapshot");
  auto written = replace_file(snapshot_path, saved, mode);
  if (!written) {
    return std::unexpected(written.error());
  }
  FoldFiles files;
  files.snapshot = mark_of(*written);
  ::close(*written);
  sync_folder(folder);
  files.header = log_header(generation);
  auto log = replace_file(folder / file_name(actor, generation, ".log"), files.header, mode);
  if (!log) {
    ::unlink(snapshot_path.c_str());
    return std::unexpected(log.error());
  }
  sync_folder(folder);
  files.log = *log;
  return files;
}

}  // namespace crdt::detail
