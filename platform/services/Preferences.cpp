#include "platform/services/Preferences.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "platform/services/AtomicFile.h"

namespace fg::services {

Preferences::Preferences(std::filesystem::path file) : file_(std::move(file)) {
  std::string error;
  const auto content = detail::ReadWholeFile(file_, error);
  if (!content) {
    if (!error.empty()) loadError_ = error;
    return;
  }
  const auto json = nlohmann::json::parse(*content, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    loadError_ = "preferences file " + file_.string() + " is not a JSON object; starting empty";
    return;
  }
  for (const auto& [key, value] : json.items()) {
    if (value.is_string()) {
      values_.emplace(key, value.get<std::string>());
    } else if (value.is_number_unsigned()) {
      // Read as unsigned: above 2^63 a signed read would wrap onto a small negative number.
      const auto number = value.get<unsigned long long>();
      if (number <= static_cast<unsigned long long>(std::numeric_limits<int>::max()))
        values_.emplace(key, static_cast<int>(number));
    } else if (value.is_number_integer()) {
      const auto number = value.get<long long>();
      if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
        values_.emplace(key, static_cast<int>(number));
    }
  }
}

bool Preferences::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

std::optional<std::string> Preferences::GetString(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
  return std::nullopt;
}

std::optional<int> Preferences::GetInt(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (const auto* number = std::get_if<int>(&it->second)) return *number;
  return std::nullopt;
}

bool Preferences::SetString(std::string_view key, std::string value) {
  values_.insert_or_assign(std::string(key), std::move(value));
  return Save();
}

bool Preferences::SetInt(std::string_view key, int value) {
  values_.insert_or_assign(std::string(key), value);
  return Save();
}

bool Preferences::DeleteKey(std::string_view key) {
  const auto it = values_.find(key);
  if (it == values_.end()) return true;
  values_.erase(it);
  return Save();
}

bool Preferences::Save() {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [key, value] : values_)
    std::visit([&, &key = key](const auto& v) { json[key] = v; }, value);
  // Replacement (U+FFFD) for invalid UTF-8 keeps a bad byte in a name from losing the whole file.
  lastError_ = detail::WriteFileAtomically(file_, json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  return !lastError_;
}

}  // namespace fg::services
