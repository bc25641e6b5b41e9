/*
 * Checks the form rules of registration and the early refusal of impossible names at login. The
 * registration tests call the validation function directly and compare whole lists of messages, so
 * a missing, extra or reordered complaint fails. The login test runs the service on a SQLite store
 * and reads the throttle's key count to see how far an attempt got.
 */
#include "gamesite/Accounts.h"

#include <gtest/gtest.h>

#include "gamesite/TestDatabases.h"

namespace gamesite {
namespace {

// An empty list means that the field must pass without complaint.
struct RegistrationCase {
  const char* label;
  std::string name, email, password;
  std::vector<std::string> nameComplaints, emailComplaints, passwordComplaints;
};

// The texts are repeated here because the service keeps its own in an unnamed namespace; rewording
// one there means changing it here too.
const std::string kLength = "The name must be between 3 and 24 characters.";
const std::string kChars = "The name may only contain letters, digits, spaces, '_', '-' and '.'.";
const std::string kEmail = "The email must be a valid email address.";
const std::string kPassword = "The password must be between 8 and 128 characters.";

TEST(AccountsTest, RegistrationChecksListEveryFailureOfEachField) {
  // The limits are tested from both sides: 24 and 25 letters in a name, 7 and 8 or 128 and 129
  // characters in a password. The non-ASCII name has two bad bytes but expects one complaint,
  // since the check stops at the first.
  const RegistrationCase cases[] = {
      {"fine", "Ann_B-1.x y", "ann@example.com", "12345678", {}, {}, {}},
      {"longest", std::string(24, 'a'), "a.b+c@mail.example.org", std::string(128, 'p'), {}, {}, {}},
      {"all empty",
       "",
       "",
       "",
       {"The name field is required."},
       {"The email field is required."},
       {"The password field is required."}},
      {"short and bad characters", "a~", "ann@example.com", "12345678", {kLength, kChars}, {}, {}},
      {"leaderboard separators", "Ann/Bob", "ann@example.com", "12345678", {kChars}, {}, {}},
      {"too long", std::string(25, 'a'), "ann@example.com", "12345678", {kLength}, {}, {}},
      {"not ASCII", "J\xC3\xB6rg", "ann@example.com", "12345678", {kChars}, {}, {}},
      {"quote", "O'Neil", "ann@example.com", "12345678", {kChars}, {}, {}},
      {"short password", "Ann", "ann@example.com", "1234567", {}, {}, {kPassword}},
      {"long password", "Ann", "ann@example.com", std::string(129, 'p'), {}, {}, {kPassword}},
      // Characters, not bytes: eight two-byte letters are enough.
      {"password in characters",
       "Ann",
       "ann@example.com",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       {},
       {},
       {}},
  };
  for (const auto& c : cases) {
    auto complaints = ValidateRegistration(c.name, c.email, c.password);
    EXPECT_EQ(complaints.name, c.nameComplaints) << c.label;
    EXPECT_EQ(complaints.email, c.emailComplaints) << c.label;
    EXPECT_EQ(complaints.password, c.passwordComplaints) << c.label;
  }
}

TEST(AccountsTest, EmailMustBeAPlainAddress) {
  for (const char* good : {"a@b.co", "first.last+tag@sub.example.com", "x_y@a-b.example"}) {
    EXPECT_TRUE(ValidateRegistration("Ann", good, "12345678").email.empty()) << good;
  }
  // The last two dot cases fail differently: "example..com" has an empty label in the middle,
  // while "example.com." leaves nothing after its final dot.
  for (const char* bad : {"ann", "ann@", "@example.com", "ann@example", "ann@@example.com", "a b@example.com",
                          "ann@example..com", ".ann@example.com", "ann@-example.com", "ann@example.com.",
                          "ann@exa_mple.com", "ann\"@example.com", "\xC3\xA9@example.com"}) {
    EXPECT_EQ(ValidateRegistration("Ann", bad, "12345678").email, std::vector<std::string>{kEmail}) << bad;
  }
}

TEST(AccountsTest, NamesNoAccountCanHaveAreRefusedBeforeTheThrottle) {
  testing::TestDatabase database(testing::Backend::Sqlite);
  auto store = OpenStore(database.db(), database.dataDir());
  LoginThrottle throttle;
  AccountService accounts(*store, throttle);
  // The explicit length 5 keeps the NUL and the "x". Without it the string would end at "Ann", a
  // possible name, which would reach the throttle.
  for (const std::string& name : {std::string(16 * 1024, 'a'), std::string("a~b"), std::string("Ann\0x", 5)}) {
    EXPECT_EQ(accounts.Login(name, "password", "10.0.0.1").status, LoginStatus::Invalid);
  }
  EXPECT_EQ(throttle.Keys(), 0u) << "nothing kept for them";
  // The status is the same as for the names above, so only the key count shows that this attempt
  // went further.
  EXPECT_EQ(accounts.Login("Nobody", "password", "10.0.0.1").status, LoginStatus::Invalid);
  EXPECT_EQ(throttle.Keys(), 2u) << "a possible name counts, for its account and its source";
}

}  // namespace
}  // namespace gamesite
