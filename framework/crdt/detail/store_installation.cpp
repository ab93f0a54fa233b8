/*
 * Keeps the installation's own folder: its random id, the boot id read from the system, and one
 * mark file per actor. Each mark's first line is a fixed-width status line, which status_line
 * writes and parse_mark reads back; its second line is the workspace key from folder_key.
 * Installation::mark writes a whole mark file and hands back a MarkFile, whose record overwrites
 * only that first line at offset 0, so the folder line stays intact. Marks are found again by
 * workspace, turned into retired marks, and compared with the files' state by may_resume.
 */
#include "framework/crdt/detail/store_installation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "framework/crdt/detail/store_log.h"
#include "framework/crdt/detail/store_reader.h"

namespace crdt::detail {
namespace {

// The first line of a mark has one length: "open  " or "closed", the counter in 20 digits,
// the boot id in 36 characters, the generation in 16 hex digits (marks written before
// generations were named end after the boot id: generation 0). The workspace folder follows
// on the second line.
constexpr std::size_t boot_width = 36;
// 6 characters of status, a space, 20 digits and a space put the boot id at offset 28, so it ends
// at 64.
constexpr std::size_t boot_start = 28;
constexpr std::size_t generation_width = 16;

std::string status_line(std::uint64_t counter, std::uint64_t generation, bool closed,
                        const std::string& boot) {
  // A uint64 has at most 20 decimal digits, so the padding count never goes below zero; counter 42
  // becomes 18 zeros followed by "42".
  std::string digits = std::to_string(counter);
  std::string line = closed ? "closed" : "open  ";
  line += " " + std::string(20 - digits.size(), '0') + digits + " ";
  // The boot id is cut to 36 characters or padded with '-', so every line has the same length; an
  // empty boot gives 36 dashes, which parse_mark strips back to "".
  line +=
      boot.substr(0, boot_width) + std::string(boot_width - std::min(boot.size(), boot_width), '-');
  char hex[generation_width + 1] = {};
  // The 17-byte buffer holds exactly 16 hex digits and the terminating NUL; generation 255 prints
  // as fourteen zeros followed by "ff".
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(generation));
  return line + " " + hex + "\n";
}

// Only the two fixed lengths are accepted (no newline, since getline drops it): 64 characters is
// the form ending after the boot id, with generation 0, and 81 adds a space and 16 hex digits.
std::optional<WriterMark> parse_mark(const ActorId& actor, const std::string& line) {
  const std::size_t boot_end = boot_start + boot_width;
  const bool with_generation = line.size() == boot_end + 1 + generation_width;
  if (line.size() != boot_end && !with_generation) {
    return std::nullopt;
  }
  // Any line not starting with "closed" counts as open.
  WriterMark mark{actor, 0, 0, line.starts_with("closed"), line.substr(boot_start, boot_width)};
  // The parse must consume all 20 characters at offsets 7 to 27; leading zeros parse fine, and a
  // space or other non-digit there rejects the line.
  const auto [end, error] = std::from_chars(line.data() + 7, line.data() + 27, mark.counter);
  if (error != std::errc() || end != line.data() + 27) {
    return std::nullopt;
  }
  if (with_generation) {
    const char* first = line.data() + boot_end + 1;
    const auto [hex_end, hex_error] =
        std::from_chars(first, first + generation_width, mark.generation, 16);
    if (hex_error != std::errc() || hex_end != first + generation_width) {
      return std::nullopt;
    }
  }
  // Removes the '-' padding status_line added.
  while (!mark.boot.empty() && mark.boot.back() == '-') {
    mark.boot.pop_back();
  }
  return mark;
}

std::string first_line(const std::filesystem::path& path) {
  std::ifstream stream(path);
  std::string line;
  std::getline(stream, line);
  return line;
}

// Turns different spellings of one workspace path into the same string, so it can be compared with
// the second line of each mark; when canonicalising fails, the absolute path is used instead.
std::string folder_key(const std::filesystem::path& workspace) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(workspace, error);
  return (error ? std::filesystem::absolute(workspace) : canonical).string();
}

}  // namespace

MarkFile::MarkFile(int descriptor, std::filesystem::path path, std::string boot)
    : descriptor_(descriptor), path_(std::move(path)), boot_(std::move(boot)) {}

MarkFile::MarkFile(MarkFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      path_(std::move(other.path_)),
      boot_(std::move(other.boot_)) {}

// The current descriptor is closed before another one is taken over, and `other` is left at -1, so
// neither object closes a descriptor twice.
MarkFile& MarkFile::operator=(MarkFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
    descriptor_ = std::exchange(other.descriptor_, -1);
    path_ = std::move(other.path_);
    boot_ = std::move(other.boot_);
  }
  return *this;
}

MarkFile::~MarkFile() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

// Does nothing on a default-constructed, moved-from or retired MarkFile.
void MarkFile::record(std::uint64_t counter, std::uint64_t generation, bool closed, bool sync) {
  if (descriptor_ < 0) {
    return;
  }
  const std::string line = status_line(counter, generation, closed, boot_);
  // A mark that fails to update says less than was written: the actor is then not resumed,
  // which costs a new actor and nothing else.
  (void)::pwrite(descriptor_, line.data(), line.size(), 0);
  if (sync) {
    (void)::fdatasync(descriptor_);
  }
}

