/*
 * Checks the records client against canned replies, looking at the requests it sends, the log and
 * the nickname. QueryTest keeps the start hook from running and starts single tasks by hand, while
 * ChainTest lets the hook run and counts what the chain sent. Replies are keyed by the text after
 * the gateway address, so the empty key is the handshake. Sending happens inside StartTask;
 * replies arrive only when frames run.
 */
#include "records/GetSetData.h"

#include <gtest/gtest.h>

#include "records/RecordsTestScene.h"

namespace {

using httptask::testing::Ok;
using httptask::testing::Status;
using records::GetSetData;
using records::RecordsReply;

// A GetSetData whose start chain does not run: the queries are tested alone.
struct QueryTest : records::testing::RecordsFixture {
  GetSetData* records = nullptr;
  QueryTest() {
    auto& s = e.CreateScene("main", 1);
    records = &s.CreateObject("GetSetData").AddComponent<GetSetData>();
    // Awake has already run by now and made this the Instance, which the test of a second instance
    // relies on.
    records->SetEnabled(false);  // no start hook
  }
};

TEST_F(QueryTest, TheHandshakeNeedsServerInfoOfFourPiecesAndTheExactAnswer) {
  // The last two fields are what the callback should say and whether a request should go out at
  // all; three pieces still send one, empty server info does not.
  struct Case {
    std::optional<std::string> serverInfo;
    services::HttpResponse reply;
    bool ready;
    bool sent;
  } cases[] = {
      {"host<port<db<user", Ok("ready"), true, true},
      {"<<<", Ok("ready"), true, true},  // empty pieces count
      {"a<b<c", Ok("ready"), false, true},
      {"host<port<db<user", Ok("ready\n"), false, true},
      {"host<port<db<user", Ok("Ready"), false, true},
      {"host<port<db<user", Status(500, "ready"), false, true},
      {"", Ok("ready"), false, false},
      {std::nullopt, Ok("ready"), false, false},
  };
  for (const auto& c : cases) {
    SetServerInfo(c.serverInfo);
    replies[""] = c.reply;
    const std::size_t before = stub->requests().size();
    std::optional<bool> ready;
    records->StartTask(records->ReadyToUse([&](bool r) { ready = r; }));
    if (!c.sent) {
      // Compares with false rather than testing for it, so a callback that never ran, leaving the
      // optional empty, fails too.
      EXPECT_EQ(ready, false) << "called back inside the starting call";
      EXPECT_EQ(stub->requests().size(), before);
      continue;
    }
    EXPECT_EQ(records->gatewayAddress(), records::testing::kGateway);
    // Tests that the optional is still empty: the request is out and the address set, but the
    // callback has not run.
    EXPECT_FALSE(ready);
    e.RunFrames(1);
    EXPECT_EQ(ready, c.ready) << c.serverInfo.value_or("(none)") << " / " << c.reply.body;
    EXPECT_EQ(stub->urls().back(), records::testing::kGateway);
  }
  // The log gathers lines over the whole loop; this one comes from the case answered with status
  // 500.
  EXPECT_TRUE(logged->Contains("HTTP/1.1 500"));
}

TEST_F(QueryTest, QueriesAppendTheirProtocolToTheGatewayAddress) {
  // No frame runs in this test: starting the handshake is enough to set the address for the
  // queries that follow.
  records->StartTask(records->ReadyToUse([](bool) {}));
  records->StartTask(records->getRowData("users", "name", "id", "42", [](const RecordsReply&) {}));
  records->StartTask(
      records->updateLine("user_actions", "action", "load_android", "id", "42", [](const RecordsReply&) {}));
  records->StartTask(records->getLeaderboard("users", [](const RecordsReply&) {}));
  // Both the column name and the key hold characters that need escaping: ' becomes %27, & %26, a
  // space %20 and / %2F.
  records->StartTask(records->getRowData("users", "name's", "id", "4&2 /x", [](const RecordsReply&) {}));
  // Comparing the whole list also pins the order and rules out extra requests.
  EXPECT_EQ(
      queries(),
      (std::vector<std::string>{
          "",
          "&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=42",
          "&function=7&tableName=user_actions&valueType=action&value=load_android&queryValueType=id&queryValue=42",
          "&function=9&tableName=users",
          "&function=8&tableName=users&valueType=name%27s&queryValueType=id&queryValue=4%262%20%2Fx",
      }));
}

TEST_F(QueryTest, AFailedQueryHandsOnTheErrorTextMarkedAsFailed) {
  records->StartTask(records->ReadyToUse([](bool) {}));
  // The error page's body looks like a name, so handing on the body instead of the status line
  // would show below.
  replies["&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=42"] =
      Status(500, "Ann from the error page");
  replies["&function=9&tableName=users"] = httptask::testing::NetworkError("Could not connect to server");
  std::optional<RecordsReply> read, board;
  records->StartTask(records->getRowData("users", "name", "id", "42", [&](const RecordsReply& r) { read = r; }));
  records->StartTask(records->getLeaderboard("users", [&](const RecordsReply& r) { board = r; }));
  e.RunFrames(1);
  ASSERT_TRUE(read && board);
  EXPECT_TRUE(read->failed);
  EXPECT_EQ(read->text, "HTTP/1.1 500");
  EXPECT_TRUE(board->failed);
  EXPECT_EQ(board->text, "Could not connect to server");
  EXPECT_TRUE(logged->Contains("Could not connect to server"));  // the leaderboard logs its failure
  EXPECT_FALSE(logged->Contains("HTTP/1.1 500"));                // a read does not
}

TEST_F(QueryTest, AQueryBeforeTheHandshakeGoesNowhereAndFails) {
  std::optional<RecordsReply> read;
  // ReadyToUse was not started, so there is no address and the query gets an operation that has
  // already failed.
  records->StartTask(records->getRowData("users", "name", "id", "42", [&](const RecordsReply& r) { read = r; }));
  e.RunFrames(1);
  EXPECT_TRUE(stub->requests().empty());
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->failed);
  EXPECT_FALSE(read->text.empty());
}

