// The sealed credential file as found on the device, next to a good key: either raw bytes
// (a damaged or replaced file) or a record sealed with the key, whose inner text is the
// input. Reading never fails hard, and a password stored afterwards reads back.
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "services/CredentialStore.h"

namespace {

struct Folder {
  Folder() {
    if (sodium_init() < 0) std::abort();
    std::string pattern = (std::filesystem::temp_directory_path() / "credentials-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    randombytes_buf(key.data(), key.size());
    std::ofstream(path / "credentials.key", std::ios::binary)
        .write(reinterpret_cast<const char*>(key.data()), static_cast<std::streamsize>(key.size()));
    std::filesystem::permissions(path / "credentials.key",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
  std::array<unsigned char, crypto_secretbox_KEYBYTES> key{};
};

Folder& Scratch() {
  static Folder folder;
  return folder;
}

// The store's own layout: its tag, a nonce, then the secretbox of the record's text.
std::string Seal(std::string_view plain, const Folder& folder) {
  constexpr std::string_view kTag = "FGCS1";
  std::string sealed(kTag);
  sealed.resize(kTag.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data() + kTag.size());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, folder.key.data());
  return sealed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto& folder = Scratch();
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string content = data[0] & 1 ? Seal(input, folder) : std::string(input);
  const auto file = folder.path / "credentials.sealed";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));

  services::CredentialStore store(file, folder.path / "credentials.key");
  const auto before = store.Get("password");
  const auto other = store.Get("other");
  if (!store.Set("password", "s3cret pass")) __builtin_trap();
  if (store.Get("password") != "s3cret pass") __builtin_trap();
  // Storing one secret keeps the others of a record that opened.
  if (other && store.Get("other") != other) __builtin_trap();
  (void)before;
  return 0;
}
