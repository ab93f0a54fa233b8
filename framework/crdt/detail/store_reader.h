// Incremental reading of the other actors' files in a workspace folder.
//
// Every log file is followed from the offset last read, through a descriptor kept open on the
// file. A writer never rewrites a file under its name: folding writes a snapshot and a log of
// the next generation, then removes those of the generation before. A log that disappears is
// read to its end through the descriptor, so no record of it is lost. A log replaced at its
// path by a file of the same generation (a sync tool's copy) is read on from the offset. The
// newest snapshot of each actor is read whenever its identity (inode, size, modification
// time) changes; it gives the changes the document lacks. Logs are looked at before
// snapshots, so a snapshot read after a new log was opened holds at least everything folded
// before that log was created. Duplicates are harmless: the document ignores changes it knows.
//
// Older copies (what backups, two-way sync tools and conflict handling bring back) are told by
// their generation: a file of an actor appearing with a generation below one read of that
// actor is one, and so is a log shorter than what was read of it. A log of the same
// generation whose bytes already read differ (a copy from elsewhere renamed over it, or
// written over it in place) is a replaced log: told by the checksum of everything read of it
// when another file takes its name, and by the last bytes read whenever it changes; it is
// reported and read again from its first record. Each is reported; whatever
// was read before stays in the document, and the caller folds it into its own files, since
// the folder may no longer hold it elsewhere. So does a log removed with nothing newer of its
// actor beside it. A damaged record is passed over (reading resumes at the next valid record)
// and reported. Only regular files are read; a file named like a log that does not start like
// one is ignored without being read further.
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
    // What was found wrong: damaged records passed over, older copies, snapshots that do not
    // load, files ignored. Each is reported once.
    std::vector<StoreDamage> problems;
    // Changes read before are no longer in the file they came from: the reader's own files
    // should hold them.
    bool fold_wanted = false;
    // The budget ended the reading before every log was read to its end.
    bool more_waiting = false;
    // The logs and snapshots of the reader's own actor, with their generations: what one of
    // another generation than its own means is for the writer to say.
    std::vector<std::pair<std::filesystem::path, std::uint64_t>> own_files;
  };

  // What is new in the other actors' logs and snapshots since the last call, within the
  // budget. Snapshots give what `document` lacks. Fails only when the folder cannot be listed.
  std::expected<Reading, std::string> read_new(Document& document, std::uint64_t byte_budget);
  // The actor whose files are not read (this process's own) changed; the one before is
  // retired: a file of it that was not in the folder at the change (see note_generation)
  // is an older copy or someone else's writing under its id.
  void set_own(const ActorId& own);

 private:
  struct LogCursor {
    int descriptor = -1;
    dev_t device = 0;
    ino_t inode = 0;
    LogHeader header;
    std::uint64_t offset = 0;     // the first byte not read yet
    std::uint32_t checksum = 0;   // content checksum of the bytes before `offset`
    std::vector<std::uint8_t> tail;  // the last of those bytes (see kept_tail_bytes)
    FileMark seen;                   // the file's identity, size and time when last read
    bool ignored = false;         // not a log: passed over until another file takes its name
  };
  // How many of the bytes read last are compared when a log changed: an append leaves
  // them as they were; a file written over them in place almost never does.
  static constexpr std::size_t kept_tail_bytes = 64;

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
  // Reports a log whose bytes already read changed, and sets the cursor to its first record.
  void replaced(const std::filesystem::path& path, LogCursor& cursor, Reading& reading);
  // Sets the cursor to the first record after `header`.
  static void start_at_first_record(LogCursor& cursor, const LogHeader& header);
  // True when the open log still holds, before the cursor's offset, the bytes read there.
  static bool tail_unchanged(const LogCursor& cursor);
  // Reports a file not seen at its path before whose generation is below one read of its
  // actor (an older copy brought back), or that is of an actor this reader retired.
  void note_generation(const std::filesystem::path& path, const ActorId& actor,
                       std::uint64_t generation, bool seen_before, Reading& reading);
  void close_all();

  std::filesystem::path folder_;
  ActorId own_;
  std::map<std::filesystem::path, LogCursor> logs_;
  std::map<std::filesystem::path, FileMark> snapshots_;
  // The highest generation of each actor's files seen.
  std::map<ActorId, std::uint64_t> newest_;
  // Actors this reader's process wrote as and retired, with the files of each as they were
  // in the folder when it retired them or as they were last reported.
  std::map<ActorId, std::map<std::filesystem::path, FileMark>> retired_;
};

// A workspace file's name: `<actor>.<generation>.log` and `<actor>.<generation>.snapshot`
// (the generation in 16 hex digits: a writer's files of one fold), `<actor>.lock`. Names
// without a generation (`<actor>.log`, written before generations were named) are generation 0.
struct FileName {
  ActorId actor;
  std::uint64_t generation = 0;
  std::string suffix;  // from the dot after the actor or generation: ".log", ".snapshot", ...
};
std::optional<FileName> parse_file_name(const std::string& name);
std::string file_name(const ActorId& actor, std::uint64_t generation, std::string_view suffix);

}  // namespace crdt::detail
