#pragma once
// Small key/value settings of the player ("username", "id"), kept in one file of
// the data folder. Every change is written at once and replaces the file
// atomically, so a crash leaves either the old or the new set, never half of one.
// Secrets do not belong here: they go to CredentialStore.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace services {

class Preferences {
 public:
  // A preferences file holds a few dozen keys, well under a kilobyte; a megabyte
  // leaves room for any hand edit, while a stray large file is neither read
  // whole nor parsed. Values nest no deeper than kMaxDepth.
  static constexpr std::size_t kMaxFileBytes = 1 << 20;
  static constexpr int kMaxDepth = 32;

  // Loads `file` if it exists. A file that cannot be read, is too large, is not
  // a JSON object or nests too deeply leaves the preferences empty, and a value
  // this version does not read (not a text or a whole number that fits an int)
  // is left out; LoadError() then says so in one line, naming the file and what
  // was kept, for the owner to warn with. A file refused for its content is kept
  // beside it as "<file>.bad" when the next change replaces it; values left out
  // stay in the file through every change.
  explicit Preferences(std::filesystem::path file);

  bool HasKey(std::string_view key) const;
  // The text stored under `key`, or nothing when the key is absent or holds a number.
  std::optional<std::string> GetString(std::string_view key) const;
  // The number stored under `key`, or nothing when the key is absent or holds a text.
  std::optional<int> GetInt(std::string_view key) const;

  // Each change is saved before it returns; false when the file could not be
  // written (LastError() says why). The value is kept in memory either way.
  bool SetString(std::string_view key, std::string value);
  bool SetInt(std::string_view key, int value);
  bool DeleteKey(std::string_view key);

  const std::filesystem::path& File() const { return file_; }
  const std::optional<std::string>& LoadError() const { return loadError_; }
  const std::optional<std::string>& LastError() const { return lastError_; }

 private:
  using Value = std::variant<std::string, int>;
  bool Save();

  std::filesystem::path file_;
  std::map<std::string, Value, std::less<>> values_;
  // Values this version does not read, as JSON text, written back on every save.
  std::map<std::string, std::string, std::less<>> unread_;
  // Where the refused file goes before the first save replaces it.
  std::optional<std::filesystem::path> setAside_;
  std::optional<std::string> loadError_;
  std::optional<std::string> lastError_;
};

}  // namespace services
