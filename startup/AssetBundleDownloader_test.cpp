/*
 * Drives the login gate on an engine with a stub transport in place of the network, so a test
 * decides when and how a request is answered. The usual path is Open, which gets past the version
 * check, then input and a press, a Reply to the pending request, and a frame in which the waiting
 * coroutine goes on. Requests are numbered from zero for the life of a test, so after one Open the
 * version check is 0 and the first login or registration is 1. Results are read from the forms,
 * the stores, the log and the count of main scene builds.
 */
#include "startup/AssetBundleDownloader.h"

#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "httptask/testing/StubHttpTransport.h"
#include "services/Application.h"
#include "services/CredentialStore.h"
#include "services/Preferences.h"
#include "services/testing/TestCertificates.h"
#include "startup/GameSettings.h"

namespace {

using httptask::testing::NetworkError;
using httptask::testing::Ok;
using httptask::testing::Status;
using startup::AssetBundleDownloader;

const glm::vec4 kWhite{1, 1, 1, 1}, kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1};
constexpr const char* kSite = "https://site.example/";
// Differs from kSite so that a request's URL shows which setting it was built from: registration
// goes below accounts/, login does not.
constexpr const char* kAccounts = "https://site.example/accounts/";

// The first scene with the gate and its forms; the version file is answered
// from `versionReply` unless a test answers by hand.
struct GateTest : ::testing::Test {
  engine::Engine e;
  std::shared_ptr<httptask::testing::StubHttpTransport> stub = std::make_shared<httptask::testing::StubHttpTransport>();
  // Declared before the two stores, whose initializers take their paths from it; members are built
  // in this order.
  services::testing::TemporaryFolder folder;
  std::shared_ptr<services::Preferences> preferences =
      std::make_shared<services::Preferences>(folder / "preferences.json");
  std::shared_ptr<services::CredentialStore> credentials =
      std::make_shared<services::CredentialStore>(services::CredentialStore::InFolder(folder.Path()));
  // Optional so that the constructor can start the capture after the engine has been set up.
  std::optional<engine::LogCapture> logged;
  // The gate of the latest BuildGate call. It must not be used once another scene has replaced the
  // one it lives in.
  AssetBundleDownloader* gate = nullptr;
  // Raised when the main scene is built, which happens on activation, so a load that is still held
  // back does not count.
  int mainSceneBuilds = 0;

  GateTest() {
    startup::GameSettings settings;
    settings.gameSiteAddress = kSite;
    settings.accountServiceAddress = kAccounts;
    // The services have to be in place before a gate starts, as its start hook already reads the
    // settings and sends a request.
    e.SetService(std::make_shared<startup::GameSettings>(settings));
    e.SetService<services::HttpTransport>(stub);
    e.SetService(preferences);
    e.SetService(credentials);
    // The number 1 matches the gate's kMainSceneBuildIndex, which is how the hand-over reaches
    // this entry.
    e.catalog().Add("main", 1, [this](engine::Scene&) { ++mainSceneBuilds; });
    logged.emplace(e.log());
  }

  // Wires up by hand the references the gate expects from its scene. It can be called again within
  // a test: the new scene takes the place of the old one, and its gate sends its own version
  // check.
  void BuildGate() {
    auto& s = e.CreateScene("startup", 0);
    engine::Scene::BuildScope scope(s);
    auto& g = s.CreateObject("AssetBundleDownloader").AddComponent<AssetBundleDownloader>();
    auto& canvas = s.CreateObject("canvasGroup");
    g.canvasGroup = canvas.AddComponent<ui::ControlGroup>();
    auto panel = [&](const char* name, engine::Transform* parent) -> ui::Panel& {
      auto& p = s.CreateObject(name, parent).AddComponent<ui::Panel>();
      // Panels start hidden, so a visible one proves that something showed it.
      p.gameObject().SetActive(false);
      return p;
    };
    auto child = [&](auto& parent, const char* name) -> engine::GameObject& {
      return s.CreateObject(name, &parent.transform());
    };
    g.warningPanel = panel("warningPanel", nullptr);
    g.warningMessage = child(*g.warningPanel, "warningMessage").AddComponent<ui::Text>();
    g.loginPanel = panel("loginPanel", &canvas.transform());
    g.loginUsername = child(*g.loginPanel, "loginUsername").AddComponent<ui::InputField>();
    g.loginPassword = child(*g.loginPanel, "loginPassword").AddComponent<ui::InputField>();
    g.loginMessage = child(*g.loginPanel, "loginMessage").AddComponent<ui::Text>();
    g.loginReason = child(*g.loginPanel, "loginReason").AddComponent<ui::Text>();
    g.registerPanel = panel("registerPanel", &canvas.transform());
    g.registerUsername = child(*g.registerPanel, "registerUsername").AddComponent<ui::InputField>();
    g.registerEmail = child(*g.registerPanel, "registerEmail").AddComponent<ui::InputField>();
    g.registerPassword = child(*g.registerPanel, "registerPassword").AddComponent<ui::InputField>();
    g.registerMessage = child(*g.registerPanel, "registerMessage").AddComponent<ui::Text>();
    gate = &g;
  }

