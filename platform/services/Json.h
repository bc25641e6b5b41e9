#pragma once
// Filling plain records from JSON objects by key name.
//
// A record is a struct of std::optional fields plus a function found by
// argument-dependent lookup that names its keys:
//
//   struct User { std::optional<std::int32_t> id; std::optional<std::string> name; };
//   inline void ReadJson(const services::JsonReader& in, User& user) {
//     in.Read("id", user.id);
//     in.Read("name", user.name);
//   }
//   std::optional<User> user = services::ParseJson<User>(replyText);
//
// Rules: a key the object lacks, or holds null, leaves its field absent; keys
// the record does not name are ignored. A value of the wrong type also leaves
// the field absent, and the rest of the record is still filled (a service that
// changes one field's type then costs that field, not the whole reply):
//   - text fields take strings; JSON true/false give "true"/"false", and a
//     number gives its JSON text (services differ in how they send flags and ids);
//   - integer fields take integral numbers that fit the type (not 1.5, not "42");
//   - floating fields take any number; bool fields take true and false only;
//   - list fields take arrays whose every element converts, else the whole list is absent;
//   - nested record fields take objects.
// ParseJson reports text that is not JSON, or JSON that is not an object, as
// nothing; it never throws.

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace services {

class JsonReader;

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
concept JsonRecord = requires(const JsonReader& reader, T& record) {
  ReadJson(reader, record);
};

}  // namespace detail

class JsonReader {
 public:
  // `object` must outlive the reader.
  explicit JsonReader(const nlohmann::json& object) : object_(object) {}

  template <class T>
  void Read(std::string_view key, std::optional<T>& field) const {
    field.reset();
    if (!object_.is_object()) return;
    const auto it = object_.find(key);
    if (it == object_.end()) return;
    field = Convert<T>(*it);
  }

  bool Has(std::string_view key) const { return object_.is_object() && object_.contains(key); }
  const nlohmann::json& Json() const { return object_; }

  template <class T>
  static std::optional<T> Convert(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    if constexpr (std::is_same_v<T, std::string>) {
      if (value.is_string()) return value.get<std::string>();
      if (value.is_boolean()) return std::string(value.get<bool>() ? "true" : "false");
      if (value.is_number()) return value.dump();
      return std::nullopt;
    } else if constexpr (std::is_same_v<T, bool>) {
      if (value.is_boolean()) return value.get<bool>();
      return std::nullopt;
    } else if constexpr (std::is_integral_v<T>) {
      if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
      } else if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if constexpr (std::is_signed_v<T>) {
          if (n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
        } else {
          if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max()) return static_cast<T>(n);
        }
      }
      return std::nullopt;
    } else if constexpr (std::is_floating_point_v<T>) {
      if (value.is_number()) return value.get<T>();
      return std::nullopt;
    } else if constexpr (detail::IsVector<T>::value) {
      if (!value.is_array()) return std::nullopt;
      T list;
      list.reserve(value.size());
      for (const auto& element : value) {
        auto item = Convert<typename T::value_type>(element);
        if (!item) return std::nullopt;
        list.push_back(std::move(*item));
      }
      return list;
    } else {
      static_assert(detail::JsonRecord<T>, "a record field needs ReadJson(const JsonReader&, T&)");
      if (!value.is_object()) return std::nullopt;
      T record{};
      ReadJson(JsonReader(value), record);
      return record;
    }
  }

 private:
  const nlohmann::json& object_;
};

// Parses `text` as JSON without throwing; nothing when it is not JSON.
std::optional<nlohmann::json> ParseJsonText(std::string_view text);

// Fills a Record from `text`, which must hold one JSON object.
template <detail::JsonRecord Record>
std::optional<Record> ParseJson(std::string_view text) {
  const auto json = ParseJsonText(text);
  if (!json || !json->is_object()) return std::nullopt;
  Record record{};
  ReadJson(JsonReader(*json), record);
  return record;
}

}  // namespace services
