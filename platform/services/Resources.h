#pragma once
// Packaged text resources of the game ("serverInfo"), read by name from the
// content folder the game was installed with: resource NAME is the file NAME.txt.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace services {

class Resources {
 public:
  explicit Resources(std::filesystem::path contentFolder);

  // True for a plain name that stays inside the content folder: not empty, no
  // '/', '\', NUL or "..", and not starting with '.'.
  static bool IsValidName(std::string_view name);

  // The text of resource `name`, or nothing when it does not exist, cannot be
  // read, or its name is not valid.
  std::optional<std::string> LoadText(std::string_view name) const;

  const std::filesystem::path& ContentFolder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace services