  // Builds the gate and lets it pass the version check.
  void Open() {
    // Answers the version file and returns nothing for other requests, which leaves them pending
    // until the test calls Reply.
    stub->handler = [](const httptask::testing::StubRequest& r) -> std::optional<services::HttpResponse> {
      // The added line break checks that a version file ending in one still matches.
      if (r.url.ends_with("androidversioncheck.txt")) return Ok(std::string(services::Application::Version()) + "\n");
      return std::nullopt;
    };
    BuildGate();
    // One frame runs the start hook, which sends the request; the second leaves room for the gate
    // to act on the answer.
    e.RunFrames(2);
    // A failed ASSERT leaves only this helper; the test that called it runs on.
    ASSERT_TRUE(gate->loginPanel->visible());
  }

  // Needs at least one request to have been sent, since back() on an empty list is undefined.
  const httptask::testing::StubRequest& last() const { return *stub->requests().back(); }
};

TEST_F(GateTest, AMatchingVersionOpensTheLoginFormWithoutLoggingIn) {
  Open();
  EXPECT_EQ(stub->urls(), std::vector<std::string>{"https://site.example/androidversioncheck.txt"});
  EXPECT_FALSE(gate->warningPanel->visible());
  EXPECT_TRUE(logged->Contains("Version Check Success"));
  EXPECT_EQ(gate->loginUsername->text(), "");
  // Gives an unwanted automatic login time to show up as a second request.
  e.RunFrames(5);
  EXPECT_EQ(stub->requests().size(), 1u);
}

// A 404, a failed certificate and a different version all end at the warning panel. The first two
// share the general network text; the third tells the player where to get the new version.
TEST_F(GateTest, FailedVersionChecksShowTheirWarningAndNoLoginForm) {
  struct Case {
    services::HttpResponse reply;
    std::string message;
  } cases[] = {
      {Status(404, "not here"), "Network Connection Error!, Check Your Internet Connection"},
      {NetworkError("SSL peer certificate or SSH remote key was not OK"),
       "Network Connection Error!, Check Your Internet Connection"},
      {Ok("0.0.0-other"), "Old Version, Please Download Latest Version On https://site.example/"},
  };
  for (auto& c : cases) {
    BuildGate();
    e.RunFrames(1);  // the start hook sends the request
    // The stub keeps the requests of earlier rounds, so the newest one is at 0, then 1, then 2.
    stub->Reply(stub->requests().size() - 1, c.reply);
    e.RunFrames(1);
    EXPECT_TRUE(gate->warningPanel->visible());
    EXPECT_EQ(gate->warningMessage->text, c.message);
    EXPECT_FALSE(gate->loginPanel->visible());
    // The version mismatch came with a good answer, so it has no error to look for in the log.
    if (c.reply.networkError || c.reply.status >= 400) {
      EXPECT_TRUE(logged->Contains(c.reply.error));
    }
  }
}

TEST_F(GateTest, RetryChecksTheVersionAgainOnlyOnceTheLastCheckEnded) {
  BuildGate();
  e.RunFrames(1);
  gate->RetryButton();  // the first check is still running: nothing
  EXPECT_EQ(stub->requests().size(), 1u);
  stub->Reply(0, NetworkError("Connection reset by peer"));
  e.RunFrames(1);
  ASSERT_TRUE(gate->warningPanel->visible());

  gate->RetryButton();
  EXPECT_FALSE(gate->warningPanel->visible());
  EXPECT_TRUE(gate->checkingVersion());
  gate->RetryButton();  // a second press while the new check runs
  // No frame has run since the press, so the retry must have sent its request at once, and the
  // second press must have added none.
  ASSERT_EQ(stub->requests().size(), 2u);
  EXPECT_EQ(last().url, "https://site.example/androidversioncheck.txt");
  stub->Reply(1, Ok(std::string(services::Application::Version())));
  e.RunFrames(1);
  EXPECT_FALSE(gate->warningPanel->visible());
  EXPECT_TRUE(gate->loginPanel->visible());
  EXPECT_FALSE(gate->checkingVersion());
}

