#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gamesite {

// Decodes one component of application/x-www-form-urlencoded text ('+' is a blank,
// %XX a byte). Absent when a '%' is not followed by two hex digits.
std::optional<std::string> PercentDecode(std::string_view text);

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Splits "a=1&b=2" into decoded pairs, in order. Empty pieces (as in "&a=1") are skipped;
// absent when a piece has no '=' or a component does not decode.
std::optional<FormFields> ParseForm(std::string_view text);

// The value of the only field with this key; absent when missing. `duplicate` is set when
// the key appears more than once.
std::optional<std::string> FindField(const FormFields& fields, std::string_view key, bool* duplicate = nullptr);

bool IsValidUtf8(std::string_view text);

// Number of characters (code points) of valid UTF-8 text.
std::size_t Utf8Length(std::string_view text);

}  // namespace gamesite
