#pragma once
// The gate of the first scene: the version check, the login and registration
// forms, and the hand-over to the main scene.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Task.h"
#include "services/CertificateCheck.h"
#include "services/HttpClient.h"
#include "services/Json.h"
#include "ui/UI.h"

namespace startup {

class AssetBundleDownloader : public engine::Component {
 public:
  // The main scene, which replaces the first scene after a login.
  static constexpr int kMainSceneBuildIndex = 1;

  using ReplyCallback = std::function<void(bool ok, std::string text)>;

  // Reply of the login API; absent keys leave their field absent.
  struct User {
    std::optional<std::int32_t> id;
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::string> email_verified_at;
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;
    std::optional<std::int32_t> win_count;
    std::optional<std::int32_t> loss_count;
    friend void ReadJson(const services::JsonReader& in, User& u) {
      in.Read("id", u.id);
      in.Read("name", u.name);
      in.Read("email", u.email);
      in.Read("email_verified_at", u.email_verified_at);
      in.Read("created_at", u.created_at);
      in.Read("updated_at", u.updated_at);
      in.Read("win_count", u.win_count);
      in.Read("loss_count", u.loss_count);
    }
  };
  struct LoginInfo {
    std::optional<std::string> success;
    std::optional<std::string> error;
    std::optional<User> user;
    friend void ReadJson(const services::JsonReader& in, LoginInfo& l) {
      in.Read("success", l.success);
      in.Read("error", l.error);
      in.Read("user", l.user);
    }
  };
  // Reply of the registration API.
  struct Error {
    std::optional<std::vector<std::string>> name;
    std::optional<std::vector<std::string>> email;
    std::optional<std::vector<std::string>> password;
    friend void ReadJson(const services::JsonReader& in, Error& e) {
      in.Read("name", e.name);
      in.Read("email", e.email);
      in.Read("password", e.password);
    }
  };
  struct RegisterInfo {
    std::optional<std::string> success;  // "true" or "false", as text
    std::optional<Error> error;
    std::optional<std::string> message;
    friend void ReadJson(const services::JsonReader& in, RegisterInfo& r) {
      in.Read("success", r.success);
      in.Read("error", r.error);
      in.Read("message", r.message);
    }
  };

  // Set in the scene.
  engine::Ref<ui::Panel> warningPanel;
  engine::Ref<ui::Text> warningMessage;
  engine::Ref<ui::Panel> loginPanel;
  engine::Ref<ui::InputField> loginUsername;
  engine::Ref<ui::InputField> loginPassword;
  engine::Ref<ui::Text> loginMessage;
  engine::Ref<ui::Text> loginReason;  // may be missing: the line below loginMessage that says why a login failed
  engine::Ref<ui::Panel> registerPanel;
  engine::Ref<ui::InputField> registerUsername;
  engine::Ref<ui::InputField> registerEmail;
  engine::Ref<ui::InputField> registerPassword;
  engine::Ref<ui::Text> registerMessage;
  engine::Ref<ui::ControlGroup> canvasGroup;
  bool isBusy = false;

  // Version check.
  engine::Task CheckVersion(ReplyCallback callback);
  void OnVersionChecked(bool ok, const std::string& message);
  engine::Task LoadSceneAsync();
  void QuitButton();
  void BackButton();
  // Bound to the control beside Quit on the warning panel: hides the panel and
  // checks the version again (nothing while a check is still running).
  void RetryButton();
  bool checkingVersion() const { return checkingVersion_; }

  // Login and registration.
  void StartLogin();
  engine::Task Login(std::string username, std::string password, ReplyCallback callback);
  void OnLoginReply(bool success, const std::string& text);
  void StartRegister();
  engine::Task Register(std::string username, std::string email, std::string password, ReplyCallback callback);
  void OnRegisterReply(bool success, const std::string& text);

  static bool MyRemoteCertificateValidationCallback(const services::CertificateCheckSender& sender,
                                                    services::CertificatePolicyErrors sslPolicyErrors);

  // "true"/"false" without regard to letter case or surrounding blanks; nothing otherwise.
  static std::optional<bool> ReadFlag(const std::optional<std::string>& text);
  // The first entry of the first non-empty list among name, email and password.
  static std::optional<std::string> FirstComplaint(const Error& error);
  // Why a login request failed, from the site's status (or the lack of an
  // answer); empty when the answer does not tell.
  static std::string_view LoginFailureReason(const services::HttpResponse& response);

  void Inspect(engine::Inspector& in) const override;

 protected:
  void Start() override;

 private:
  void EnableForms(bool interactable);
  void StoreLogin(std::int32_t id);
  void StartVersionCheck();

  bool checkingVersion_ = false;
};

}  // namespace startup
