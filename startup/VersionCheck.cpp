/*
 * Tests the published version for equality with the installed one, not for order, so an installed
 * version newer than the published one fails too.
 */
#include "startup/VersionCheck.h"

#include "startup/StartupTexts.h"

namespace startup {

std::string_view TrimWhiteSpace(std::string_view text) {
  constexpr std::string_view kWhite = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kWhite);
  // Blank text has no first character to keep; passing npos on to substr would throw.
  if (first == std::string_view::npos) return {};
  // For " 1.4\n" first is 1 and the last kept index is 3, so the length is 3 - 1 + 1 = 3.
  return text.substr(first, text.find_last_not_of(kWhite) - first + 1);
}

VersionCheckResult CompareVersions(std::string_view versionFileText, std::string_view applicationVersion,
                                   std::string_view gameSiteAddress) {
  if (TrimWhiteSpace(versionFileText) == applicationVersion) return {true, std::string(texts::kVersionCheckSuccess)};
  return {false, std::string(texts::kOldVersion) + std::string(gameSiteAddress)};
}

}  // namespace startup
