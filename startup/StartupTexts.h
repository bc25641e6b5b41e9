/*
 * Gives the start-up messages, request paths, storage keys and colours one definition each. The
 * constants are inline, so the files that include them share one object, and the views point at
 * string literals, which stay valid for the whole run.
 */
#pragma once
// Every text the start-up gate shows or logs, and the colours of its status lines.
#include <glm/glm.hpp>

#include <string_view>

namespace startup::texts {

inline constexpr std::string_view kVersionFile = "androidversioncheck.txt";
inline constexpr std::string_view kLoginApi = "api/simple/login";
inline constexpr std::string_view kRegisterApi = "api/simple/register";

inline constexpr std::string_view kNetworkError = "Network Connection Error!, Check Your Internet Connection";
inline constexpr std::string_view kVersionCheckSuccess = "Version Check Success";
// Ends in a blank because CompareVersions appends the site address directly.
inline constexpr std::string_view kOldVersion = "Old Version, Please Download Latest Version On ";

inline constexpr std::string_view kLoggingIn = "Logging In...";
inline constexpr std::string_view kLoginFailed = "Login Failed";
inline constexpr std::string_view kLoginSuccessful = "Login Successful";
inline constexpr std::string_view kCreatingAccount = "Creating Account...";
inline constexpr std::string_view kAccountCreationFailed = "Account Creation Failed";
inline constexpr std::string_view kAccountCreationSuccessful = "Account Creation Successful";
// Below "Login Failed", why, as far as the site's answer tells.
inline constexpr std::string_view kWrongNameOrPassword = "Wrong name or password";
inline constexpr std::string_view kTooManyAttempts = "Too many failed attempts: wait a few minutes and try again";
inline constexpr std::string_view kSiteBusy = "The site is busy: try again in a moment";
inline constexpr std::string_view kSiteUnreachable = "The site cannot be reached: check your connection";
inline constexpr std::string_view kStartLogin = "Start Login";
inline constexpr std::string_view kStartRegister = "Start Register";

// Preferences and credential-store keys.
inline constexpr std::string_view kUsernameKey = "username";
// Changing a key's text would leave values saved under the old text unfound. SignInAnnOnStubSite
// writes "username" and "password" as literals, so those must change along with the keys.
inline constexpr std::string_view kPasswordKey = "password";
inline constexpr std::string_view kIdKey = "id";

// Red, green, blue and alpha, from 0 to 1.
inline constexpr glm::vec4 kWhite{1, 1, 1, 1};
inline constexpr glm::vec4 kRed{1, 0, 0, 1};
inline constexpr glm::vec4 kGreen{0, 1, 0, 1};

}  // namespace startup::texts
