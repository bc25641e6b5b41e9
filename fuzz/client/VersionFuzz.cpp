// The version file as the start-up gate reads it: only the published version itself,
// with white space around it, lets the game in.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "startup/VersionCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kInstalled = "0.1.0";
  const auto result = startup::CompareVersions(text, kInstalled, "https://site.example/");
  const auto trimmed = startup::TrimWhiteSpace(text);
  if (trimmed.size() > text.size() || (!trimmed.empty() && trimmed.data() < text.data())) __builtin_trap();
  if (result.ok != (trimmed == kInstalled) || result.message.empty()) __builtin_trap();
  return 0;
}
