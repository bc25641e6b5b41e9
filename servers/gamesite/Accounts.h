#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gamesite/LoginThrottle.h"
#include "gamesite/Store.h"

namespace gamesite {

// Every failing check of a registration, per field, in the order the checks run.
struct Complaints {
  std::vector<std::string> name;
  std::vector<std::string> email;
  std::vector<std::string> password;
  bool empty() const { return name.empty() && email.empty() && password.empty(); }
};

// Checks of form only; whether a name or address is taken is the store's to say.
Complaints ValidateRegistration(std::string_view name, std::string_view email, std::string_view password);

enum class LoginStatus { Success = 0, Invalid = 1, Locked = 2 };

struct LoginResult {
  LoginStatus status = LoginStatus::Invalid;
  std::optional<UserRecord> user;      // set on success
  std::chrono::seconds retryAfter{0};  // set when locked
};

struct RegisterResult {
  bool accepted = false;
  Complaints complaints;  // set when refused
};

// Login and registration. Both calls hash and so block for a while: run them off the I/O
// threads. Safe to call from several threads.
class AccountService {
 public:
  AccountService(Store& store, LoginThrottle& throttle);

  // `address` is where the attempt comes from, for the throttle.
  LoginResult Login(std::string_view name, std::string_view password, std::string_view address);
  RegisterResult Register(std::string_view name, std::string_view email, std::string_view password);

 private:
  Store& store_;
  LoginThrottle& throttle_;
  // Checked against when the name is unknown, so that an unknown name and a wrong password
  // take about the same time.
  std::string dummyHash_;
};

}  // namespace gamesite
