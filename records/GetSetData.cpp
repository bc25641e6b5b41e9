/*
 * Talks to the records gateway over HTTP GET and, at the start of the scene, runs a chain of
 * requests for the stored player id. The handshake in ReadyToUse builds the gateway address that
 * the other queries append to, so it has to be started before them. The three public queries only
 * build text; Query sends it and reports either the body or an error. Start wires the replies
 * together through handlers that share one state and stop once the component is gone.
 */
#include "records/GetSetData.h"

#include <algorithm>
#include <memory>

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "httptask/HttpTask.h"
#include "records/RealtimeClientStandIn.h"
#include "records/RecordsTexts.h"
#include "services/Preferences.h"
#include "services/Resources.h"
#include "startup/CertificateValidation.h"
#include "startup/GameSettings.h"
#include "text/Printable.h"

namespace records {

engine::Ref<GetSetData> GetSetData::Instance;

namespace {

// A query sent before the handshake has set the gateway's address reaches no
// server; it fails as an unreachable request would.
httptask::HttpOperation GatewayGet(engine::Engine& engine, const std::optional<std::string>& url,
                                   const std::string& query) {
  // The operation returned here is already complete, so Query awaits it like a sent one and takes
  // its failure branch.
  if (!url) {
    services::HttpResponse response;
    response.networkError = true;
    response.error = std::string(texts::kNoGatewayAddress);
    return httptask::HttpOperation(engine, services::HttpRequest::Completed(std::move(response)));
  }
  return httptask::Get(engine, *url + query);
}

// Only the value is escaped: "4&2 /x" becomes 4%262%20%2Fx and cannot begin a parameter of its
// own. Names must already be fit for a URL.
std::string Param(std::string_view name, const std::string& value) {
  return "&" + std::string(name) + "=" + services::EscapeUrlComponent(value);
}

// What the handlers of one run of the chain share.
struct ChainState {
  std::string action = std::string(texts::kLoadAndroid);
  // A Ref rather than a plain pointer, since a reply can arrive after the component was destroyed;
  // each handler that uses it checks it first.
  engine::Ref<GetSetData> records;
};

}  // namespace

bool GetSetData::MyRemoteCertificateValidationCallback(const services::CertificateCheckSender& sender,
                                                       services::CertificatePolicyErrors sslPolicyErrors) {
  return startup::MyRemoteCertificateValidationCallback(sender, sslPolicyErrors);
}

void GetSetData::Awake() {
  // The first live instance wins. An empty Instance, as after the previous scene ended, is taken
  // over by the newcomer; otherwise the newcomer's whole object goes.
  if (Instance && Instance.get() != this) {
    scene().Destroy(gameObject());
    return;
  }
  Instance = *this;
}

// Calls back with true only for server info of at least four pieces and a body equal to the ready
// answer byte for byte. Missing or empty server info calls back with false at once, sends nothing
// and leaves the address as it was.
engine::Task GetSetData::ReadyToUse(ReadyCallback callback) {
  bool ready = false;
  const auto* resources = engine().Service<services::Resources>();
  const std::optional<std::string> serverInfo =
      resources ? resources->LoadText(texts::kServerInfo) : std::optional<std::string>();
  if (!serverInfo || serverInfo->empty()) {
    callback(false);
    co_return;
  }
  // Empty pieces count too: "a<<b<" is four.
  const auto pieces = static_cast<std::size_t>(std::count(serverInfo->begin(), serverInfo->end(), '<')) + 1;
  const startup::GameSettings& settings = startup::Settings(engine());
  // Set before the first wait, so queries started right after this task find the address while the
  // answer is still pending. A bad answer does not clear it.
  url = settings.gameSiteAddress + std::string(texts::kGateway);
  // The expected answer and the engine are kept as locals, so nothing after the wait reads the
  // component.
  const std::string readyAnswer = settings.readyAnswer;
  engine::Engine& engine = this->engine();

  const services::HttpResponse response = co_await httptask::Get(engine, *url);
  if (!response.Succeeded()) {
    engine.log().Warning(response.error);
  } else {
    // Too few pieces do not stop the request, only the result: "a<b<c" has three and is not ready
    // whatever the gateway answers.
    ready = pieces > 3 && response.body == readyAnswer;
  }
  callback(ready);
}

engine::Task GetSetData::Query(std::string query, TextCallback callback, bool logFailure) {
  // The task may run on another component's lifetime; after the request only
  // the engine and the callback are used.
  engine::Engine& engine = this->engine();
  const services::HttpResponse response = co_await GatewayGet(engine, url, query);
  if (!response.Succeeded()) {
    if (logFailure) engine.log().Warning(response.error);
    callback(RecordsReply{response.error, true});
  } else {
    callback(RecordsReply{response.body, false});
  }
}

// Not a coroutine itself: the text is built during the call and moved into Query's task, so these
// parameters need not outlive it. A failure is not logged here; the callback sees it in the reply.
engine::Task GetSetData::updateLine(std::string tableName, std::string valueType, std::string value,
                                    std::string queryValueType, std::string queryValue, TextCallback callback) {
  return Query("&function=7" + Param("tableName", tableName) + Param("valueType", valueType) + Param("value", value) +
                   Param("queryValueType", queryValueType) + Param("queryValue", queryValue),
               std::move(callback), false);
}

engine::Task GetSetData::getRowData(std::string tableName, std::string valueType, std::string queryValueType,
                                    std::string queryValue, TextCallback callback) {
  return Query("&function=8" + Param("tableName", tableName) + Param("valueType", valueType) +
                   Param("queryValueType", queryValueType) + Param("queryValue", queryValue),
               std::move(callback), false);
}

engine::Task GetSetData::getLeaderboard(std::string tableName, TextCallback callback) {
  return Query("&function=9" + Param("tableName", tableName), std::move(callback), true);
}

void GetSetData::Start() {
  if (Instance.get() != this) return;  // a second instance, removed at the end of this frame
  startup::InstallCertificateCheck();
  const auto* preferences = engine().Service<services::Preferences>();
  // Without the service or a stored id this is empty, and the chain still runs, its queries ending
  // in "&queryValue=".
  ID_ = preferences ? preferences->GetString(texts::kIdKey).value_or("") : "";

  auto state = std::make_shared<ChainState>();
  state->records = *this;
  const std::string users(texts::kUsers), actions(texts::kUserActions), id(texts::kId);

  // Holds the engine's log instead of the component, so it needs no check of the Ref.
  const auto logReply = [log = &engine().log()](const RecordsReply& reply) { log->Info(reply.text); };

  const auto onName = [state](const RecordsReply& reply) {
    GetSetData* self = state->records.get();
    if (!self) return;
    if (reply.failed) {
      // An error text is no name; the nickname stays as it was.
      self->log().Warning("the player's name could not be read: " + text::Printable(reply.text));
      return;
    }
    if (auto* nickname = self->engine().Service<NicknameAccess>()) nickname->SetLocalNickname(reply.text);
  };
  // The name is read only after a successful handshake, so a gateway that is not ready leaves the
  // nickname alone.
  const auto onReady = [state, onName, users, id](bool ready) {
    GetSetData* self = state->records.get();
    if (!self) return;
    if (!ready) {
      self->log().Info(texts::kNotReady);
      return;
    }
    self->StartTask(self->getRowData(users, std::string(texts::kName), id, self->ID_, onName));
  };
  // A reply equal to the player's id means the row already has it; an empty reply, for one, leads
  // to the write.
  const auto onUserId = [state, logReply, actions, id](const RecordsReply& reply) {
    GetSetData* self = state->records.get();
    if (!self || reply.text == self->ID_) return;
    self->StartTask(self->updateLine(actions, std::string(texts::kUserId), self->ID_, id, self->ID_, logReply));
  };
  // The reply is ignored on purpose of order alone: the action is written once the read is over,
  // whether it succeeded or not.
  const auto onAction = [state, logReply, actions, id](const RecordsReply&) {
    GetSetData* self = state->records.get();
    if (!self) return;
    self->StartTask(self->updateLine(actions, std::string(texts::kAction), state->action, id, self->ID_, logReply));
  };

  // Must come first, because its first step sets the address the two reads below need. All three
  // then wait side by side, and each handler starts its follow-up on its own.
  StartTask(ReadyToUse(onReady));
  StartTask(getRowData(actions, std::string(texts::kUserId), id, ID_, onUserId));
  StartTask(getRowData(actions, std::string(texts::kAction), id, ID_, onAction));
}

void GetSetData::Inspect(engine::Inspector& in) const {
  in("ID", ID_);
  in("url", url);
  in("isInstance", Instance.get() == this);
}

}  // namespace records
