// The start-up gate, the records chain and the leaderboard of the authored
// scenes, against the real gamesite over HTTPS with its own CA trusted.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "content/LaunchOptions.h"
#include "content/Scenes.h"
#include "engine/Engine.h"
#include "httptask/HttpTask.h"
#include "records/GetSetData.h"
#include "records/LeaderboardScreen.h"
#include "records/RealtimeClientStandIn.h"
#include "services/Application.h"
#include "services/HttpClient.h"
#include "services/testing/TestCertificates.h"
#include "services/testing/TestHttpsServer.h"
#include "tests/integration/startup/GamesiteProcess.h"

namespace {

using integration::GamesiteProcess;
using integration::Store;

// The tests compare these exactly with the colour of a status line, so each stands for one fixed
// outcome rather than a shade.
const glm::vec4 kWhite{1, 1, 1, 1}, kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1};
constexpr const char* kNetworkMessage = "Network Connection Error!, Check Your Internet Connection";

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One run of the game client: its own engine, the authored scenes, a data folder.
class Client {
 public:
  // The engine comes before the capture because the capture is built from e.log(). Members are
  // destroyed in reverse, so the capture also goes before the engine it listens to.
  engine::Engine e;
  engine::LogCapture log{e.log()};

  Client(const std::string& site, const std::filesystem::path& caFile, const std::filesystem::path& data,
         const std::filesystem::path& resources) {
    auto options = std::make_shared<content::LaunchOptions>();
    options->values = {
        {"site", site}, {"ca", caFile.string()}, {"data-dir", data.string()}, {"resources", resources.string()}};
    e.SetService(options);
    // Each frame waits for the requests in flight, so that the checks below
    // may count frames whatever the site's speed.
    services::HttpSettings http;
    http.extraCaFile = caFile.string();
    httptask::InstallHttpClient(e, std::make_shared<services::HttpClient>(http),
                                httptask::PollMode::CompleteWithinFrame);
    content::RegisterStartupScenes(e.catalog());
  }

  // Two frames are enough for the version check to be answered, since a request completes within
  // its frame. The tests look at the panels straight afterwards.
  void Start() {
    e.LoadScene("startup");
    e.RunFrames(2);
  }
  // The tests read a null result as "this panel is not shown", for instance to tell whether the
  // gate let the player through to loginPanel.
  engine::GameObject* Find(const char* name) const { return e.activeScene()->Find(name); }
  template <class T>
  T& Get(const char* name) {
    // A missing object throws with its name, so a renamed or hidden control is reported by name
    // instead of through a null pointer.
    engine::GameObject* o = Find(name);
    if (!o) throw std::runtime_error(std::string("no object ") + name);
    return *o->GetComponent<T>();
  }
  void Type(const char* name, const std::string& text) { Get<ui::InputField>(name).SetText(text); }
  // The default of eight frames leaves room for a chain of requests and a scene change. Clicks
  // that only switch panels pass 0, because their effect is visible at once.
  void Click(const char* name, int frames = 8) {
    Get<ui::Button>(name).Click();
    e.RunFrames(frames);
  }
  void Login(const std::string& name, const std::string& password) {
    Type("loginUsername", name);
    Type("loginPassword", password);
    Click("loginButton");
  }
  void Register(const std::string& name, const std::string& email, const std::string& password) {
    // Opens the form only when it is not already up, so this works both from the login form and
    // after a refusal that left registerPanel open.
    if (!Find("registerPanel")) Click("showRegisterButton", 0);
    Type("registerUsername", name);
    Type("registerEmail", email);
    Type("registerPassword", password);
    Click("registerButton", 2);
  }
  std::size_t Count(const std::string& line) const {
    std::size_t n = 0;
    // The whole line must match. Each comparison adds 0 or 1, so "updated" is not counted inside a
    // longer line.
    for (const auto& l : log.lines()) n += l.text == line;
    return n;
  }
  // Counts connections opened by this client's own HttpClient to the loopback host that the site
  // address uses. A request over a reused connection adds nothing.
  std::size_t Connections() const { return e.Service<services::HttpClient>()->ConnectionsMade("127.0.0.1"); }
  std::string AllLogText() const {
    std::string all;
    for (const auto& l : log.lines()) all += l.text + "\n";
    return all;
  }
};

