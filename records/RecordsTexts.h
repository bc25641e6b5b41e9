/*
 * Keeps the gateway's path, the table, column and preference names and the log lines as
 * compile-time constants.
 */
#pragma once
// Every text the records client sends, shows or logs.
#include <string_view>

namespace records::texts {

// Has no leading '/' and ends in '?': the site address brings its own slash, and the query follows
// directly.
inline constexpr std::string_view kGateway = "MysqlServer.php?";
inline constexpr std::string_view kServerInfo = "serverInfo";

inline constexpr std::string_view kUsers = "users";
inline constexpr std::string_view kUserActions = "user_actions";
inline constexpr std::string_view kId = "id";
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kUserId = "user_id";
inline constexpr std::string_view kAction = "action";
inline constexpr std::string_view kLoadAndroid = "load_android";
// Spelled like kId, but a key in the local preferences, not a column.
inline constexpr std::string_view kIdKey = "id";  // preferences

inline constexpr std::string_view kNotReady = "Not Ready";
inline constexpr std::string_view kLeaderboardNotReady = "Not Ready!!!";
inline constexpr std::string_view kNoGatewayAddress = "the records gateway address is not set";

}  // namespace records::texts
