#include "platform/services/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fg::services::detail {
namespace {

std::string ErrnoText(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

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
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
};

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
    error = "cannot create folder " + folder.string() + ": " + ec.message();
    return std::nullopt;
  }
  std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
  const std::filesystem::path temporary(name.data());
  if (fd.get() < 0) {
    error = ErrnoText("cannot create a temporary file in", folder);
    return std::nullopt;
  }
  if (::fchmod(fd.get(), mode) != 0 || !WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.Close()) {
    error = ErrnoText("cannot write", temporary);
    ::unlink(temporary.c_str());
    return std::nullopt;
  }
  return temporary;
}

}  // namespace

std::optional<std::string> WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                               mode_t mode) {
  std::string error;
  const auto temporary = WriteTemporary(file, bytes, mode, error);
  if (!temporary) return error;
  if (::rename(temporary->c_str(), file.c_str()) != 0) {
    error = ErrnoText("cannot replace", file);
    ::unlink(temporary->c_str());
    return error;
  }
  SyncFolder(FolderOf(file));
  return std::nullopt;
}

bool CreateFileExclusively(const std::filesystem::path& file, std::string_view bytes, mode_t mode,
                           std::string& error) {
  error.clear();
  const auto temporary = WriteTemporary(file, bytes, mode, error);
  if (!temporary) return false;
  // link() never replaces an existing file, so two starts racing for it keep the first one.
  const bool linked = ::link(temporary->c_str(), file.c_str()) == 0;
  if (!linked && errno != EEXIST) error = ErrnoText("cannot create", file);
  ::unlink(temporary->c_str());
  if (linked) SyncFolder(FolderOf(file));
  return linked;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::string& error) {
  error.clear();
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno != ENOENT) error = ErrnoText("cannot open", file);
    return std::nullopt;
  }
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = ErrnoText("cannot read", file);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

}  // namespace fg::services::detail