TEST_F(GateTest, StoredCredentialsFillTheLoginFormOnlyWhenBothAreThere) {
  preferences->SetString("username", "ann");
  Open();
  EXPECT_EQ(gate->loginUsername->text(), "");  // no stored password
  credentials->Set("password", "secret-pass");
  // A new gate is needed because the stores are read only after a version check has succeeded.
  Open();
  EXPECT_EQ(gate->loginUsername->text(), "ann");
  EXPECT_EQ(gate->loginPassword->text(), "secret-pass");
}

TEST_F(GateTest, ALoginPressNeedsBothInputsAndNoRequestInFlight) {
  Open();
  gate->loginUsername->SetText("ann");
  gate->StartLogin();  // empty password
  // Still only the version check: a refused press sends nothing and, as the next line shows,
  // writes no status.
  EXPECT_EQ(stub->requests().size(), 1u);
  EXPECT_EQ(gate->loginMessage->text, "");
  gate->loginPassword->SetText("secret-pass");
  gate->StartLogin();
  ASSERT_EQ(stub->requests().size(), 2u);
  EXPECT_TRUE(gate->isBusy);
  EXPECT_FALSE(gate->canvasGroup->interactable);
  gate->StartLogin();
  gate->registerUsername->SetText("bob");
  gate->registerEmail->SetText("bob@example.org");
  gate->registerPassword->SetText("password-2");
  // The registration inputs are complete, so isBusy is all that can stop this press and keep the
  // count at 2.
  gate->StartRegister();
  EXPECT_EQ(stub->requests().size(), 2u);
  EXPECT_EQ(last().method, "POST");
  EXPECT_EQ(last().url, "https://site.example/api/simple/login");
  ASSERT_EQ(last().form.size(), 2u);
  EXPECT_EQ(last().form[0].name, "name");
  EXPECT_EQ(last().form[0].value, "ann");
  EXPECT_EQ(last().form[1].name, "password");
  EXPECT_EQ(gate->loginMessage->text, "Logging In...");
  EXPECT_EQ(gate->loginMessage->color, kWhite);
  EXPECT_TRUE(logged->Contains("Start Login"));
}

TEST_F(GateTest, AFailedLoginLeavesTheStoredLoginAndFreesTheForm) {
  preferences->SetString("username", "old");
  preferences->SetString("id", "7");
  credentials->Set("password", "old-password");
  Open();
  // Open has filled the form with the stored login, so both inputs are overwritten with values
  // that can be told apart from it.
  gate->loginUsername->SetText("ann");
  gate->loginPassword->SetText("wrong-pass");
  gate->StartLogin();
  stub->Reply(1, Status(401, R"({"success":"false","error":"wrong name or password"})"));
  e.RunFrames(1);
  EXPECT_EQ(gate->loginMessage->text, "Login Failed");
  EXPECT_EQ(gate->loginMessage->color, kRed);
  EXPECT_TRUE(gate->canvasGroup->interactable);
  EXPECT_FALSE(gate->isBusy);
  EXPECT_EQ(preferences->GetString("username"), "old");
  EXPECT_EQ(preferences->GetString("id"), "7");
  EXPECT_EQ(credentials->Get("password"), "old-password");
  // A load begun by mistake would need more frames to activate, so the count is taken after a
  // wait.
  e.RunFrames(5);
  EXPECT_EQ(mainSceneBuilds, 0);
}

// "Login Failed" stays; the line below it says why, where the site's answer tells.
TEST_F(GateTest, AFailedLoginSaysWhyBelowLoginFailed) {
  const std::pair<services::HttpResponse, std::string> cases[] = {
      {Status(401, R"({"success":"false","error":"Invalid name or password."})"), "Wrong name or password"},
      {Status(429, R"({"success":"false"})"), "Too many failed attempts: wait a few minutes and try again"},
      {Status(503, "records store busy"), "The site is busy: try again in a moment"},
      {Status(500, ""), "The site is busy: try again in a moment"},
      {httptask::testing::NetworkError("Could not connect to server"),
       "The site cannot be reached: check your connection"},
      {Status(404, "not here"), ""},
  };
  Open();
  for (const auto& [reply, reason] : cases) {
    gate->loginUsername->SetText("ann");
    gate->loginPassword->SetText("some-pass");
    gate->StartLogin();
    // Read before the reply is sent: from the second round on, the line held the previous round's
    // reason until this press.
    EXPECT_EQ(gate->loginReason->text, "") << "a new attempt clears the last reason";
    stub->Reply(stub->requests().size() - 1, reply);
    e.RunFrames(1);
    EXPECT_EQ(gate->loginMessage->text, "Login Failed") << reason;
    EXPECT_EQ(gate->loginMessage->color, kRed);
    EXPECT_EQ(gate->loginReason->text, reason) << reply.status;
    EXPECT_TRUE(gate->canvasGroup->interactable);
  }
}

