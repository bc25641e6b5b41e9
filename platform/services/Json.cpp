/*
 * Turns the parser's discarded marker into nothing; a JSON null still counts as parsed.
 */
#include "services/Json.h"

namespace services {

std::optional<nlohmann::json> ParseJsonText(std::string_view text) {
  auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

}  // namespace services
