/*
 * Turns a resource name into a .txt path in the content folder and reads that file whole, after
 * checking the name.
 */
#include "services/Resources.h"

#include "services/AtomicFile.h"

namespace services {

Resources::Resources(std::filesystem::path contentFolder) : folder_(std::move(contentFolder)) {}

bool Resources::IsValidName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  // The length 3 keeps the NUL in the set; a plain literal would end before it.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos;
}

std::optional<std::string> Resources::LoadText(std::string_view name) const {
  if (!IsValidName(name)) return std::nullopt;
  const auto file = folder_ / (std::string(name) + ".txt");
  std::error_code ec;
  // With an error_code, a failed lookup counts as not found instead of throwing.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  // Packaged texts are small settings files; a megabyte is far past any of them.
  constexpr std::size_t kMaxTextBytes = 1 << 20;
  std::string error;
  return detail::ReadWholeFile(file, kMaxTextBytes, error);
}

}  // namespace services