TEST_F(GateTest, ASuccessfulLoginStoresItAndHandsOverToTheMainScene) {
  Open();
  gate->loginUsername->SetText("ann");
  gate->loginPassword->SetText("secret-pass");
  gate->StartLogin();
  // The user carries only some of its fields, and success is a bare true instead of text; the id
  // is what the login needs.
  stub->Reply(1, Ok(R"({"success":true,"error":"","user":{"id":42,"name":"ann","win_count":3}})"));
  e.RunFrames(1);
  EXPECT_EQ(gate->loginMessage->text, "Login Successful");
  EXPECT_EQ(gate->loginMessage->color, kGreen);
  // The forms stay disabled while the main scene loads.
  EXPECT_FALSE(gate->canvasGroup->interactable);
  EXPECT_EQ(preferences->GetString("username"), "ann");
  EXPECT_EQ(preferences->GetString("id"), "42");
  EXPECT_EQ(credentials->Get("password"), "secret-pass");
  // The password belongs in the credential store, not among the preferences.
  EXPECT_FALSE(preferences->GetString("password"));
  // Loading reports 0.9 at the end of the next frame; the frame after that activates.
  e.RunFrames(1);
  EXPECT_EQ(mainSceneBuilds, 0);
  e.RunFrames(1);
  EXPECT_EQ(mainSceneBuilds, 1);
  EXPECT_EQ(e.activeScene()->buildIndex(), 1);
}

// The four replies come with a good status, so Login first writes its success text and
// OnLoginReply has to replace it. They are unreadable text, an array, an object without a user,
// and a user without an id.
TEST_F(GateTest, ALoginReplyThatNamesNoAccountFailsAndFreesTheForm) {
  for (const char* reply :
       {"<html>maintenance</html>", "[1,2]", R"({"success":"true"})", R"({"user":{"name":"ann"}})"}) {
    Open();
    gate->loginUsername->SetText("ann");
    gate->loginPassword->SetText("secret-pass");
    gate->StartLogin();
    stub->Reply(stub->requests().size() - 1, Ok(reply));
    // One frame for the reply and two more, which is as many as a successful login needs to reach
    // the main scene.
    e.RunFrames(3);
    EXPECT_EQ(gate->loginMessage->text, "Login Failed") << reply;
    EXPECT_EQ(gate->loginMessage->color, kRed);
    EXPECT_TRUE(gate->canvasGroup->interactable);
    EXPECT_FALSE(preferences->HasKey("id"));
    EXPECT_EQ(mainSceneBuilds, 0);
  }
}

// One registration reply and what the gate must show for it; accepted also tells which of the two
// panels is left open.
struct Registration {
  std::string reply;
  std::string registerMessage;
  glm::vec4 color;
  bool accepted;
};

