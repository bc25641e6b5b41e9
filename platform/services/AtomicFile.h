#pragma once
// Internal to platform/services: whole-file reads and crash-safe replacement.

#include <sys/types.h>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace services::detail {

// Replaces `file` with `bytes` so that a crash at any moment leaves either the
// old or the new content: a temporary file beside it is written, flushed to
// disk, then renamed over it, and the folder entry is flushed too. The parent
// folder is created when missing. Returns the error text, or nothing on success.
std::optional<std::string> WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                               mode_t mode = 0600);

// Creates `file` with `bytes` only if it does not exist yet, as atomically as
// WriteFileAtomically. Returns false with `error` empty when it already exists.
bool CreateFileExclusively(const std::filesystem::path& file, std::string_view bytes, mode_t mode, std::string& error);

// Why ReadWholeFile gave nothing.
enum class ReadProblem { None = 0, Missing = 1, Unreadable = 2, TooLarge = 3 };

// The whole content of `file`, or nothing when it cannot be read (`error` says why,
// and stays empty when the file simply does not exist). Only a regular file is
// read: a folder, a device or a pipe is refused without waiting on it. A file of
// more than `maxBytes` is refused before any of it is read, so that a stray large
// file costs neither the memory nor the time.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& error,
                                         ReadProblem* problem = nullptr);

}  // namespace services::detail
