/*
 * Guards a workspace folder's files: it creates private folders, picks file modes from the
 * folder's group bits, and takes per-actor lock files. A lock is an exclusive flock on a regular
 * file that holds the installation id of its owner. It also records file identities (device,
 * inode, size and modification time) so that files can be recognised again later. try_lock and
 * release go together: release closes the descriptor and deletes the file only if try_lock created
 * it.
 */
#include "framework/crdt/detail/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/crdt/detail/store_log.h"

namespace crdt::detail {

// Only the last folder level is created with mode 0700; its parents get default permissions.
// EEXIST from a concurrent create counts as success.
std::expected<void, std::string> create_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) {
    return {};
  }
  if (folder.has_parent_path()) {
    std::filesystem::create_directories(folder.parent_path(), error);
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(errno_text("cannot create " + folder.string()));
  }
  return {};
}

// The mode is 0660 only when the group has read, write and search on the folder; it is 0600
// otherwise, including when stat fails.
mode_t file_mode(const std::filesystem::path& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) == 0 && (status.st_mode & S_IRWXG) == S_IRWXG) {
    return 0660;
  }
  return 0600;
}

std::filesystem::path lock_path(const std::filesystem::path& folder, const ActorId& actor) {
  return folder / (actor.to_hex() + ".lock");
}

Lock try_lock(const std::filesystem::path& folder, const ActorId& actor,
              const std::string& installation_id) {
  const auto path = lock_path(folder, actor);
  Lock lock;
  // O_EXCL shows whether this call created the file, which release relies on to delete only files
  // it made.
  lock.descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, file_mode(folder));
  lock.created = lock.descriptor >= 0;
  if (!lock.created && errno == EEXIST) {
    // A path that is not a regular file, such as a FIFO, is rejected by the S_ISREG check below.
    lock.descriptor = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  if (lock.descriptor < 0) {
    return {};
  }
  struct stat status {};
  if (::fstat(lock.descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
      ::flock(lock.descriptor, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock.descriptor);
    // Every refusal after the open reports EWOULDBLOCK, so the caller treats it as a busy lock.
    errno = EWOULDBLOCK;
    return {};
  }
  // The owner is empty for a file just created, or when the read fails; any other content must
  // equal the installation id exactly.
  auto recorded = read_from(lock.descriptor, 0, 256);
  const std::string owner = recorded ? std::string(recorded->begin(), recorded->end()) : "";
  if (!owner.empty() && owner != installation_id) {
    ::close(lock.descriptor);
    errno = EWOULDBLOCK;
    return {};
  }
  // An unowned file is claimed by truncating it and writing our id; if that fails, the lock is
  // released, and the file is removed if this call created it.
  if (owner.empty() && (::ftruncate(lock.descriptor, 0) != 0 ||
                        !write_all(lock.descriptor, std::span(reinterpret_cast<const std::uint8_t*>(
                                                                  installation_id.data()),
                                                              installation_id.size())))) {
    release(folder, actor, lock, true);
    return {};
  }
  return lock;
}

void release(const std::filesystem::path& folder, const ActorId& actor, Lock& lock,
             bool remove_created) {
  if (lock.descriptor < 0) {
    return;
  }
  if (remove_created && lock.created) {
    // Removed while still held, so no other process takes the file in between.
    ::unlink((lock_path(folder, actor)).c_str());
  }
  ::close(lock.descriptor);
  // Resetting the Lock makes a second release a no-op.
  lock = {};
}

// A shared non-blocking flock fails with EWOULDBLOCK only while another open file holds the
// exclusive lock; a missing lock file means no writer.
bool writer_running(const std::filesystem::path& folder, const ActorId& actor) {
  const auto path = lock_path(folder, actor);
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    return false;
  }
  const bool held = ::flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(descriptor);
  return held;
}

// The modification time becomes nanoseconds: 2 s and 5 ns give 2000000005.
FileMark mark_from(const struct stat& status) {
  return {
      status.st_dev, status.st_ino, status.st_size,
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

std::optional<FileMark> mark_of(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? std::optional(mark_from(status)) : std::nullopt;
}

std::optional<FileMark> mark_of(int descriptor) {
  struct stat status {};
  return ::fstat(descriptor, &status) == 0 ? std::optional(mark_from(status)) : std::nullopt;
}

// False once the path is renamed over or unlinked, because it then names another inode or none at
// all.
bool names_open_file(const std::filesystem::path& path, int descriptor) {
  struct stat at_path {};
  struct stat open_file {};
  return ::stat(path.c_str(), &at_path) == 0 && ::fstat(descriptor, &open_file) == 0 &&
         at_path.st_dev == open_file.st_dev && at_path.st_ino == open_file.st_ino;
}

}  // namespace crdt::detail
