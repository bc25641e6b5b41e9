// Records-gateway queries against a real SQLite store in a scratch folder, seeded with two
// accounts. Besides not crashing: a write that was answered "updated" must read back as
// written, the store must still answer afterwards, and an answer given at once on the I/O
// thread must be the one the waiting path gives.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "gamesite/Form.h"
#include "gamesite/RecordsGateway.h"
#include "gamesite/SqliteStore.h"

namespace {

std::string Encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) {
      out.push_back(c);
    } else {
      out += {'%', kHex[b >> 4], kHex[b & 15]};
    }
  }
  return out;
}

// The store lives in a folder of its own under TMPDIR, removed when the run ends.
struct Fixture {
  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gateway-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    store = std::make_unique<gamesite::SqliteStore>(folder / "gamesite.sqlite3", 1);
    for (const char* name : {"Ann", "Bob"}) {
      store->CreateUser({name, std::string(name) + "@example.org", "not-a-hash", "2024-01-01T00:00:00Z"});
    }
    store->SetRecord("Ann", 3, 1, "2024-01-01T00:00:00Z");
    gateway = std::make_unique<gamesite::RecordsGateway>(*store, "ready");
  }
  ~Fixture() {
    gateway.reset();
    store.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
  std::unique_ptr<gamesite::SqliteStore> store;
  std::unique_ptr<gamesite::RecordsGateway> gateway;
};

Fixture& Get() {
  static Fixture fixture;
  return fixture;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& gateway = *Get().gateway;
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  // What is answered at once is never a write, so asking again on the waiting path
  // changes nothing and must give the same answer.
  const auto now = gateway.HandleNow(query);
  const auto reply = gateway.Handle(query);
  if (now && (now->status != reply.status || now->body != reply.body)) __builtin_trap();
  if (reply.status != 200 || reply.body != "updated") return 0;

  // What was written reads back the same.
  const auto fields = gamesite::ParseForm(query);
  if (!fields) __builtin_trap();
  const auto value = gamesite::FindField(*fields, "value");
  const auto table = gamesite::FindField(*fields, "tableName");
  const auto column = gamesite::FindField(*fields, "valueType");
  const auto id = gamesite::FindField(*fields, "queryValue");
  if (!value || !table || !column || !id) __builtin_trap();
  const auto read = gateway.Handle("function=8&tableName=" + Encode(*table) + "&valueType=" + Encode(*column) +
                                   "&queryValueType=id&queryValue=" + Encode(*id));
  if (read.status != 200 || read.body != *value) __builtin_trap();
  return 0;
}
