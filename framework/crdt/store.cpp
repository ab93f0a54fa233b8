// The workspace folder: per-actor logs of framed change records (see detail/store_log.h),
// per-actor snapshots, and a lock per actor (detail/store_lock.h). The reading of other
// actors' files while the workspace is open is detail/store_reader.h's; what an installation
// remembers of its writers, detail/store_installation.h's.
#include "framework/crdt/store.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "framework/crdt/detail/workspace_state.h"

namespace crdt {

Workspace::Workspace(std::unique_ptr<State> state) : state_(std::move(state)) {}
Workspace::Workspace(Workspace&&) noexcept = default;
Workspace& Workspace::operator=(Workspace&& other) noexcept {
  if (this != &other) {
    if (state_) {
      (void)close();
    }
    state_ = std::move(other.state_);
  }
  return *this;
}
Workspace::~Workspace() {
  if (state_) {
    (void)close();
  }
}

Document& Workspace::document() {
  return state_->document;
}
const std::filesystem::path& Workspace::folder() const {
  return state_->folder;
}
const std::vector<StoreDamage>& Workspace::damage() const {
  return state_->damage;
}

std::expected<void, std::string> Workspace::flush_if_due(Clock::time_point now) {
  if (state_->closed) {
    return std::unexpected("the workspace is closed");
  }
  auto written = state_->write(now);
  if (written) {
    state_->write_failed_at.reset();
  } else {
    state_->write_failed_at = now;
  }
  return written;
}

std::optional<Workspace::Clock::time_point> Workspace::next_flush_due() const {
  if (state_->write_failed_at) {
    return *state_->write_failed_at + retry_delay;
  }
  if (state_->pending_fold) {
    return Clock::now() + fold_check_delay;
  }
  if (state_->fold_wanted) {
    return Clock::now();
  }
  if (!state_->unsynced_since) {
    return std::nullopt;
  }
  return *state_->unsynced_since + sync_delay;
}

std::expected<Workspace::RemoteChanges, std::string> Workspace::poll_remote() {
  if (state_->closed) {
    return std::unexpected("the workspace is closed");
  }
  Document& document = state_->document;
  // The own files and local changes first: whatever joins the history after them is remote,
  // and remote changes are not copied into this actor's log (their own writer keeps them).
  const bool local_logged = !state_->write_failed_at && state_->keep_own_files().has_value() &&
                            state_->append_new_changes().has_value();
  auto reading = state_->remote.read_new(document, merge_slice_bytes);
  if (!reading) {
    return std::unexpected(reading.error());
  }
  state_->take_problems(*reading);
  if (local_logged) {
    (void)state_->check_generations(reading->own_files);
  }
  const std::size_t before = document.history_size();
  auto applied = document.apply_changes(reading->changes);
  state_->joined_all(std::move(reading->changes));
  RemoteChanges merged{document.history_size() - before, reading->more_waiting};
  if (local_logged) {
    state_->logged = document.history_size();
  }
  if (!applied) {
    state_->report(state_->folder, 0,
                   "a change of a collaborator was refused (" + applied.error() +
                       "); the changes before it were kept");
  }
  return merged;
}

std::expected<void, std::string> Workspace::close() {
  if (state_->closed) {
    return {};
  }
  auto outcome = state_->finish_fold(true);
  if (outcome) {
    outcome = state_->keep_own_files();
  }
  if (outcome) {
    outcome = state_->finish_fold(true);
  }
  if (outcome) {
    outcome = state_->append_new_changes();
  }
  if (outcome) {
    outcome = state_->sync();
  }
  // Every change this client holds reaches its own files: what it merged from others too,
  // which their files may lose (an older copy restored, a damaged snapshot).
  if (outcome && state_->document.history_size() != state_->folded_history && state_->can_fold()) {
    outcome = state_->fold();
  }
  if (outcome) {
    state_->record_mark(true, true);
  }
  ::close(state_->log_descriptor);
  detail::release(state_->folder, state_->document.actor(), state_->lock, false);
  state_->closed = true;
  return outcome;
}

std::expected<Workspace, std::string> open_workspace(const std::filesystem::path& folder,
                                                     const WorkspaceOptions& options) {
  if (auto created = detail::create_private_folder(folder); !created) {
    return std::unexpected(created.error());
  }
  std::optional<detail::Installation> installation;
  std::optional<StoreDamage> no_installation;
  if (!options.installation.empty()) {
    auto opened = detail::Installation::open(options.installation);
    if (opened) {
      installation = std::move(*opened);
    } else {
      // Not a reason to refuse the workspace: without it this client writes as a new actor.
      no_installation = StoreDamage{options.installation, 0,
                                    opened.error() + "; this client writes under a new writer id"};
    }
  }
  // Without an installation this process is an installation of its own.
  const std::string installation_id =
      installation ? installation->id() : ActorId::random().to_hex();

  // Go on as an actor this installation wrote here, when its lock is free; else a new one.
  std::optional<detail::WriterMark> resumed_mark;
  ActorId actor;
  detail::Lock lock;
  if (installation) {
    for (const detail::WriterMark& candidate : installation->marks_for(folder)) {
      lock = detail::try_lock(folder, candidate.actor, installation_id);
      if (lock.descriptor >= 0) {
        actor = candidate.actor;
        resumed_mark = candidate;
        break;
      }
    }
  }
  while (lock.descriptor < 0) {
    actor = ActorId::random();
    lock = detail::try_lock(folder, actor, installation_id);
    if (lock.descriptor < 0 && errno != EWOULDBLOCK) {
      return std::unexpected(detail::errno_text("cannot lock in " + folder.string()));
    }
  }

  auto state = std::make_unique<Workspace::State>(folder, actor);
  state->lock = lock;
  state->installation = std::move(installation);
  state->installation_id = installation_id;
  if (no_installation) {
    state->damage.push_back(std::move(*no_installation));
  }
  auto fail = [&](std::string why) -> std::expected<Workspace, std::string> {
    if (state->log_descriptor >= 0) {
      ::close(state->log_descriptor);
    }
    detail::release(folder, state->document.actor(), state->lock, true);
    state->closed = true;
    return std::unexpected(std::move(why));
  };

  // The own files first: other snapshots then give only what they lack, which spares
  // reading their histories when they hold nothing new.
  detail::OwnFiles own;
  if (resumed_mark) {
    auto loaded = detail::load_own_files(folder, state->document, state->damage);
    if (!loaded) {
      return fail(loaded.error());
    }
    own = *loaded;
    state->generation = own.generation;
    state->folded_history = own.snapshot_history;
  }

  auto reading = state->remote.read_new(state->document, UINT64_MAX);
  if (!reading) {
    return fail(reading.error());
  }
  for (StoreDamage& stop : reading->stops) {
    // The last record of a log whose writer is running may be half written: it is read
    // later, not damage.
    const auto name = detail::parse_file_name(stop.file.filename().string());
    if (name && name->suffix == ".log" && detail::writer_running(folder, name->actor)) {
      continue;
    }
    state->report(stop.file, stop.offset, std::move(stop.reason));
  }
  state->take_problems(*reading);
  if (auto applied = state->document.apply_changes(reading->changes); !applied) {
    state->report(
        folder, 0,
        "a stored change was refused (" + applied.error() + "); the changes before it were kept");
  }
  state->fold_base = std::move(own.snapshot_bytes);
  state->joined_all(std::move(own.changes));
  state->joined_all(std::move(reading->changes));

  // Go on as the actor only when its own files hold exactly what it wrote, nobody holds more
  // of it, and no change waits for one that might be its.
  Document& document = state->document;
  const bool resume = resumed_mark && own.damaged.empty() &&
                      detail::may_resume(*resumed_mark, own.counter, own.generation,
                                         state->installation->boot()) &&
                      document.last_counter(actor) == own.counter &&
                      document.waiting_changes() == 0;
  if (resume) {
    if (auto marked = state->installation->mark(actor, folder, own.counter, own.generation);
        marked) {
      state->mark = std::move(*marked);
    }
    state->snapshot = own.snapshot;
    if (auto log = state->resume_log(own.log_size, own.log_checksum); !log) {
      return fail(log.error());
    }
    state->logged = document.history_size();
    if (auto checked = state->check_generations(reading->own_files); !checked) {
      return fail(checked.error());
    }
    // Files named before generations were: the next fold writes them under names that carry one.
    if (state->generation == 0) {
      state->start_fold();
    }
    if (auto folded = state->finish_fold(true); !folded) {
      return fail(folded.error());
    }
    return Workspace(std::move(state));
  }
  // A folder emptied on purpose (its files all gone) is no problem worth showing.
  if (resumed_mark && own.found &&
      (own.counter != resumed_mark->counter || own.generation != resumed_mark->generation)) {
    state->report(state->file(".log"), 0,
                  "this client's files went back (they hold its changes up to " +
                      std::to_string(own.counter) + " of " + std::to_string(resumed_mark->counter) +
                      ", in files of generation " + std::to_string(own.generation) + " of " +
                      std::to_string(resumed_mark->generation) +
                      "); everything it holds is written again under a new writer id");
  }
  if (resumed_mark) {
    state->installation->retire(resumed_mark->actor);
    if (document.waiting_changes() == 0) {
      // Everything the damaged files held that could be read is in the document and goes to
      // the new actor's files: keep them aside for a person to look at. With changes waiting,
      // they stay where readers find the records after the damage.
      for (const auto& damaged : own.damaged) {
        std::error_code error;
        std::filesystem::rename(damaged, damaged.string() + ".damaged", error);
      }
    }
    // Everything held goes into the new actor's first fold.
    state->logged = document.history_size();
    if (auto taken = state->take_new_actor(); !taken) {
      return fail(taken.error());
    }
    return Workspace(std::move(state));
  }
  state->generation = 1;
  if (state->installation) {
    if (auto marked = state->installation->mark(actor, folder, 0, state->generation); marked) {
      state->mark = std::move(*marked);
    }
  }
  if (auto log = state->resume_log(0, 0); !log) {
    return fail(log.error());
  }
  state->logged = document.history_size();
  return Workspace(std::move(state));
}

}  // namespace crdt