// If the rename fails, the mark is deleted instead, so either way no `.mark` remains to be
// resumed; the descriptor is closed afterwards.
void MarkFile::retire() {
  if (descriptor_ >= 0) {
    auto retired = path_;
    retired.replace_extension(".retired");
    if (::rename(path_.c_str(), retired.c_str()) != 0) {
      ::unlink(path_.c_str());
    }
    ::close(descriptor_);
    descriptor_ = -1;
  }
}

// chmod runs even when the folder already existed, so an existing folder is made private too.
std::expected<Installation, std::string> Installation::open(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder / "writers", error);
  if (error) {
    return std::unexpected("cannot create " + folder.string() + ": " + error.message());
  }
  ::chmod(folder.c_str(), 0700);
  Installation installation;
  installation.folder_ = folder;
  const auto id_path = folder / "installation-id";
  installation.id_ = first_line(id_path);
  // A missing file reads as an empty line, so it fails this length check, like any first line that
  // is not 32 characters; a new random id is then written with a newline, mode 0600.
  if (installation.id_.size() != 32) {
    installation.id_ = ActorId::random().to_hex();
    auto written = replace_file(
        id_path,
        std::span(reinterpret_cast<const std::uint8_t*>((installation.id_ + "\n").data()),
                  installation.id_.size() + 1),
        0600);
    if (!written) {
      return std::unexpected(written.error());
    }
    ::close(*written);
  }
  // This is Linux's per-boot id; when the file cannot be read, first_line returns "", and
  // may_resume then accepts only closed marks.
  installation.boot_ = first_line("/proc/sys/kernel/random/boot_id");
  return installation;
}

std::vector<WriterMark> Installation::marks_for(const std::filesystem::path& workspace) const {
  return read_marks(workspace, ".mark");
}

std::vector<ActorId> Installation::retired_for(const std::filesystem::path& workspace) const {
  std::vector<ActorId> retired;
  for (const WriterMark& mark : read_marks(workspace, ".retired")) {
    retired.push_back(mark.actor);
  }
  return retired;
}

// Unlike MarkFile::retire, this renames by path without any open descriptor, and a failed rename
// is not reported.
void Installation::retire(const ActorId& actor) const {
  const auto mark = folder_ / "writers" / (actor.to_hex() + ".mark");
  ::rename(mark.c_str(), (folder_ / "writers" / (actor.to_hex() + ".retired")).c_str());
}

void Installation::forget_retired(const ActorId& actor) const {
  ::unlink((folder_ / "writers" / (actor.to_hex() + ".retired")).c_str());
}

// Files whose names do not parse, have another suffix, have a malformed first line or name another
// workspace are skipped; if the writers folder cannot be read, the list is empty.
std::vector<WriterMark> Installation::read_marks(const std::filesystem::path& workspace,
                                                 std::string_view suffix) const {
  const std::string wanted = folder_key(workspace);
  std::vector<WriterMark> marks;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "writers", error)) {
    const auto name = parse_file_name(entry.path().filename().string());
    if (!name || name->suffix != suffix) {
      continue;
    }
    std::ifstream stream(entry.path());
    std::string status;
    std::string folder;
    std::getline(stream, status);
    std::getline(stream, folder);
    auto mark = parse_mark(name->actor, status);
    if (mark && folder == wanted) {
      marks.push_back(std::move(*mark));
    }
  }
  return marks;
}

// replace_file overwrites any existing mark for `actor`, which is how an actor is taken over; the
// new mark is always recorded as open.
std::expected<MarkFile, std::string> Installation::mark(const ActorId& actor,
                                                        const std::filesystem::path& workspace,
                                                        std::uint64_t counter,
                                                        std::uint64_t generation) const {
  const auto path = folder_ / "writers" / (actor.to_hex() + ".mark");
  const std::string content =
      status_line(counter, generation, false, boot_) + folder_key(workspace) + "\n";
  auto written = replace_file(
      path, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()), 0600);
  if (!written) {
    return std::unexpected(written.error());
  }
  ::close(*written);
  // Updated in place: a descriptor opened for appending would add to the end instead.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return std::unexpected("cannot open " + path.string() + ": " + std::strerror(errno));
  }
  return MarkFile(descriptor, path, boot_);
}

// With a mark of counter 10, generation 2, open, boot "b1": files holding 10 in generation 2 under
// boot "b1" resume, but after a reboot to "b2" they do not, unless the mark was closed; an empty
// current boot never matches an open mark.
bool may_resume(const WriterMark& mark, std::uint64_t counter_in_files,
                std::uint64_t generation_in_files, const std::string& boot) {
  return mark.counter == counter_in_files && mark.generation == generation_in_files &&
         (mark.closed || (!boot.empty() && mark.boot == boot));
}

}  // namespace crdt::detail
