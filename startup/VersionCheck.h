#pragma once
// The comparison of the published version with the installed one.
#include <string>
#include <string_view>

namespace startup {

struct VersionCheckResult {
  bool ok = false;
  std::string message;
};

// White space at both ends removed (blanks, tabs, line breaks).
std::string_view TrimWhiteSpace(std::string_view text);

// The version file's text, trimmed, against the application's version, untrimmed,
// character by character; a mismatch names the web site where the latest is.
VersionCheckResult CompareVersions(std::string_view versionFileText, std::string_view applicationVersion,
                                   std::string_view gameSiteAddress);

}  // namespace startup