// Each test runs once per store with its own site process and temporary folder. Clients made
// within one test share folder/data, so a second client acts as a later start on the same device.
class StartupAgainstGamesite : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before any process is started, which leaves site empty, and the
    // test body does not run.
    if (GetParam() == Store::Postgres && !integration::PostgresAvailable())
      GTEST_SKIP() << "no PostgreSQL test cluster (run under pg_virtualenv)";
    site.emplace(GetParam());
    // Goes into the folder that NewClient passes as "resources", next to the data folder and not
    // inside it. The temporary stream closes the file at the end of the statement, before a client
    // can read it.
    std::ofstream(folder / "serverInfo.txt") << "gamesite<records<users<user_actions";
    std::filesystem::create_directory(folder / "data");
  }
  // The callback is reset by a free function, not through a client, so it is done after every test
  // to keep one test's setting from reaching the next.
  void TearDown() override { services::ResetCertificateValidationCallback(); }

  // An empty address means the fixture's own site. The CA file comes from site in either case, so
  // site must hold a running process when this is called.
  std::unique_ptr<Client> NewClient(std::string siteAddress = "") {
    return std::make_unique<Client>(siteAddress.empty() ? site->siteAddress() : siteAddress, site->caFile(),
                                    folder / "data", folder.Path());
  }
  // A new account, logged in once so that its id is stored; back at a fresh first scene.
  void RegisterAndLogIn(const std::string& name, const std::string& password) {
    // This client is gone when the helper returns. What remains is the account on the site and the
    // files in folder/data, from which the next client picks up the id.
    auto c = NewClient();
    c->Start();
    c->Register(name, name + "@example.org", password);
    ASSERT_TRUE(c->Find("loginPanel")) << c->Get<ui::Text>("registerMessage").text;
    c->Login(name, password);
    ASSERT_EQ(c->e.activeScene()->name(), "main");
  }

  // Optional so that a skipped test starts nothing and the version test can stop the process early
  // with reset().
  std::optional<GamesiteProcess> site;
  services::testing::TemporaryFolder folder;
};

TEST_P(StartupAgainstGamesite, TheVersionFileOpensTheGateOrExplainsWhyNot) {
  {
    auto c = NewClient();
    c->Start();
    EXPECT_TRUE(c->Find("loginPanel"));
    EXPECT_FALSE(c->Find("warningPanel"));
    EXPECT_TRUE(c->log.Contains("Version Check Success"));
  }
  {
    auto c = NewClient(site->siteAddress() + "nothing-here/");  // answers 404
    c->Start();
    EXPECT_EQ(c->Get<ui::Text>("warningMessage").text, kNetworkMessage);
    EXPECT_FALSE(c->Find("loginPanel"));
  }
  // From here on site is empty, so the loop builds its clients directly: NewClient would read the
  // CA file of a process that no longer exists.
  site.reset();
  // The padded version must pass, so white space around the published text does not count. The
  // version with ".1" added must fail, so matching only the beginning is not enough.
  for (const auto& [published, ok] : {std::pair{" " + std::string(services::Application::Version()) + "\n", true},
                                      std::pair{std::string(services::Application::Version()) + ".1", false}}) {
    GamesiteProcess other(GetParam(), {"--published-version", published});
    Client c(other.siteAddress(), other.caFile(), folder / "data", folder.Path());
    c.Start();
    EXPECT_EQ(c.Find("loginPanel") != nullptr, ok) << published;
    if (!ok) {
      EXPECT_EQ(c.Get<ui::Text>("warningMessage").text,
                "Old Version, Please Download Latest Version On " + other.siteAddress());
    }
  }
}

