// Incremental reading of the other actors' files in a workspace folder.
//
// Each other actor's log is followed from the offset last read, through a descriptor kept
// open on the file. A log that is replaced (a new inode at its path) is either the same log
// grown (same generation in its header: reading goes on at the offset) or a new one (the
// writer folded its log into its snapshot): then the old file, still open here, is read to
// its end before the new one is read from its first record, so no record of the old file is
// lost. A snapshot is read again whenever its identity (inode, size, modification time)
// changes; it gives the changes the document lacks. Logs are looked at before snapshots, so
// a snapshot read after a new log was opened holds at least everything folded before that
// log was created. Duplicates are harmless: the document ignores changes it knows.
//
// A damaged record is passed over (reading resumes at the next valid record) and reported. A
// log that goes back (shorter than what was read of it: an older copy restored, or copied in
// place) is reported and read again from its first record; whatever was read of it before
// stays in the document, and the caller folds it into its own files, since the log no longer
// holds it. Only regular files are read; a file named like a log that does not start like one
// is ignored without being read further.
//
// A torn last record is not read; it is read on a later call, once complete. One call reads
// about `byte_budget` bytes of log records at most (a record larger than that whole), so a
// long backlog is merged in slices; the rest waits for the next call.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "framework/crdt/detail/store_lock.h"
#include "framework/crdt/detail/store_log.h"
#include "framework/crdt/document.h"
#include "framework/crdt/store.h"

namespace crdt::detail {

class RemoteFiles {
 public:
  RemoteFiles(std::filesystem::path folder, ActorId own);
  RemoteFiles(RemoteFiles&& other) noexcept;
  RemoteFiles& operator=(RemoteFiles&& other) noexcept;
  RemoteFiles(const RemoteFiles&) = delete;
  RemoteFiles& operator=(const RemoteFiles&) = delete;
  // Closes the descriptors it keeps.
  ~RemoteFiles();

  struct Reading {
    std::vector<ChangeBytes> changes;
    // Where a log stopped being readable for now (a torn tail: damage only when its writer
    // is gone).
    std::vector<StoreDamage> stops;
    // What was found wrong: damaged records passed over, logs that went back, snapshots that
    // do not load, files ignored. Each is reported once.
    std::vector<StoreDamage> problems;
    // Changes read before are no longer in the file they came from: the reader's own files
    // should hold them.
    bool fold_wanted = false;
    // The budget ended the reading before every log was read to its end.
    bool more_waiting = false;
  };

  // What is new in the other actors' logs and snapshots since the last call, within the
  // budget. Snapshots give what `document` lacks. Fails only when the folder cannot be listed.
  std::expected<Reading, std::string> read_new(Document& document, std::uint64_t byte_budget);
  // The actor whose files are not read (this process's own) changed.
  void set_own(const ActorId& own) { own_ = own; }

 private:
  struct LogCursor {
    int descriptor = -1;
    dev_t device = 0;
    ino_t inode = 0;
    LogHeader header;
    std::uint64_t offset = 0;  // the first byte not read yet
    bool ignored = false;      // not a log: passed over until another file takes its name
    std::vector<std::uint64_t> generations;  // of this actor's logs read before this one
  };

  void follow_log(const std::filesystem::path& path, LogCursor& cursor, Reading& reading,
                  std::uint64_t& budget);
  // Reads records from the cursor's offset, at most `budget` bytes of them (all without one),
  // and takes what it read off the budget.
  void read_records(const std::filesystem::path& path, LogCursor& cursor, Reading& reading,
                    std::uint64_t* budget);
  void read_snapshot(const std::filesystem::path& path, Document& document, Reading& reading);
  // Forgets the open log; the next look opens it afresh and reads it from its first record.
  void went_back(const std::filesystem::path& path, LogCursor& cursor, std::uint64_t size,
                 Reading& reading);
  void close_all();

  std::filesystem::path folder_;
  ActorId own_;
  std::map<ActorId, LogCursor> logs_;
  std::map<ActorId, FileMark> snapshots_;
};

// The actor a workspace file is named after, and the file's suffix (".log", ".snapshot").
struct FileName {
  ActorId actor;
  std::string suffix;
};
std::optional<FileName> parse_file_name(const std::string& name);

}  // namespace crdt::detail
