/*
 * Checks that password hashes pass both ways between this code and libsodium, that broken ones
 * match nothing, that several threads can hash at once, and that working memory is given back. The
 * encoded-form pattern serves both real and unmatchable hashes. The memory test follows one
 * process-wide count, so it compares with a starting figure instead of zero, and it needs a pool
 * thread because each thread can release only its own buffer.
 */
#include "gamesite/Passwords.h"

#include "gamesite/WorkerPool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace gamesite {
namespace {

using ::testing::MatchesRegex;

// The lengths follow from unpadded base64: a 16-byte salt is 128 bits, so 22 characters, and a
// 32-byte hash is 256 bits, so 43.
constexpr const char* kEncodedForm = "\\$argon2id\\$v=19\\$m=65536,t=2,p=1\\$[A-Za-z0-9+/]{22}\\$[A-Za-z0-9+/]{43}";

// Accounts made before keep logging in, and hashes made now stay readable by libsodium.
TEST(PasswordsTest, HashesInterchangeWithLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  const std::string password = "correct horse";
  char theirs[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_str(theirs, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE),
            0);
  EXPECT_TRUE(Passwords::Verify(theirs, password));
  EXPECT_FALSE(Passwords::Verify(theirs, "correct horsf"));

  const std::string ours = Passwords::Hash(password);
  EXPECT_THAT(ours, MatchesRegex(kEncodedForm));
  EXPECT_EQ(crypto_pwhash_str_verify(ours.c_str(), password.data(), password.size()), 0);
  EXPECT_NE(crypto_pwhash_str_verify(ours.c_str(), "correct horsf", 13), 0);
  EXPECT_EQ(crypto_pwhash_str_needs_rehash(ours.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                           crypto_pwhash_MEMLIMIT_INTERACTIVE),
            0)
      << "the same limits as libsodium's own";
  EXPECT_TRUE(Passwords::Verify(ours, password));
  EXPECT_NE(Passwords::Hash(password), ours) << "a fresh salt each time";
}

TEST(PasswordsTest, DamagedOrUnmatchableHashesMatchNoPassword) {
  const std::string good = Passwords::Hash("password1");
  // The shortened hash keeps 38 of its 43 last characters. The fourth asks for more memory than
  // Decode accepts, so it falls through to libsodium's own check. The offsets rely on the fixed
  // prefix: "$argon2id$v=19" is 14 characters long, and the "$" before the salt is at index 30.
  const std::string damaged[] = {
      "",
      "$argon2id$",
      good.substr(0, good.size() - 5),
      "$argon2id$v=19$m=99999999,t=2,p=1" + good.substr(good.find("$", 30)),
      "$argon2id$v=16" + good.substr(14),
  };
  for (const auto& hash : damaged) EXPECT_FALSE(Passwords::Verify(hash, "password1")) << hash;

  const std::string unmatchable = Passwords::Unmatchable();
  EXPECT_THAT(unmatchable, MatchesRegex(kEncodedForm));
  EXPECT_FALSE(Passwords::Verify(unmatchable, ""));
  EXPECT_FALSE(Passwords::Verify(unmatchable, "password1"));
}

// Each thread hashes in memory of its own.
TEST(PasswordsTest, ThreadsHashAndVerifyTogether) {
  std::vector<std::thread> threads;
  // One int per thread, so the threads write to separate elements without a lock; the join below
  // comes before the reads.
  std::vector<int> verified(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2; ++i) {
        std::string password = "pw-" + std::to_string(t) + "-" + std::to_string(i);
        std::string hash = Passwords::Hash(password);
        // Adds 1 when the right password passes and a wrong one fails, so two rounds make 2.
        verified[t] += Passwords::Verify(hash, password) && !Passwords::Verify(hash, "other");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : verified) EXPECT_EQ(count, 2);
}

// A hashing thread keeps its memory between hashes, gives it back once idle for a while, and
// an old hash made with more memory than the site's own limits is checked without keeping it.
TEST(PasswordsTest, AnIdleHashingThreadGivesItsMemoryBack) {
  std::string password = "a password";
  std::string hash = Passwords::Hash(password);  // this thread keeps its buffer from here on
  // Includes this thread's own buffer, which stays for the whole test.
  const std::size_t before = Passwords::KeptBytes();
  std::atomic<std::size_t> keptWhileBusy{0};
  std::atomic<bool> bigChecked{false};
  char big[crypto_pwhash_STRBYTES];
  // 128 MiB is over the 64 MiB a thread may keep but within what Decode accepts, so Verify takes
  // the one-off buffer path.
  ASSERT_EQ(crypto_pwhash_str(big, password.data(), password.size(), 2, 128u << 20), 0);
  {
    WorkerPool pool(1, SIZE_MAX, {std::chrono::milliseconds(100), &Passwords::ReleaseMemory});
    ASSERT_TRUE(pool.Post([&] {
      EXPECT_TRUE(Passwords::Verify(hash, password));
      keptWhileBusy = Passwords::KeptBytes();
      bigChecked = Passwords::Verify(big, password) && Passwords::KeptBytes() == keptWhileBusy;
    }));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Before the job's first hash the count already equals the starting figure, so the backlog is
    // watched too.
    while ((pool.Backlog() > 0 || Passwords::KeptBytes() != before) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Passwords::KeptBytes(), before) << "the idle thread still keeps its buffer";
  }
  EXPECT_GE(keptWhileBusy.load(), before + Passwords::BytesPerHash());
  EXPECT_TRUE(bigChecked) << "a larger hash was not checked, or its memory kept";
}

}  // namespace
}  // namespace gamesite