TEST_P(StartupAgainstGamesite, RegistrationAndLoginWithTheirStatusLines) {
  auto c = NewClient();
  c->Start();
  c->Register("Ann", "ann@example.org", "correct-horse-9");
  ASSERT_TRUE(c->Find("loginPanel")) << c->Get<ui::Text>("registerMessage").text;
  EXPECT_FALSE(c->Find("registerPanel"));
  EXPECT_FALSE(c->Get<ui::Text>("loginMessage").text.empty());
  EXPECT_EQ(c->Get<ui::Text>("loginMessage").color, kWhite);
  EXPECT_EQ(c->Get<ui::InputField>("loginUsername").text(), "Ann") << "the new name is ready to log in with";
  EXPECT_EQ(c->Get<ui::InputField>("loginPassword").text(), "");

  // The same name in other letters, a bad e-mail address: the name's complaint comes first.
  c->Register("ANN", "not-an-address", "short");
  ASSERT_TRUE(c->Find("registerPanel"));
  // The reference points into the open panel, so it is read before backButton leaves that panel.
  const ui::Text& refusal = c->Get<ui::Text>("registerMessage");
  EXPECT_NE(refusal.text, "Account Creation Successful");
  // Searching for "ame" accepts both "Name" and "name" without fixing the wording.
  EXPECT_NE(refusal.text.find("ame"), std::string::npos) << refusal.text;  // about the name
  EXPECT_EQ(refusal.color, kGreen);  // the refusal keeps the colour of the request step
  EXPECT_TRUE(c->Get<ui::ControlGroup>("canvasGroup").interactable);
  c->Click("backButton", 0);

  c->Login("Ann", "wrong-password-1");
  EXPECT_EQ(c->Get<ui::Text>("loginMessage").text, "Login Failed");
  EXPECT_EQ(c->Get<ui::Text>("loginMessage").color, kRed);
  EXPECT_EQ(c->Get<ui::Text>("loginReason").text, "Wrong name or password") << "the site's answer tells why";
  // The form must be usable again after a failure, or the next Login could not go through.
  EXPECT_TRUE(c->Get<ui::ControlGroup>("canvasGroup").interactable);
  // The file may not exist yet, which is fine. If it does, a failed login must not have put the
  // name in it.
  EXPECT_FALSE(std::filesystem::exists(folder / "data" / "preferences.json") &&
               ReadFile(folder / "data" / "preferences.json").find("Ann") != std::string::npos);

  c->Login("Ann", "correct-horse-9");
  ASSERT_EQ(c->e.activeScene()->name(), "main");
  // The extra frames let the chain of the main scene finish, so that the id and nickname read
  // below have arrived.
  c->e.RunFrames(4);
  const std::string id = records::GetSetData::Instance->ID();
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(c->e.Service<records::NicknameAccess>()->LocalNickname(), "Ann");

  // What the device keeps: no password in the preferences, none in clear anywhere.
  const std::string preferences = ReadFile(folder / "data" / "preferences.json");
  EXPECT_NE(preferences.find("Ann"), std::string::npos);
  EXPECT_NE(preferences.find(id), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(folder / "data"))
    EXPECT_EQ(ReadFile(entry.path()).find("correct-horse-9"), std::string::npos) << entry.path();
  EXPECT_EQ(c->AllLogText().find("correct-horse-9"), std::string::npos);
  EXPECT_EQ(site->LogText().find("correct-horse-9"), std::string::npos);
  EXPECT_EQ(c->AllLogText().find("argon2"), std::string::npos);

  // The next start finds the login form filled in.
  auto next = NewClient();
  next->Start();
  EXPECT_EQ(next->Get<ui::InputField>("loginUsername").text(), "Ann");
  // The password comes back although the scan above found it in no file in clear, so it has to be
  // kept there in another form.
  EXPECT_EQ(next->Get<ui::InputField>("loginPassword").text(), "correct-horse-9");
  EXPECT_EQ(next->Get<ui::Text>("loginMessage").text, "");  // not logged in by itself
}

// The site slows down a name that keeps failing: the form says so, not "wrong password" again.
TEST_P(StartupAgainstGamesite, RepeatedFailedLoginsSayTooManyAttempts) {
  auto c = NewClient();
  c->Start();
  c->Register("Cyra", "cyra@example.org", "right-password-7");
  ASSERT_TRUE(c->Find("loginPanel")) << c->Get<ui::Text>("registerMessage").text;
  c->Login("Cyra", "wrong-password-0");
  EXPECT_EQ(c->Get<ui::Text>("loginReason").text, "Wrong name or password");
  std::string reason;
  // At most nine more failures follow the first one, ten in all. The loop ends as soon as the
  // reason changes, so the test does not depend on the exact limit.
  for (int i = 1; i < 10 && reason != "Too many failed attempts: wait a few minutes and try again"; ++i) {
    c->Login("Cyra", "wrong-password-" + std::to_string(i));
    ASSERT_EQ(c->Get<ui::Text>("loginMessage").text, "Login Failed");
    reason = c->Get<ui::Text>("loginReason").text;
  }
  EXPECT_EQ(reason, "Too many failed attempts: wait a few minutes and try again");
}

TEST_P(StartupAgainstGamesite, TheRecordsChainAtEveryStart) {
  RegisterAndLogIn("Bea", "correct-horse-9");
  // The first start wrote the id and the start action: two writes. Each later
  // start finds the id and writes only the start action, over one connection.
  for (int run = 0; run < 2; ++run) {
    auto c = NewClient();
    // Loads main directly, past the gate and the login form, so the id can only come from the data
    // folder.
    c->e.LoadScene("main");
    c->e.RunFrames(4);
    EXPECT_EQ(c->Count("updated"), 1u) << "run " << run;
    EXPECT_EQ(c->e.Service<records::NicknameAccess>()->LocalNickname(), "Bea");
    // The requests of the chain follow one another over the same connection; opening one per
    // request would raise this count.
    EXPECT_EQ(c->Connections(), 1u);
  }
}

TEST_P(StartupAgainstGamesite, WithoutAStoredIdTheChainAsksWithAnEmptyKey) {
  auto c = NewClient();
  c->e.LoadScene("main");
  c->e.RunFrames(4);
  EXPECT_EQ(records::GetSetData::Instance->ID(), "");
  EXPECT_EQ(c->Count("updated"), 0u);  // a write needs an account
  EXPECT_EQ(c->e.Service<records::NicknameAccess>()->LocalNickname(), "");
}

