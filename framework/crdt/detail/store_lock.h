// The files of one writer in a workspace folder: their modes, its lock, and whether a path
// still names the file a writer holds open.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "framework/crdt/types.h"

namespace crdt::detail {

// Creates `folder` when missing, readable by its owner only; an existing folder keeps its mode.
std::expected<void, std::string> create_private_folder(const std::filesystem::path& folder);
// The mode of files created in `folder`: the owner's only, plus the group's when the folder
// already grants its group access; never others'.
mode_t file_mode(const std::filesystem::path& folder);

// Where `actor`'s lock in `folder` is: `<actor>.lock`.
std::filesystem::path lock_path(const std::filesystem::path& folder, const ActorId& actor);

// The lock of one actor in a folder (held with flock).
struct Lock {
  int descriptor = -1;
  bool created = false;  // this process created the lock file
};

// Takes `actor`'s lock in `folder` for the installation `installation_id`. flock excludes
// processes of one machine only, and a sync tool carries other machines' lock files here: a
// lock file naming another installation (or, from earlier versions, a machine) is never taken.
// A descriptor of -1 when someone else holds it (errno EWOULDBLOCK) or it cannot be created.
Lock try_lock(const std::filesystem::path& folder, const ActorId& actor,
              const std::string& installation_id);
// Releases a lock; one this process created and never wrote under is removed, so a client
// that could not start leaves nothing behind.
void release(const std::filesystem::path& folder, const ActorId& actor, Lock& lock,
             bool remove_created);

// True while a process holds `actor`'s lock in `folder`, i.e. writes its log right now.
bool writer_running(const std::filesystem::path& folder, const ActorId& actor);

// Identity of a file as last written or seen: a change of any part means someone wrote it.
struct FileMark {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const FileMark&, const FileMark&) = default;
};
FileMark mark_from(const struct stat& status);
std::optional<FileMark> mark_of(const std::filesystem::path& path);
std::optional<FileMark> mark_of(int descriptor);

// True when `path` names the file open as `descriptor`.
bool names_open_file(const std::filesystem::path& path, int descriptor);

}  // namespace crdt::detail
