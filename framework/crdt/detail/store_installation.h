// What one installation of the program keeps about its writers, in a folder of its own outside
// every workspace folder (a sync tool never carries it, a backup of a workspace never rolls
// it back).
//
// - `installation-id`: a random id drawn on first use. Lock files name it, so a lock file
//   carried in from another machine is never taken for one of ours.
// - `writers/<actor>.mark`: one per actor this installation writes or wrote, naming the
//   workspace folder, the greatest operation counter written to that actor's log, the
//   generation of its newest files, whether the writer closed cleanly and the boot it ran in.
//   An actor is resumed only when its newest files are of that generation and hold exactly
//   that counter: older copies of its files, a lost unsynced tail, a log another machine
//   wrote to, all show as a difference, and the writer takes a new actor instead.
// - `writers/<actor>.retired`: the mark of an actor this installation stopped writing as
//   (never resumed), kept until its files are gone from the workspace folder (see
//   detail/store_retired.h).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/crdt/types.h"

namespace crdt::detail {

struct WriterMark {
  ActorId actor;
  std::uint64_t counter = 0;     // greatest op counter written to the actor's log
  std::uint64_t generation = 0;  // of the actor's newest files (see detail/store_reader.h)
  bool closed = false;        // the writer closed cleanly after writing `counter`
  std::string boot;           // the boot the writer last wrote in
};

// The mark file of one actor, held open by the writer and updated in place (its length never
// changes after creation, so an update is one small write).
class MarkFile {
 public:
  MarkFile() = default;
  MarkFile(MarkFile&& other) noexcept;
  MarkFile& operator=(MarkFile&& other) noexcept;
  ~MarkFile();

  // Records that `counter` is written, the generation of the newest files and whether the
  // writer closed; `sync` makes it durable.
  void record(std::uint64_t counter, std::uint64_t generation, bool closed, bool sync = false);
  // Renames the file to the actor's retired mark: the actor is never resumed.
  void retire();

 private:
  friend class Installation;
  MarkFile(int descriptor, std::filesystem::path path, std::string boot);
  int descriptor_ = -1;
  std::filesystem::path path_;
  std::string boot_;
};

class Installation {
 public:
  // Opens `folder` (creating it, private to the user) and its installation id.
  static std::expected<Installation, std::string> open(const std::filesystem::path& folder);

  const std::string& id() const { return id_; }
  // This boot of the machine ("" when the system does not tell).
  const std::string& boot() const { return boot_; }
  // The marks of actors written in `workspace`.
  std::vector<WriterMark> marks_for(const std::filesystem::path& workspace) const;
  // The actors this installation retired in `workspace` whose retired marks are kept.
  std::vector<ActorId> retired_for(const std::filesystem::path& workspace) const;
  // Turns the mark of `actor` into its retired mark: the actor is never resumed.
  void retire(const ActorId& actor) const;
  // Deletes the retired mark of `actor`: its files are gone.
  void forget_retired(const ActorId& actor) const;
  // Creates (or takes over) the mark of `actor` in `workspace`, recording it as open with
  // `counter` written to files of `generation`.
  std::expected<MarkFile, std::string> mark(const ActorId& actor,
                                            const std::filesystem::path& workspace,
                                            std::uint64_t counter,
                                            std::uint64_t generation) const;

 private:
  // The marks named `<actor><suffix>` of actors written in `workspace`.
  std::vector<WriterMark> read_marks(const std::filesystem::path& workspace,
                                     std::string_view suffix) const;

  std::filesystem::path folder_;
  std::string id_;
  std::string boot_;
};

// True when a writer with `mark` may go on as its actor, whose newest files, of
// `generation_in_files`, hold changes up to `counter_in_files`: it wrote exactly that to files
// of that generation and either closed or was ended in this boot (a killed process loses
// nothing already written; a machine that went down may).
bool may_resume(const WriterMark& mark, std::uint64_t counter_in_files,
                std::uint64_t generation_in_files, const std::string& boot);

}  // namespace crdt::detail
