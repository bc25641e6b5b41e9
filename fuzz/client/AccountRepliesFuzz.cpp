// Replies of the login and registration APIs, read as the start-up gate reads them: the
// login's user record, the registration's flag, message and per-field complaints.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "startup/AssetBundleDownloader.h"

namespace {

using Gate = startup::AssetBundleDownloader;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto login = services::ParseJson<Gate::LoginInfo>(text)) {
    volatile bool flag = Gate::ReadFlag(login->success).value_or(false);
    (void)flag;
    if (login->user && login->user->id) {
      volatile std::int32_t id = *login->user->id;
      (void)id;
    }
  }

  if (const auto reply = services::ParseJson<Gate::RegisterInfo>(text)) {
    const auto accepted = Gate::ReadFlag(reply->success);
    if (reply->error) {
      const auto complaint = Gate::FirstComplaint(*reply->error);
      // A complaint is always the first entry of one of the lists.
      if (complaint && !(reply->error->name && !reply->error->name->empty()) &&
          !(reply->error->email && !reply->error->email->empty()) &&
          !(reply->error->password && !reply->error->password->empty())) {
        __builtin_trap();
      }
    }
    volatile bool known = accepted.has_value();
    (void)known;
  }
  return 0;
}
