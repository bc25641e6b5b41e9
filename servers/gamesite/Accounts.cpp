#include "gamesite/Accounts.h"

#include <algorithm>

#include "gamesite/Form.h"
#include "gamesite/Passwords.h"

namespace gamesite {

namespace {

constexpr const char* kNameRequired = "The name field is required.";
constexpr const char* kNameLength = "The name must be between 3 and 24 characters.";
constexpr const char* kNameCharacters = "The name may only contain letters, digits, spaces, '_', '-' and '.'.";
constexpr const char* kNameTaken = "The name has already been taken.";
constexpr const char* kEmailRequired = "The email field is required.";
constexpr const char* kEmailInvalid = "The email must be a valid email address.";
constexpr const char* kEmailTaken = "The email has already been taken.";
constexpr const char* kPasswordRequired = "The password field is required.";
constexpr const char* kPasswordLength = "The password must be between 8 and 128 characters.";
constexpr const char* kPasswordText = "The password must be valid UTF-8 text.";

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Names show up in the leaderboard's "name~wins~losses/..." lines, so '~' and '/' (and
// everything else outside this set) stay out.
bool IsNameCharacter(char c) { return IsAsciiAlnum(c) || c == ' ' || c == '_' || c == '-' || c == '.'; }

// A name registration could have accepted. Only these reach the store at login: a store
// may read other bytes differently (PostgreSQL cuts a parameter at a NUL and its lower()
// folds some non-ASCII letters onto ASCII ones), so that "ann\0x" would log in as "ann"
// while the throttle counts it apart from her name.
bool IsPossibleName(std::string_view name) {
  return name.size() >= 3 && name.size() <= 24 && std::all_of(name.begin(), name.end(), IsNameCharacter);
}

bool IsLocalPartCharacter(char c) {
  static constexpr std::string_view kSpecials = "!#$%&'*+/=?^_`{|}~.-";
  return IsAsciiAlnum(c) || kSpecials.find(c) != std::string_view::npos;
}

// A plain address: local@domain.tld, ASCII only.
bool IsWellFormedEmail(std::string_view email) {
  if (email.size() > 254) return false;
  auto at = email.find('@');
  if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  std::string_view local = email.substr(0, at);
  std::string_view domain = email.substr(at + 1);
  if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.' ||
      local.find("..") != std::string_view::npos) {
    return false;
  }
  for (char c : local) {
    if (!IsLocalPartCharacter(c)) return false;
  }
  if (domain.find('.') == std::string_view::npos) return false;
  while (!domain.empty()) {
    auto dot = domain.find('.');
    std::string_view label = domain.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      if (!IsAsciiAlnum(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) break;
    domain.remove_prefix(dot + 1);
    if (domain.empty()) return false;  // a trailing dot
  }
  return true;
}

}  // namespace

Complaints ValidateRegistration(std::string_view name, std::string_view email, std::string_view password) {
  Complaints c;
  if (name.empty()) {
    c.name.push_back(kNameRequired);
  } else {
    bool validText = IsValidUtf8(name);
    std::size_t length = validText ? Utf8Length(name) : name.size();
    if (length < 3 || length > 24) c.name.push_back(kNameLength);
    for (char ch : name) {
      if (!IsNameCharacter(ch)) {
        c.name.push_back(kNameCharacters);
        break;
      }
    }
  }
  if (email.empty()) {
    c.email.push_back(kEmailRequired);
  } else if (!IsWellFormedEmail(email)) {
    c.email.push_back(kEmailInvalid);
  }
  if (password.empty()) {
    c.password.push_back(kPasswordRequired);
  } else if (!IsValidUtf8(password)) {
    c.password.push_back(kPasswordText);
  } else if (std::size_t n = Utf8Length(password); n < 8 || n > 128) {
    c.password.push_back(kPasswordLength);
  }
  return c;
}

AccountService::AccountService(Store& store, LoginThrottle& throttle)
    : store_(store), throttle_(throttle), dummyHash_(Passwords::Unmatchable()) {}

LoginResult AccountService::Login(std::string_view name, std::string_view password, std::string_view address) {
  LoginResult result;
  // No account has such a name: refused before it costs the throttle a key or the server a
  // hash, which tells nothing about the names that are taken.
  if (!IsPossibleName(name)) return result;
  if (auto wait = throttle_.Begin(name, address); wait.count() > 0) {
    result.status = LoginStatus::Locked;
    result.retryAfter = wait;
    return result;
  }
  bool ok = false;
  try {
    auto user = store_.FindUserByName(name);
    // An unknown name costs one hash check too.
    ok = Passwords::Verify(user ? user->passwordHash : dummyHash_, password) && user;
    if (ok) {
      result.status = LoginStatus::Success;
      user->passwordHash.clear();
      result.user = std::move(user);
    }
  } catch (...) {
    throttle_.Finish(name, address, false);
    throw;
  }
  throttle_.Finish(name, address, ok);
  return result;
}

RegisterResult AccountService::Register(std::string_view name, std::string_view email, std::string_view password) {
  RegisterResult result;
  result.complaints = ValidateRegistration(name, email, password);
  if (result.complaints.name.empty() && store_.NameTaken(name)) {
    result.complaints.name.push_back(kNameTaken);
  }
  if (result.complaints.email.empty() && store_.EmailTaken(email)) {
    result.complaints.email.push_back(kEmailTaken);
  }
  if (!result.complaints.empty()) return result;

  NewUser user{std::string(name), std::string(email), Passwords::Hash(password), UtcTimestamp()};
  // Another registration may have taken the name or address while this one was hashing.
  switch (store_.CreateUser(user).result) {
    case CreateUserResult::Created: result.accepted = true; break;
    case CreateUserResult::NameTaken: result.complaints.name.push_back(kNameTaken); break;
    case CreateUserResult::EmailTaken: result.complaints.email.push_back(kEmailTaken); break;
  }
  return result;
}

}  // namespace gamesite