TEST_F(QueryTest, ASecondInstanceRemovesItsObjectAndLeavesTheFirst) {
  engine::Ref<engine::GameObject> second = e.activeScene()->CreateObject("second");
  second->AddComponent<GetSetData>();
  // The second component's Awake has run but must not have replaced the first; its object goes by
  // the end of the frame below.
  EXPECT_EQ(GetSetData::Instance.get(), records);
  e.RunFrames(1);
  EXPECT_FALSE(second);
  EXPECT_EQ(e.activeScene()->Find("second"), nullptr);
  EXPECT_EQ(GetSetData::Instance.get(), records);
  // The first component is disabled, so a request here could only have come from the second.
  EXPECT_EQ(stub->requests().size(), 0u);  // the second one started no chain
}

// The chain at start, through the component's own start hook.
struct ChainTest : records::testing::RecordsFixture {
  // These strings serve as keys for the replies and for counting, so a changed parameter name or
  // order in the client makes the chain tests fail.
  const std::string userIdRead = "&function=8&tableName=user_actions&valueType=user_id&queryValueType=id&queryValue=42";
  const std::string actionRead = "&function=8&tableName=user_actions&valueType=action&queryValueType=id&queryValue=42";
  const std::string nameRead = "&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=42";
  const std::string userIdWrite =
      "&function=7&tableName=user_actions&valueType=user_id&value=42&queryValueType=id&queryValue=42";
  const std::string actionWrite =
      "&function=7&tableName=user_actions&valueType=action&value=load_android&queryValueType=id&queryValue=42";

