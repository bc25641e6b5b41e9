/*
 * Feeds reply texts through ParseJson into small records and checks which fields come out filled.
 * The records nest: a Reply holds an Account and a Complaints, so one parse runs all three
 * ReadJson overloads by way of JsonReader::Convert. The tests go from well-formed replies to
 * wrongly typed values to text that is no object.
 */
#include "services/Json.h"

#include <gtest/gtest.h>

namespace services {
namespace {

struct Account {
  std::optional<std::int32_t> id;
  std::optional<std::string> name;
  // A text field, so true and "true" in a reply both arrive as "true".
  std::optional<std::string> success;
  std::optional<bool> verified;
  std::optional<double> score;
};
void ReadJson(const JsonReader& in, Account& a) {
  in.Read("id", a.id);
  in.Read("name", a.name);
  in.Read("success", a.success);
  in.Read("verified", a.verified);
  in.Read("score", a.score);
}

struct Complaints {
  std::optional<std::vector<std::string>> name;
  std::optional<std::vector<std::string>> email;
};
void ReadJson(const JsonReader& in, Complaints& c) {
  in.Read("name", c.name);
  in.Read("email", c.email);
}

struct Reply {
  std::optional<std::string> success;
  std::optional<Account> user;
  std::optional<Complaints> error;
};
void ReadJson(const JsonReader& in, Reply& r) {
  in.Read("success", r.success);
  in.Read("user", r.user);
  in.Read("error", r.error);
}

TEST(Json, FillsPresentKeysAndLeavesTheOthersAbsent) {
  const auto reply = ParseJson<Reply>(
      R"({"success": "true", "extra": [1, 2], "user": {"id": 42, "name": "Ann", "score": 1.5},
          "error": {"name": [], "email": ["taken", "bad"]}})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->success, "true");
  ASSERT_TRUE(reply->user);
  EXPECT_EQ(reply->user->id, 42);
  EXPECT_EQ(reply->user->name, "Ann");
  EXPECT_EQ(reply->user->score, 1.5);
  EXPECT_FALSE(reply->user->verified);
  EXPECT_FALSE(reply->user->success);
  ASSERT_TRUE(reply->error);
  // An empty array gives a present, empty list, which is not the same as an absent one.
  EXPECT_EQ(reply->error->name, std::vector<std::string>{});
  EXPECT_EQ(reply->error->email, (std::vector<std::string>{"taken", "bad"}));

  const auto empty = ParseJson<Reply>("{}");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->success || empty->user || empty->error);
}

TEST(Json, WrongTypesLeaveOnlyTheirFieldAbsent) {
  struct Case {
    const char* json;
    std::optional<std::int32_t> id;
    std::optional<std::string> name;
    std::optional<std::string> success;
  };
  // 2147483648 is one past the largest int32, so id is absent, while -2147483648 is the smallest
  // and fits. The text " True " keeps its spaces and capital.
  const Case cases[] = {
      {R"({"id": "42", "name": 7, "success": true})", std::nullopt, "7", "true"},
      {R"({"id": 1.5, "name": null, "success": false})", std::nullopt, std::nullopt, "false"},
      {R"({"id": 2147483648, "name": ["a"], "success": {}})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"id": -2147483648, "name": "", "success": " True "})", -2147483648, "", " True "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto account = ParseJson<Account>(c.json);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->id, c.id);
    EXPECT_EQ(account->name, c.name);
    EXPECT_EQ(account->success, c.success);
  }
  const auto lists = ParseJson<Complaints>(R"({"name": ["ok", null], "email": "not a list"})");
  ASSERT_TRUE(lists);
  EXPECT_FALSE(lists->name) << "a list with one bad element is absent as a whole";
  EXPECT_FALSE(lists->email);
  const auto nested = ParseJson<Reply>(R"({"user": "Ann"})");
  ASSERT_TRUE(nested);
  EXPECT_FALSE(nested->user);
}

TEST(Json, TextThatIsNoJsonObjectIsAFailureNotAnException) {
  // The first four texts fail in ParseJsonText; the last four are valid JSON and are turned away
  // by the is_object check in ParseJson.
  for (const char* text : {"", "Login Failed", "<html>500</html>", "{\"id\": ", "[1, 2]", "\"text\"", "42", "null"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseJson<Reply>(text));
  }
  EXPECT_FALSE(ParseJsonText("{nope"));
  // ParseJsonText takes any JSON value, so an array passes here.
  EXPECT_TRUE(ParseJsonText("[1]"));
}

}  // namespace
}  // namespace services