// The first three replies say yes as text, as padded text with a capital, and as a JSON true, and
// all must be accepted. Where complaints are listed only one is shown, name before email, and an
// empty list is passed over. An empty error object and unreadable text both fall back on the
// general failure text.
TEST_F(GateTest, RegistrationRepliesShowTheirOutcome) {
  const Registration cases[] = {
      {R"({"success":"true","message":"Welcome, check your mail"})", "Account Creation Successful", kGreen, true},
      {R"({"success":" True ","message":"Welcome"})", "Account Creation Successful", kGreen, true},
      {R"({"success":true,"message":"Welcome"})", "Account Creation Successful", kGreen, true},
      {R"({"success":"false","error":{"name":["name taken","name short"],"email":["email taken"]}})", "name taken",
       kGreen, false},
      {R"({"success":"false","error":{"name":[],"email":["email taken"],"password":["too short"]}})", "email taken",
       kGreen, false},
      {R"({"success":"false","error":{}})", "Account Creation Failed", kRed, false},
      {R"(not json)", "Account Creation Failed", kRed, false},
  };
  for (const auto& c : cases) {
    Open();
    // Values an accepted registration must replace, the name with "bob" and the password with
    // nothing.
    gate->loginUsername->SetText("typed");
    gate->loginPassword->SetText("typed-pass");
    // Open ends on the login form, so the panels are switched by hand.
    gate->registerPanel->Show();
    gate->loginPanel->Hide();
    gate->registerUsername->SetText("bob");
    gate->registerEmail->SetText("bob@example.org");
    gate->registerPassword->SetText("password-2");
    gate->StartRegister();
    EXPECT_EQ(gate->registerMessage->text, "Creating Account...");
    const auto& sent = last();
    EXPECT_EQ(sent.url, "https://site.example/accounts/api/simple/register");
    ASSERT_EQ(sent.form.size(), 3u);
    EXPECT_EQ(sent.form[1].name, "email");
    stub->Reply(stub->requests().size() - 1, Ok(c.reply));
    e.RunFrames(1);
    EXPECT_EQ(gate->registerMessage->text, c.registerMessage) << c.reply;
    EXPECT_EQ(gate->registerMessage->color, c.color) << c.reply;
    EXPECT_TRUE(gate->canvasGroup->interactable);
    EXPECT_EQ(gate->loginPanel->visible(), c.accepted);
    EXPECT_EQ(gate->registerPanel->visible(), !c.accepted);
    EXPECT_EQ(gate->registerUsername->text(), "bob");  // kept in every case
    if (c.accepted) {
      // The accepted replies carry two different welcome texts, so the expected one is picked by
      // what the reply contains.
      EXPECT_EQ(gate->loginMessage->text,
                c.reply.find("check your mail") != std::string::npos ? "Welcome, check your mail" : "Welcome");
      EXPECT_EQ(gate->loginMessage->color, kWhite);
      EXPECT_EQ(gate->loginUsername->text(), "bob") << "the new account's name is carried into the login form";
      EXPECT_EQ(gate->loginPassword->text(), "");
    }
    // The raw reply is logged whether or not it could be understood.
    EXPECT_TRUE(logged->Contains(c.reply));
  }
}

TEST_F(GateTest, ARegistrationTransportFailureShowsNoComplaint) {
  Open();
  gate->registerUsername->SetText("bob");
  gate->registerEmail->SetText("bob@example.org");
  gate->registerPassword->SetText("password-2");
  gate->StartRegister();
  // The body holds a complaint, but with a status of 500 OnRegisterReply returns before parsing
  // it, so "hidden" must not appear.
  stub->Reply(1, Status(500, R"({"success":"false","error":{"name":["hidden"]}})"));
  e.RunFrames(1);
  EXPECT_EQ(gate->registerMessage->text, "Account Creation Failed");
  EXPECT_EQ(gate->registerMessage->color, kRed);
  EXPECT_TRUE(gate->canvasGroup->interactable);
  EXPECT_FALSE(gate->isBusy);
}

TEST_F(GateTest, BackEmptiesTheRegistrationInputsButKeepsItsStatusLine) {
  Open();
  gate->registerPanel->Show();
  gate->loginPanel->Hide();
  gate->registerUsername->SetText("bob");
  gate->registerEmail->SetText("bob@example.org");
  gate->registerPassword->SetText("password-2");
  // Stands in for an earlier refusal, which BackButton must leave in place.
  gate->registerMessage->text = "name taken";
  gate->BackButton();
  EXPECT_TRUE(gate->loginPanel->visible());
  EXPECT_FALSE(gate->registerPanel->visible());
  // Joining the three inputs lets one comparison show that all are empty.
  EXPECT_EQ(gate->registerUsername->text() + gate->registerEmail->text() + gate->registerPassword->text(), "");
  EXPECT_EQ(gate->registerMessage->text, "name taken");
}

TEST_F(GateTest, DestroyingTheGateEndsItsRequestsWithoutCallingBack) {
  Open();
  gate->loginUsername->SetText("ann");
  gate->loginPassword->SetText("secret-pass");
  gate->StartLogin();
  // The new scene replaces the gate's and destroys it while login request 1 is unanswered. From
  // here on the test looks only at the stub and the stores.
  e.CreateScene("elsewhere");
  EXPECT_TRUE(stub->requests()[1]->cancelled);
  // Leaves time for a callback that still ran to store an id.
  e.RunFrames(2);
  EXPECT_FALSE(preferences->HasKey("id"));
}

}  // namespace
