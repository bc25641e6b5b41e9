#pragma once
// Internal to platform/services: whole-file reads and crash-safe replacement.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace fg::services::detail {

// Replaces `file` with `bytes` so that a crash at any moment leaves either the
// old or the new content: a temporary file beside it is written, flushed to
// disk, then renamed over it, and the folder entry is flushed too. The parent
// folder is created when missing. Returns the error text, or nothing on success.
std::optional<std::string> WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                               mode_t mode = 0600);

// Creates `file` with `bytes` only if it does not exist yet, as atomically as
// WriteFileAtomically. Returns false with `error` empty when it already exists.
bool CreateFileExclusively(const std::filesystem::path& file, std::string_view bytes, mode_t mode,
                           std::string& error);

// The whole content of `file`, or nothing when it cannot be read (`error` says why,
// and stays empty when the file simply does not exist).
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::string& error);

}  // namespace fg::services::detail