TEST_P(StartupAgainstGamesite, TheLeaderboardListsTheServicesRankingAndTheLocalLine) {
  RegisterAndLogIn("Cyd", "correct-horse-9");
  {
    auto other = NewClient();
    other->Start();
    // Dee registers but does not log in, so the id stored in the shared data folder is still Cyd's
    // and the local line below is Cyd's.
    other->Register("Dee", "dee@example.org", "correct-horse-9");
  }
  ASSERT_TRUE(site->SetRecord("Cyd", 3, 2));
  ASSERT_TRUE(site->SetRecord("Dee", 7, 1));

  auto c = NewClient();
  c->e.LoadScene("main");
  c->e.RunFrames(3);
  c->Click("leaderboardButton", 4);
  auto& board = c->Get<records::DefaultLeaderboardScreen>("Leaderboard");
  std::vector<std::string> lines;
  for (const auto& line : board.users())
    lines.push_back(line->Rank() + " " + line->Player() + " " + line->Wins() + " " + line->Losses());
  // Dee registered second but has more wins, 7 against 3, so rank 1 shows that the list does not
  // simply follow the order of registration.
  EXPECT_EQ(lines, (std::vector<std::string>{"1 Dee 7 1", "2 Cyd 3 2"}));
  EXPECT_EQ(board.localUserData->Rank(), "2");
  EXPECT_EQ(board.localUserData->Player(), "Cyd");
  EXPECT_FALSE(board.info->activeSelf());
}

TEST_P(StartupAgainstGamesite, QueriesOutsideTheAllowListFailAndChangeNothing) {
  RegisterAndLogIn("Eve", "correct-horse-9");
  auto c = NewClient();
  c->e.LoadScene("main");
  c->e.RunFrames(4);
  auto& records = *records::GetSetData::Instance;
  const std::string id = records.ID();
  std::vector<records::RecordsReply> replies;
  // Stores every answer in replies, which is declared first so that it outlives the callbacks run
  // by the frames below.
  const auto keep = [&](const records::RecordsReply& r) { replies.push_back(r); };
  // The six requests try, in turn, a forged table, a forged column, a column that may not be read,
  // a column that may not be written, a forged value and key, and a key with a comment opener
  // added.
  records.StartTask(records.getRowData("users; DROP TABLE users; --", "name", "id", id, keep));
  records.StartTask(records.getRowData("users", "name' OR '1'='1", "id", id, keep));
  records.StartTask(records.getRowData("users", "password", "id", id, keep));
  records.StartTask(records.updateLine("users", "win_count", "99", "id", id, keep));
  records.StartTask(
      records.updateLine("user_actions", "action", "x'); DELETE FROM users; --", "id", id + " OR 1=1", keep));
  records.StartTask(records.getRowData("users", "name", "id", id + "/*", keep));
  c->e.RunFrames(2);
  // A refused request must still call back, so six requests give six replies.
  ASSERT_EQ(replies.size(), 6u);
  for (const auto& r : replies) EXPECT_TRUE(r.failed) << r.text;

  // Proper requests now show that nothing changed: the table still exists, the name is intact and
  // the wins are 0, not the 99 sent above.
  std::optional<records::RecordsReply> name, board;
  records.StartTask(records.getRowData("users", "name", "id", id, [&](const records::RecordsReply& r) { name = r; }));
  records.StartTask(records.getLeaderboard("users", [&](const records::RecordsReply& r) { board = r; }));
  c->e.RunFrames(2);
  ASSERT_TRUE(name && board);
  EXPECT_EQ(name->text, "Eve");
  EXPECT_EQ(board->text, "Eve~0~0");
}

// The store's name becomes the suffix of each test name, so StoreName must give distinct names
// made of characters that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Stores, StartupAgainstGamesite, ::testing::Values(Store::Sqlite, Store::Postgres),
                         [](const auto& info) { return integration::StoreName(info.param); });

TEST(StartupCertificates, AServerOfAnUnknownAuthorityIsRefused) {
  services::testing::TestPki pki;
  // The server answers with the right version, so only its certificate, from an authority outside
  // pki.caFile, can keep the gate shut.
  services::testing::TestHttpsServer stranger(pki.strangerCert, pki.strangerKey, [](const auto&) {
    return services::testing::TestReply{200, std::string(services::Application::Version())};
  });
  services::testing::TemporaryFolder data;
  Client c(stranger.BaseUrl(), pki.caFile, data.Path(), data.Path());
  c.Start();
  EXPECT_EQ(c.Get<ui::Text>("warningMessage").text, kNetworkMessage);
  EXPECT_FALSE(c.Find("loginPanel"));
  // The handshake fails before any HTTP request is sent, so the handler is not reached.
  EXPECT_EQ(stranger.Requests(), 0u);
  // This test has no fixture and therefore no TearDown to do the reset.
  services::ResetCertificateValidationCallback();
}

}  // namespace
