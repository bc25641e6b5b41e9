/*
 * Takes the player from a version check through login or registration to the main scene. Each
 * request runs as a coroutine that hands its outcome to a callback, whose handler decides which
 * panel shows and whether the forms can be used again. Login and registration share isBusy, so a
 * press on either is refused while the other waits, and the version check has its own flag. A
 * login is stored before the main scene starts loading, while a registration only leads back to
 * the login form. The scene references must be set before Start, except loginReason, which may be
 * missing.
 */
#include "startup/AssetBundleDownloader.h"

#include <algorithm>
#include <cctype>

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "httptask/HttpTask.h"
#include "services/Application.h"
#include "services/CredentialStore.h"
#include "services/Preferences.h"
#include "startup/CertificateValidation.h"
#include "startup/GameSettings.h"
#include "startup/StartupTexts.h"
#include "startup/VersionCheck.h"

namespace startup {

namespace {

// Sets text and color together, so a line that was red after a failure does not keep that color
// for the next message.
void SetStatus(const engine::Ref<ui::Text>& line, std::string_view text, const glm::vec4& color) {
  line->text = std::string(text);
  line->color = color;
}

}  // namespace

void AssetBundleDownloader::Start() {
  // The certificate check is installed before the gate sends its first request.
  InstallCertificateCheck();
  StartVersionCheck();
}

void AssetBundleDownloader::StartVersionCheck() {
  // Raised before the task starts: set afterwards, it would overwrite the false of a callback that
  // had already run and leave RetryButton blocked.
  checkingVersion_ = true;
  StartTask(CheckVersion([this](bool ok, std::string message) {
    // Lowered before the handler shows the warning panel, so Retry works as soon as it can be
    // pressed.
    checkingVersion_ = false;
    OnVersionChecked(ok, message);
  }));
}

void AssetBundleDownloader::RetryButton() {
  if (checkingVersion_) return;
  warningPanel->Hide();
  StartVersionCheck();
}

bool AssetBundleDownloader::MyRemoteCertificateValidationCallback(const services::CertificateCheckSender& sender,
                                                                  services::CertificatePolicyErrors sslPolicyErrors) {
  // The startup:: qualifier picks the free function; the bare name would find this member and call
  // itself without end.
  return startup::MyRemoteCertificateValidationCallback(sender, sslPolicyErrors);
}

engine::Task AssetBundleDownloader::CheckVersion(ReplyCallback callback) {
  // A copy held by the coroutine, because the address is needed again after the wait.
  const std::string site = Settings(engine()).gameSiteAddress;
  const services::HttpResponse response = co_await httptask::Get(engine(), site + std::string(texts::kVersionFile));
  // An HTTP error such as 404 ends here just as a lost connection does. The log gets the exact
  // error, the player the general network text.
  if (!response.Succeeded()) {
    log().Warning(response.error);
    callback(false, std::string(texts::kNetworkError));
    co_return;
  }
  VersionCheckResult result = CompareVersions(response.body, services::Application::Version(), site);
  callback(result.ok, std::move(result.message));
}

void AssetBundleDownloader::OnVersionChecked(bool ok, const std::string& message) {
  log().Info(message);
  if (!ok) {
    warningPanel->Show();
    warningMessage->text = message;
    return;
  }
  warningPanel->Hide();
  const auto* preferences = engine().Service<services::Preferences>();
  const auto* credentials = engine().Service<services::CredentialStore>();
  std::optional<std::string> username = preferences ? preferences->GetString(texts::kUsernameKey) : std::nullopt;
  // The password is looked up only when a name is stored, and the form is filled only when both
  // are found, so half a stored login changes neither input.
  std::optional<std::string> password = username && credentials ? credentials->Get(texts::kPasswordKey) : std::nullopt;
  if (username && password) {
    loginUsername->SetText(*username);
    loginPassword->SetText(*password);
  }
  loginPanel->Show();
}

engine::Task AssetBundleDownloader::LoadSceneAsync() {
  const std::shared_ptr<engine::SceneLoad> load = engine().LoadSceneAsync(kMainSceneBuildIndex);
  load->allowSceneActivation = false;
  // The load holds at 0.9 until activation is allowed; 1.0 would never come.
  while (!load->isDone() && load->progress() < 0.9f) co_await engine::NextFrame(engine());
  load->allowSceneActivation = true;
}

void AssetBundleDownloader::QuitButton() {
  if (auto* application = engine().Service<services::Application>()) application->Quit();
}

void AssetBundleDownloader::BackButton() {
  loginPanel->Show();
  registerUsername->SetText("");
  registerEmail->SetText("");
  registerPassword->SetText("");
  registerPanel->Hide();
}

void AssetBundleDownloader::EnableForms(bool interactable) { canvasGroup->interactable = interactable; }

void AssetBundleDownloader::StartLogin() {
  // Only empty inputs are refused; a name made of blanks is sent. Register sets isBusy too, so a
  // running registration also blocks a login.
  if (loginUsername->text().empty() || loginPassword->text().empty() || isBusy) return;
  log().Info(texts::kStartLogin);
  // The forms stay disabled until OnLoginReply frees them after a failure. After a success they
  // remain disabled while the main scene loads.
  EnableForms(false);
  StartTask(Login(loginUsername->text(), loginPassword->text(),
                  [this](bool ok, std::string text) { OnLoginReply(ok, text); }));
}

// The strings are taken by value because the coroutine outlives the call that starts it. The
// status line is written before the callback runs, which lets OnLoginReply replace a success with
// a failure when the reply names no account.
engine::Task AssetBundleDownloader::Login(std::string username, std::string password, ReplyCallback callback) {
  isBusy = true;
  SetStatus(loginMessage, texts::kLoggingIn, texts::kWhite);
  if (auto* reason = loginReason.get()) reason->text.clear();
  {
    const services::Form form{{"name", std::move(username)}, {"password", std::move(password)}};
    const services::HttpResponse response =
        co_await httptask::PostForm(engine(), Settings(engine()).gameSiteAddress + std::string(texts::kLoginApi), form);
    if (!response.Succeeded()) {
      SetStatus(loginMessage, texts::kLoginFailed, texts::kRed);
      if (auto* reason = loginReason.get()) reason->text = std::string(LoginFailureReason(response));
      callback(false, response.body);
    } else {
      SetStatus(loginMessage, texts::kLoginSuccessful, texts::kGreen);
      callback(true, response.body);
    }
  }
  isBusy = false;
}

void AssetBundleDownloader::OnLoginReply(bool success, const std::string& text) {
  if (!success) {
    EnableForms(true);
    return;
  }
  const std::optional<LoginInfo> info = services::ParseJson<LoginInfo>(text);
  if (!info || !info->user || !info->user->id) {
    // A reply that names no account cannot be stored; hand the form back to the
    // player instead of entering the game with no id.
    log().Warning("the login reply names no account");
    SetStatus(loginMessage, texts::kLoginFailed, texts::kRed);
    EnableForms(true);
    return;
  }
  StoreLogin(*info->user->id);
  StartTask(LoadSceneAsync());
}

// Takes the name and password from the login inputs, so it must run while they still hold what was
// sent. A failed write is logged and does not stop the hand-over to the main scene.
void AssetBundleDownloader::StoreLogin(std::int32_t id) {
  auto* preferences = engine().Service<services::Preferences>();
  auto* credentials = engine().Service<services::CredentialStore>();
  bool stored = preferences && credentials;
  if (preferences) {
    // Each write stands to the left of &&, so it is carried out even after an earlier one failed;
    // with stored first, one failure would skip the rest.
    stored = preferences->SetString(texts::kUsernameKey, loginUsername->text()) && stored;
    stored = preferences->SetString(texts::kIdKey, std::to_string(id)) && stored;
  }
  if (credentials) stored = credentials->Set(texts::kPasswordKey, loginPassword->text()) && stored;
  if (!stored) log().Error("the login could not be stored on this device");
}

void AssetBundleDownloader::StartRegister() {
  if (registerUsername->text().empty() || registerEmail->text().empty() || registerPassword->text().empty() || isBusy)
    return;
  log().Info(texts::kStartRegister);
  EnableForms(false);
  StartTask(Register(registerUsername->text(), registerEmail->text(), registerPassword->text(),
                     [this](bool ok, std::string text) { OnRegisterReply(ok, text); }));
}

engine::Task AssetBundleDownloader::Register(std::string username, std::string email, std::string password,
                                             ReplyCallback callback) {
  isBusy = true;
  SetStatus(registerMessage, texts::kCreatingAccount, texts::kWhite);
  {
    const services::Form form{
        {"name", std::move(username)}, {"email", std::move(email)}, {"password", std::move(password)}};
    const services::HttpResponse response = co_await httptask::PostForm(
        engine(), Settings(engine()).accountServiceAddress + std::string(texts::kRegisterApi), form);
    if (!response.Succeeded()) {
      SetStatus(registerMessage, texts::kAccountCreationFailed, texts::kRed);
      callback(false, response.body);
    } else {
      // Says only that the request went through; OnRegisterReply still reads the body and can turn
      // this into a refusal.
      SetStatus(registerMessage, texts::kAccountCreationSuccessful, texts::kGreen);
      callback(true, response.body);
    }
  }
  isBusy = false;
}

std::string_view AssetBundleDownloader::LoginFailureReason(const services::HttpResponse& response) {
  // Tested first, because a request without an answer has no status to choose by.
  if (response.networkError) return texts::kSiteUnreachable;
  switch (response.status) {
    case 401:
    case 403: return texts::kWrongNameOrPassword;
    case 429: return texts::kTooManyAttempts;
    case 500:
    case 502:
    case 503:
    case 504: return texts::kSiteBusy;
    default: return {};
  }
}

std::optional<bool> AssetBundleDownloader::ReadFlag(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto trimmed = TrimWhiteSpace(*text);
  const auto is = [&](std::string_view word) {
    // This form of equal also compares lengths, so "truex" is no match. Only the text is lowered,
    // so the words passed in must be lower case: " True " is trimmed to "True" and matches "true".
    return std::equal(trimmed.begin(), trimmed.end(), word.begin(), word.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  };
  if (is("true")) return true;
  if (is("false")) return false;
  return std::nullopt;
}

std::optional<std::string> AssetBundleDownloader::FirstComplaint(const Error& error) {
  // The order decides: with an empty name list, "email taken" under email and "too short" under
  // password, the result is "email taken".
  for (const auto* list : {&error.name, &error.email, &error.password})
    if (*list && !(*list)->empty()) return (*list)->front();
  return std::nullopt;
}

void AssetBundleDownloader::OnRegisterReply(bool success, const std::string& text) {
  log().Info(text);
  if (!success) {
    EnableForms(true);
    return;
  }
  const std::optional<RegisterInfo> info = services::ParseJson<RegisterInfo>(text);
  // Has three outcomes: yes, no, or nothing for an unreadable reply or an unknown word. An empty
  // optional equals neither true nor false, so it passes both tests below and reaches the last
  // branch.
  const std::optional<bool> accepted = info ? ReadFlag(info->success) : std::nullopt;
  if (accepted == true) {
    loginPanel->Show();
    registerPanel->Hide();
    SetStatus(loginMessage, info->message.value_or(""), texts::kWhite);
    if (auto* reason = loginReason.get()) reason->text.clear();
    // The new account's name is ready to log in with; its password is typed again.
    loginUsername->SetText(registerUsername->text());
    loginPassword->SetText("");
  } else if (accepted == false) {
    const std::optional<std::string> complaint = info->error ? FirstComplaint(*info->error) : std::nullopt;
    if (complaint) {
      registerMessage->text = *complaint;
    } else {
      // A refusal must not go on reading "Account Creation Successful" in green.
      SetStatus(registerMessage, texts::kAccountCreationFailed, texts::kRed);
    }
  } else {
    // Not the reply the game knows: whether an account was made is unknown.
    SetStatus(registerMessage, texts::kAccountCreationFailed, texts::kRed);
  }
  EnableForms(true);
}

void AssetBundleDownloader::Inspect(engine::Inspector& in) const {
  in("warningPanel", warningPanel);
  in("warningMessage", warningMessage);
  in("loginPanel", loginPanel);
  in("loginUsername", loginUsername);
  in("loginPassword", loginPassword);
  in("loginMessage", loginMessage);
  in("loginReason", loginReason);
  in("registerPanel", registerPanel);
  in("registerUsername", registerUsername);
  in("registerEmail", registerEmail);
  in("registerPassword", registerPassword);
  in("registerMessage", registerMessage);
  in("canvasGroup", canvasGroup);
  in("isBusy", isBusy);
  in("checkingVersion", checkingVersion_);
}

}  // namespace startup
