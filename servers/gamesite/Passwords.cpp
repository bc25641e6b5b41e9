#include "gamesite/Passwords.h"

#include <argon2.h>
#include <sodium.h>
#include <sys/mman.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace gamesite {
namespace {

// libsodium's interactive limits, which the stored hashes were made with: Argon2id,
// 2 passes over 64 MiB, one lane.
constexpr std::uint32_t kPasses = 2;
constexpr std::uint32_t kMemoryKiB = 64 * 1024;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// Stored hashes with more memory than this are left to libsodium.
constexpr std::uint32_t kMaxMemoryKiB = 1024 * 1024;

void EnsureSodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

// Each hashing thread keeps its working memory from one hash to the next: mapping and
// unmapping 64 MiB per hash serializes the threads of one process on the kernel's locks,
// which caps logins far below what the cores can hash. The allocator callbacks take no
// context, hence the thread-local buffer. The pool gives it back (ReleaseMemory) once its
// thread has been idle for a while, so an idle site holds none.
//
// The buffer is asked for in huge pages: a hash reads its 1 KiB blocks all over the 64 MiB,
// and with 4 KiB pages nearly every such read misses the TLB (16,384 pages against 32 of
// 2 MiB). Where the kernel gives none, the buffer works as before.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Only a buffer of the site's own limits is kept: an old hash made with more memory gets
// one of its own for that check, so that no thread keeps more than its share of the budget.
constexpr std::size_t kKeptBytes = std::size_t{kMemoryKiB} * 1024;

std::atomic<std::size_t> keptInProcess{0};

struct FreeBuffer {
  void operator()(std::uint8_t* p) const { std::free(p); }
};

struct WorkingMemory {
  std::unique_ptr<std::uint8_t, FreeBuffer> bytes;
  std::size_t size = 0;
  void Release() {
    bytes.reset();
    keptInProcess -= size;
    size = 0;
  }
  ~WorkingMemory() { Release(); }
};
thread_local WorkingMemory workingMemory;

std::uint8_t* HugeAligned(std::size_t& bytes) {
  bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  auto* buffer = static_cast<std::uint8_t*>(std::aligned_alloc(kHugePage, bytes));
  if (buffer) ::madvise(buffer, bytes, MADV_HUGEPAGE);  // a hint: without it, ordinary pages
  return buffer;
}

int KeepAllocate(std::uint8_t** memory, std::size_t bytes) {
  if (bytes > kKeptBytes) {
    *memory = HugeAligned(bytes);
    return *memory ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
  }
  if (workingMemory.size < bytes) {
    workingMemory.Release();
    std::size_t rounded = bytes;
    auto* buffer = HugeAligned(rounded);
    if (!buffer) return ARGON2_MEMORY_ALLOCATION_ERROR;
    workingMemory.bytes.reset(buffer);
    workingMemory.size = rounded;
    keptInProcess += rounded;
  }
  *memory = workingMemory.bytes.get();
  return ARGON2_OK;
}

void KeepFree(std::uint8_t* memory, std::size_t) {
  // The thread's own buffer stays for its next hash; a one-off goes at once.
  if (memory != workingMemory.bytes.get()) std::free(memory);
}

std::string Base64(const std::uint8_t* data, std::size_t size) {
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

bool FromBase64(std::string_view text, std::vector<std::uint8_t>& out) {
  out.resize(text.size());
  std::size_t size = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0) {
    return false;
  }
  out.resize(size);
  return true;
}

// "$argon2id$v=19$m=65536,t=2,p=1$<salt>$<hash>", the standard encoded form.
struct Encoded {
  std::uint32_t memoryKiB = 0;
  std::uint32_t passes = 0;
  std::uint32_t lanes = 0;
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> hash;
};

bool TakeNumber(std::string_view& text, std::string_view prefix, std::uint32_t& value) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

std::optional<Encoded> Decode(std::string_view text) {
  Encoded e;
  std::uint32_t version = 0;
  if (!text.starts_with("$argon2id$")) return std::nullopt;
  text.remove_prefix(10);
  if (!TakeNumber(text, "v=", version) || version != ARGON2_VERSION_13 || !TakeNumber(text, "$m=", e.memoryKiB) ||
      !TakeNumber(text, ",t=", e.passes) || !TakeNumber(text, ",p=", e.lanes) || !text.starts_with("$")) {
    return std::nullopt;
  }
  text.remove_prefix(1);
  auto dollar = text.find('$');
  if (dollar == std::string_view::npos || !FromBase64(text.substr(0, dollar), e.salt) ||
      !FromBase64(text.substr(dollar + 1), e.hash)) {
    return std::nullopt;
  }
  bool sane = e.memoryKiB >= 8 * e.lanes && e.memoryKiB <= kMaxMemoryKiB && e.passes >= 1 && e.passes <= 64 &&
              e.lanes >= 1 && e.lanes <= 16 && e.salt.size() >= 8 && e.hash.size() >= 16 && e.hash.size() <= 64;
  if (!sane) return std::nullopt;
  return e;
}

// One Argon2id hash in this thread's kept memory.
bool Compute(std::string_view password, const Encoded& parameters, std::uint8_t* out, std::size_t outSize) {
  argon2_context ctx{};
  ctx.out = out;
  ctx.outlen = static_cast<std::uint32_t>(outSize);
  ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = const_cast<std::uint8_t*>(parameters.salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(parameters.salt.size());
  ctx.t_cost = parameters.passes;
  ctx.m_cost = parameters.memoryKiB;
  ctx.lanes = parameters.lanes;
  ctx.threads = 1;  // the pool runs one hash per core already
  ctx.version = ARGON2_VERSION_13;
  ctx.allocate_cbk = &KeepAllocate;
  ctx.free_cbk = &KeepFree;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  return argon2_ctx(&ctx, Argon2_id) == ARGON2_OK;
}

}  // namespace

std::string Passwords::Hash(std::string_view password) {
  EnsureSodium();
  Encoded e;
  e.memoryKiB = kMemoryKiB;
  e.passes = kPasses;
  e.lanes = kLanes;
  e.salt.resize(kSaltBytes);
  randombytes_buf(e.salt.data(), e.salt.size());
  std::uint8_t hash[kHashBytes];
  if (!Compute(password, e, hash, sizeof hash)) {
    throw std::runtime_error("out of memory while hashing a password");
  }
  std::string result = "$argon2id$v=19$m=" + std::to_string(kMemoryKiB) + ",t=" + std::to_string(kPasses) +
                       ",p=" + std::to_string(kLanes) + "$" + Base64(e.salt.data(), e.salt.size()) + "$" +
                       Base64(hash, sizeof hash);
  sodium_memzero(hash, sizeof hash);
  return result;
}

bool Passwords::Verify(const std::string& hash, std::string_view password) {
  EnsureSodium();
  auto encoded = Decode(hash);
  if (!encoded) {
    // Any other form libsodium knows (argon2i, unusual limits) it checks itself.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  }
  std::vector<std::uint8_t> computed(encoded->hash.size());
  if (!Compute(password, *encoded, computed.data(), computed.size())) return false;
  bool same = sodium_memcmp(computed.data(), encoded->hash.data(), computed.size()) == 0;
  sodium_memzero(computed.data(), computed.size());
  return same;
}

std::string Passwords::Unmatchable() {
  EnsureSodium();
  std::uint8_t salt[kSaltBytes];
  std::uint8_t hash[kHashBytes];
  randombytes_buf(salt, sizeof salt);
  randombytes_buf(hash, sizeof hash);
  return "$argon2id$v=19$m=" + std::to_string(kMemoryKiB) + ",t=" + std::to_string(kPasses) +
         ",p=" + std::to_string(kLanes) + "$" + Base64(salt, sizeof salt) + "$" + Base64(hash, sizeof hash);
}

void Passwords::ReleaseMemory() { workingMemory.Release(); }

std::size_t Passwords::KeptBytes() { return keptInProcess.load(); }

std::size_t Passwords::BytesPerHash() { return kKeptBytes; }

}  // namespace gamesite