  // By default the row already holds the player's id, so the chain has no id to write; tests
  // override single replies. The nickname "before" tells an untouched name from one that was set.
  ChainTest() {
    preferences->SetString("id", "42");
    replies[userIdRead] = Ok("42");
    replies[actionRead] = Ok("load_android");
    replies[nameRead] = Ok("Ann");
    replies[userIdWrite] = Ok("updated");
    replies[actionWrite] = Ok("updated");
    realtime->SetLocalNickname("before");
  }
  void Run() {
    e.CreateScene("main", 1).CreateObject("GetSetData").AddComponent<GetSetData>();
    // The chain is two requests deep, such as handshake then name, or read then write; the frames
    // leave room for both replies.
    e.RunFrames(4);
  }
};

TEST_F(ChainTest, AMatchingRowGetsOnlyTheStartActionAndTheNameBecomesTheNickname) {
  Run();
  EXPECT_EQ(GetSetData::Instance->ID(), "42");
  EXPECT_EQ(Count(userIdWrite), 0u);
  EXPECT_EQ(Count(actionWrite), 1u);
  EXPECT_EQ(realtime->LocalNickname(), "Ann");
  EXPECT_TRUE(logged->Contains("updated"));
}

TEST_F(ChainTest, ARowWithoutTheIdGetsIt) {
  // An empty reply differs from "42", so the id is written, and the action is written as before.
  replies[userIdRead] = Ok("");
  Run();
  EXPECT_EQ(Count(userIdWrite), 1u);
  EXPECT_EQ(Count(actionWrite), 1u);
}

TEST_F(ChainTest, AFailedHandshakeSetsNoNicknameButTheStartActionIsWritten) {
  replies[""] = Ok("busy");
  // The action's handler does not look at its reply, so even a failed read is followed by the
  // write.
  replies[actionRead] = Status(500);
  Run();
  EXPECT_TRUE(logged->Contains("Not Ready"));
  EXPECT_EQ(Count(nameRead), 0u);
  EXPECT_EQ(realtime->LocalNickname(), "before");
  EXPECT_EQ(Count(actionWrite), 1u);
}

TEST_F(ChainTest, AFailedNameReadNeverBecomesTheNicknameAndAnEmptyNameDoes) {
  replies[nameRead] = Status(500);
  Run();
  EXPECT_EQ(realtime->LocalNickname(), "before");
  // The second run builds a new scene with a new component, while the nickname is still "before";
  // only a successful read can make it empty.
  replies[nameRead] = Ok("");
  Run();
  EXPECT_EQ(realtime->LocalNickname(), "");
}

TEST_F(ChainTest, WithoutAStoredIdEveryQueryCarriesAnEmptyKey) {
  preferences->DeleteKey("id");
  replies["&function=8&tableName=user_actions&valueType=action&queryValueType=id&queryValue="] = Ok("");
  Run();
  EXPECT_EQ(GetSetData::Instance->ID(), "");
  // Keeps the loop from passing on an empty list: the handshake, two reads and at least one
  // follow-up must be there.
  ASSERT_GE(queries().size(), 4u);
  for (const auto& q : queries()) {
    // The handshake appends nothing to the address and so carries no key.
    if (!q.empty()) {
      EXPECT_TRUE(q.ends_with("&queryValue=")) << q;
    }
  }
  EXPECT_EQ(
      Count("&function=7&tableName=user_actions&valueType=action&value=load_android&queryValueType=id&queryValue="),
      1u);
}

TEST_F(ChainTest, EndingTheSceneEndsTheChainWithoutItsHandlers) {
  stub->handler = nullptr;  // every request stays pending
  e.CreateScene("main", 1).CreateObject("GetSetData").AddComponent<GetSetData>();
  e.RunFrames(1);
  // The handshake and the two reads; the follow-ups wait for replies that never come.
  ASSERT_EQ(stub->requests().size(), 3u);
  // Replacing the scene destroys the component, which cancels its pending requests and empties the
  // Instance.
  e.CreateScene("next");
  for (const auto& r : stub->requests()) EXPECT_TRUE(r->cancelled);
  EXPECT_FALSE(GetSetData::Instance);
}

}  // namespace
