/*
 * Reads whole files within a size bound and writes them so that no reader meets a half-written
 * one. Both writers share WriteTemporary, which puts the finished content under a temporary name
 * in the target's folder; they differ in how that name becomes the real one. A rename replaces
 * whatever is there, while a hard link fails if the target exists. After either succeeds the
 * folder is synced, and on failure the temporary name is unlinked.
 */
#include "services/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

#include "text/Printable.h"

namespace services::detail {
namespace {

std::string ErrnoText(std::string_view what, const std::filesystem::path& path) {
  // Saved first, because building the strings below may change errno. For the same reason callers
  // build this text before they clean up with unlink.
  const int error = errno;
  return std::string(what) + " " + text::Printable(path.string()) + ": " + std::strerror(error);
}

// Sole owner of a descriptor. Close can be called early to learn its result, which the destructor
// has no way to report.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Close(); }
  int get() const { return fd_; }
  bool Close() {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    // Cleared even when close fails, so that the destructor cannot close the same number again
    // after it has been given to another file.
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
};

// A single write may take only part of the data. Of 10000 bytes, if 4096 are taken, the view
// shrinks to the remaining 5904 and the loop goes on. A call interrupted by a signal is repeated.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void SyncFolder(const std::filesystem::path& folder) {
  // Makes the rename itself durable; a failure here cannot undo it, so it is not reported.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

// A bare name such as "save.json" has an empty parent path, which could be neither created nor
// opened as a folder.
std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// Writes a flushed temporary file beside `file`; returns its path or nothing with `error` set.
std::optional<std::filesystem::path> WriteTemporary(const std::filesystem::path& file, std::string_view bytes,
                                                    mode_t mode, std::string& error) {
  const std::filesystem::path folder = FolderOf(file);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "cannot create folder " + text::Printable(folder.string()) + ": " + ec.message();
    return std::nullopt;
  }
  // The temporary file sits in the target's own folder because rename and link do not work across
  // file systems. For "save.json" the pattern is ".save.json.XXXXXX".
  std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  // mkostemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer;
  // the path is taken from it only after the call.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
  const std::filesystem::path temporary(name.data());
  if (fd.get() < 0) {
    error = ErrnoText("cannot create a temporary file in", folder);
    return std::nullopt;
  }
  // The order matters: the mode is set before any content goes in, and the data is flushed before
  // the descriptor closes. Closing is part of the chain so that its error also counts as a failed
  // write.
  if (::fchmod(fd.get(), mode) != 0 || !WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.Close()) {
    error = ErrnoText("cannot write", temporary);
    ::unlink(temporary.c_str());
    return std::nullopt;
  }
  return temporary;
}

}  // namespace

std::optional<std::string> WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
  std::string error;
  const auto temporary = WriteTemporary(file, bytes, mode, error);
  if (!temporary) return error;
  // Until this succeeds the old file is untouched, so every earlier failure leaves it as it was.
  if (::rename(temporary->c_str(), file.c_str()) != 0) {
    error = ErrnoText("cannot replace", file);
    ::unlink(temporary->c_str());
    return error;
  }
  SyncFolder(FolderOf(file));
  return std::nullopt;
}

bool CreateFileExclusively(const std::filesystem::path& file, std::string_view bytes, mode_t mode, std::string& error) {
  error.clear();
  const auto temporary = WriteTemporary(file, bytes, mode, error);
  if (!temporary) return false;
  // link() never replaces an existing file, so two starts racing for it keep the first one.
  const bool linked = ::link(temporary->c_str(), file.c_str()) == 0;
  // An existing file is not an error: the result is false with `error` still empty, which lets the
  // caller tell a lost race from a real failure.
  if (!linked && errno != EEXIST) error = ErrnoText("cannot create", file);
  ::unlink(temporary->c_str());
  if (linked) SyncFolder(FolderOf(file));
  return linked;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& error,
                                         ReadProblem* problem) {
  error.clear();
  const auto fail = [&](ReadProblem why, std::string text) -> std::optional<std::string> {
    if (problem) *problem = why;
    error = std::move(text);
    return std::nullopt;
  };
  // O_NONBLOCK: opening a pipe would otherwise wait for a writer that never comes.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    // Missing is the one problem reported with an empty text.
    if (errno == ENOENT) return fail(ReadProblem::Missing, {});
    return fail(ReadProblem::Unreadable, ErrnoText("cannot open", file));
  }
  struct stat info {};
  // Asks the open descriptor rather than the path, so the file examined is the one read below even
  // if the path is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return fail(ReadProblem::Unreadable, ErrnoText("cannot read", file));
  if (S_ISDIR(info.st_mode))
    return fail(ReadProblem::Unreadable, "cannot read " + text::Printable(file.string()) + ": it is a folder");
  if (!S_ISREG(info.st_mode))
    return fail(ReadProblem::Unreadable,
                "cannot read " + text::Printable(file.string()) + ": it is not a regular file");
  const auto tooLarge = [&](std::uintmax_t size) {
    return fail(ReadProblem::TooLarge, text::Printable(file.string()) + " is " + std::to_string(size) +
                                           " bytes, more than the " + std::to_string(maxBytes) +
                                           " such a file may hold");
  };
  // A file of exactly `maxBytes` passes: with a bound of 4096, 4096 bytes are read and 4097
  // refused.
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return tooLarge(static_cast<std::uintmax_t>(info.st_size));
  std::string content;
  content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(ReadProblem::Unreadable, ErrnoText("cannot read", file));
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same bound.
    if (content.size() + static_cast<std::size_t>(n) > maxBytes)
      return tooLarge(content.size() + static_cast<std::size_t>(n));
    content.append(buffer, static_cast<size_t>(n));
  }
  if (problem) *problem = ReadProblem::None;
  return content;
}

}  // namespace services::detail
