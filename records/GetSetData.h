#pragma once
// The client of the records service: one live instance in the main scene, the
// readiness handshake and the three queries of the records gateway, and the
// records chain at every start of the main scene.
#include <functional>
#include <optional>
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Task.h"
#include "services/CertificateCheck.h"

namespace records {

// What a query hands its caller: the reply body, or, when the request failed
// (no connection, refused certificate, an HTTP error status), the platform's
// error text with `failed` set, so that no caller mistakes an error for data.
struct RecordsReply {
  std::string text;
  bool failed = false;
};

class GetSetData : public engine::Component {
 public:
  using ReadyCallback = std::function<void(bool ready)>;
  using TextCallback = std::function<void(const RecordsReply& reply)>;

  // The live instance; anyone may read or replace it.
  static engine::Ref<GetSetData> Instance;

  // The logged-in player's account id as decimal text (empty when none is stored).
  const std::string& ID() const { return ID_; }

  // Tasks: the first step sends the request inside the call; the callback runs
  // once the request is done, unless the component running the task is gone.
  engine::Task ReadyToUse(ReadyCallback callback);
  engine::Task updateLine(std::string tableName, std::string valueType, std::string value, std::string queryValueType,
                          std::string queryValue, TextCallback callback);
  engine::Task getRowData(std::string tableName, std::string valueType, std::string queryValueType,
                          std::string queryValue, TextCallback callback);
  engine::Task getLeaderboard(std::string tableName, TextCallback callback);

  static bool MyRemoteCertificateValidationCallback(const services::CertificateCheckSender& sender,
                                                    services::CertificatePolicyErrors sslPolicyErrors);

  const std::optional<std::string>& gatewayAddress() const { return url; }
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Awake() override;
  void Start() override;

 private:
  engine::Task Query(std::string query, TextCallback callback, bool logFailure);

  std::optional<std::string> url;
  std::string ID_;
};

}  // namespace records
