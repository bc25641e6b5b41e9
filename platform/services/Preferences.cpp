/*
 * Loads the settings once in the constructor and rewrites the whole file when one changes. Loading
 * sorts the entries into values_, which the getters search, and unread_, which only carries JSON
 * text back to disk; Save merges both into one object. When the constructor refuses a file for its
 * content it fills setAside_, and the next Save that gets that far moves the file away before
 * writing.
 */
#include "services/Preferences.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "services/AtomicFile.h"
#include "text/Printable.h"

namespace services {
namespace {

const char* const kDefaults = "the game starts with its default preferences";

// Keys come from the file and may hold control characters; Printable shows an escape byte as \x1b,
// which keeps the warning on one line.
std::string Quoted(const std::string& key) { return "\"" + text::Printable(key) + "\""; }

}  // namespace

Preferences::Preferences(std::filesystem::path file) : file_(std::move(file)) {
  const std::string name = text::Printable(file_.string());
  std::string error;
  detail::ReadProblem problem = detail::ReadProblem::None;
  const auto content = detail::ReadWholeFile(file_, kMaxFileBytes, error, &problem);
  const std::filesystem::path aside = file_.string() + ".bad";
  const std::string keptAside =
      "; the file is kept as " + text::Printable(aside.string()) + " when a preference is saved";
  // Missing content has three outcomes: a file that is too large will be set aside, another
  // problem is only reported, and an empty error leaves LoadError unset, as on a first start with
  // no file.
  if (!content) {
    if (problem == detail::ReadProblem::TooLarge) {
      setAside_ = aside;
      loadError_ = "the preferences file " + error + "; " + kDefaults + keptAside;
    } else if (!error.empty()) {
      loadError_ = error + "; " + kDefaults;
    }
    return;
  }

  // Deeper values are not built at all (the parse only checks their syntax), so
  // a file of brackets costs no more than its size.
  bool tooDeep = false;
  // Returning false at a start event drops that value while the parse goes on. The outermost value
  // starts at depth 0, so 32 levels pass and the 33rd sets tooDeep.
  const nlohmann::json::parser_callback_t depthBound = [&](int depth, nlohmann::json::parse_event_t event,
                                                           nlohmann::json&) {
    if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
        depth >= kMaxDepth) {
      tooDeep = true;
      return false;
    }
    return true;
  };
  nlohmann::json json;
  // Exceptions stay on here because parse_error carries the byte position for the message. It
  // derives from exception, so its handler has to come first.
  try {
    json = nlohmann::json::parse(*content, depthBound);
  } catch (const nlohmann::json::parse_error& e) {
    setAside_ = aside;
    loadError_ = "the preferences file " + name + " is not JSON (it breaks off at byte " + std::to_string(e.byte) +
                 "); " + kDefaults + keptAside;
    return;
  } catch (const nlohmann::json::exception&) {
    // The parse's other refusal: a number past what a double holds (1e999).
    setAside_ = aside;
    loadError_ = "the preferences file " + name + " is not JSON this game reads (a number out of range); " + kDefaults +
                 keptAside;
    return;
  }
  // A dropped inner value can still leave json an object with a piece missing. Without the tooDeep
  // test it would be accepted, and the next save would lose that piece.
  if (tooDeep || !json.is_object()) {
    setAside_ = aside;
    loadError_ = "the preferences file " + name +
                 (tooDeep ? " nests deeper than " + std::to_string(kMaxDepth) + " levels"
                          : std::string(" holds no JSON object")) +
                 "; " + kDefaults + keptAside;
    return;
  }
  std::string leftOut;
  for (const auto& [key, value] : json.items()) {
    std::optional<Value> read;
    if (value.is_string()) {
      read = value.get<std::string>();
    } else if (value.is_number_unsigned()) {
      // Read as unsigned: above 2^63 a signed read would wrap onto a small negative number.
      const auto number = value.get<unsigned long long>();
      if (number <= static_cast<unsigned long long>(std::numeric_limits<int>::max())) read = static_cast<int>(number);
    } else if (value.is_number_integer()) {
      // The parser stores a number without a minus sign as unsigned, so this branch gets the
      // negative ones.
      const auto number = value.get<long long>();
      if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
        read = static_cast<int>(number);
    }
    if (read) {
      values_.emplace(key, std::move(*read));
    } else {
      // Held as compact JSON text, which Save parses again: [1, 2] becomes "[1,2]".
      unread_.emplace(key, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      leftOut += (leftOut.empty() ? "" : ", ") + Quoted(key);
    }
  }
  if (!leftOut.empty())
    loadError_ = "the preferences file " + name + ": kept " + std::to_string(values_.size()) + " values; " + leftOut +
                 (unread_.size() == 1 ? " is" : " are") +
                 " neither a text nor a whole number this version reads, left in the file but not used";
}

bool Preferences::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

std::optional<std::string> Preferences::GetString(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  // get_if gives null when the variant holds the other kind, so a number is not turned into text.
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
  // A key is in one map at a time: setting "list" to a text drops the unread array stored under
  // it.
  unread_.erase(std::string(key));
  values_.insert_or_assign(std::string(key), std::move(value));
  return Save();
}

bool Preferences::SetInt(std::string_view key, int value) {
  unread_.erase(std::string(key));
  values_.insert_or_assign(std::string(key), value);
  return Save();
}

bool Preferences::DeleteKey(std::string_view key) {
  const bool unread = unread_.erase(std::string(key)) > 0;
  const auto it = values_.find(key);
  // With the key in neither map there is nothing to change, so no write happens. A key held only
  // in unread_, which HasKey reports as absent, is still removed from the file.
  if (it == values_.end() && !unread) return true;
  if (it != values_.end()) values_.erase(it);
  return Save();
}

bool Preferences::Save() {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [key, text] : unread_) json[key] = nlohmann::json::parse(text, nullptr, false);
  // visit writes a text as a JSON string and an int as a JSON number, which is how a reload tells
  // "7" from 7.
  for (const auto& [key, value] : values_) std::visit([&, &key = key](const auto& v) { json[key] = v; }, value);
  // Replacement (U+FFFD) for invalid UTF-8 keeps a bad byte in a name from losing the whole file.
  const std::string bytes = json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // A file that the next start would refuse is not written: the one on disk stays.
  if (bytes.size() > kMaxFileBytes) {
    lastError_ = "the preferences would take more than the " + std::to_string(kMaxFileBytes) + " bytes of " +
                 text::Printable(file_.string()) + "; the change was not saved";
    return false;
  }
  // Comes after the size check, so a change refused for its size leaves the old file under its own
  // name. ENOENT passes because a file that is already gone needs no keeping.
  if (setAside_) {
    // The refused file is kept for its owner rather than overwritten.
    if (std::rename(file_.c_str(), setAside_->c_str()) != 0 && errno != ENOENT) {
      lastError_ = "cannot keep " + text::Printable(file_.string()) + " as " + text::Printable(setAside_->string()) +
                   ": " + std::strerror(errno) + "; the change was not saved";
      return false;
    }
    // Left set, it would make the next save move the good new file over the kept one.
    setAside_.reset();
  }
  // The result is an error text or nothing, so a successful save also clears the error of an
  // earlier one.
  lastError_ = detail::WriteFileAtomically(file_, bytes);
  return !lastError_;
}

}  // namespace services
