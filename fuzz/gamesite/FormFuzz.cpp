// Form bodies as the account APIs read them: decoded into fields, the fields looked up
// and the registration's checks of form run over them. Whatever decodes must come back
// the same after encoding it again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gamesite/Accounts.h"
#include "gamesite/Form.h"

namespace {

std::string Encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '_' ||
        b == '.' || b == '~') {
      out.push_back(c);
    } else {
      out += {'%', kHex[b >> 4], kHex[b & 15]};
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto fields = gamesite::ParseForm(text);
  if (!fields) return 0;

  std::string again;
  for (const auto& [key, value] : *fields) {
    if (!again.empty()) again += '&';
    again += Encode(key) + '=' + Encode(value);
    if (gamesite::IsValidUtf8(value) && gamesite::Utf8Length(value) > value.size()) __builtin_trap();
  }
  const auto reparsed = gamesite::ParseForm(again);
  if (!reparsed || *reparsed != *fields) __builtin_trap();  // a field changed on the way

  bool duplicate = false;
  const std::string name = gamesite::FindField(*fields, "name", &duplicate).value_or("");
  const std::string email = gamesite::FindField(*fields, "email").value_or("");
  const std::string password = gamesite::FindField(*fields, "password").value_or("");
  const auto complaints = gamesite::ValidateRegistration(name, email, password);
  // A name the checks let through must be safe in the leaderboard's "name~wins~losses/" lines.
  if (complaints.name.empty() && (name.find('~') != std::string::npos || name.find('/') != std::string::npos)) {
    __builtin_trap();
  }
  return 0;
}
