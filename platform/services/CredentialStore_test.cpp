/*
 * Tests CredentialStore against real files in temporary folders. The store keeps no secrets
 * between calls and opens its key and data files anew each time, so a test can alter a file on
 * disk and the next call on the same object meets the change. The cases cover round trips, altered
 * or foreign records, and files or secrets beyond the size bounds.
 */
#include "services/CredentialStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fstream>

#include "services/testing/TestCertificates.h"

namespace services {
namespace {

using testing::TemporaryFolder;

// Gives an empty string when the file cannot be opened.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps the permission bits only; a failed stat gives 0, which cannot pass for the expected 0600.
unsigned ModeOf(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(CredentialStore, SecretsRoundTripAcrossInstancesAndNeverLieInClear) {
  TemporaryFolder folder;
  const std::string password = "correct horse battery staple";
  {
    auto store = CredentialStore::InFolder(folder.Path());
    // Reading creates no key, so with neither file present this is simply an absent secret.
    EXPECT_FALSE(store.Get("password"));
    EXPECT_FALSE(store.LastError()) << "an empty store is not an error";
    ASSERT_TRUE(store.Set("password", password)) << store.LastError().value_or("");
  }
  auto store = CredentialStore::InFolder(folder.Path());
  EXPECT_EQ(store.Get("password"), password);

  const std::string sealedOnce = ReadFile(folder / "credentials.sealed");
  ASSERT_TRUE(store.Set("password", password));
  const std::string sealedTwice = ReadFile(folder / "credentials.sealed");
  EXPECT_NE(sealedOnce, sealedTwice) << "each write takes a fresh nonce";

  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(ReadFile(entry.path()).find("horse"), std::string::npos);
    EXPECT_EQ(ModeOf(entry.path()), 0600u);
  }
  EXPECT_EQ(std::filesystem::file_size(folder / "credentials.key"), 32u);

  ASSERT_TRUE(store.Set("other", "x"));
  ASSERT_TRUE(store.Remove("password"));
  EXPECT_FALSE(store.Get("password"));
  EXPECT_EQ(store.Get("other"), "x");
}

TEST(CredentialStore, ATamperedFileOrAnotherKeyOpensNothing) {
  TemporaryFolder folder;
  auto store = CredentialStore::InFolder(folder.Path());
  ASSERT_TRUE(store.Set("password", "hunter22"));

  std::string sealed = ReadFile(folder / "credentials.sealed");
  // The last byte belongs to the ciphertext, so flipping one bit makes secretbox's authentication
  // fail.
  sealed.back() ^= 1;
  std::ofstream(folder / "credentials.sealed", std::ios::binary) << sealed;
  EXPECT_FALSE(store.Get("password"));
  ASSERT_TRUE(store.LastError());
  EXPECT_EQ(store.LastError()->find("hunter"), std::string::npos);

  // A second folder gets its own random key, so its record is well formed but sealed with a key
  // the first store does not have.
  TemporaryFolder elsewhere;
  auto stranger = CredentialStore::InFolder(elsewhere.Path());
  ASSERT_TRUE(stranger.Set("password", "other"));
  std::filesystem::copy_file(elsewhere / "credentials.sealed", folder / "credentials.sealed",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_FALSE(store.Get("password")) << "a file sealed with another key does not open";

  // Storing again starts a fresh, readable record.
  ASSERT_TRUE(store.Set("password", "hunter23"));
  EXPECT_EQ(store.Get("password"), "hunter23");
}

// A stray large file in place of the store or its key is refused without being
// read whole, and a secret too large to read back is never stored.
TEST(CredentialStore, FilesPastTheBoundAreRefusedAndNothingTooLargeIsStored) {
  TemporaryFolder folder;
  auto store = CredentialStore::InFolder(folder.Path());
  ASSERT_TRUE(store.Set("password", "hunter22"));
  const std::string sealed = ReadFile(folder / "credentials.sealed");

  // 2 << 20 is 2097152 bytes, twice the store's bound of 1048576. Write compares the sealed size
  // before it touches the disk.
  EXPECT_FALSE(store.Set("huge", std::string(2 << 20, 'x')));
  ASSERT_TRUE(store.LastError());
  EXPECT_EQ(ReadFile(folder / "credentials.sealed"), sealed) << "the store on disk stays";
  EXPECT_EQ(store.Get("password"), "hunter22");

  // Growing the file keeps its valid beginning, but the size is checked before the content, hence
  // "larger than" rather than "damaged".
  std::filesystem::resize_file(folder / "credentials.sealed", 2 << 20);
  EXPECT_FALSE(store.Get("password"));
  ASSERT_TRUE(store.LastError());
  EXPECT_NE(store.LastError()->find("larger than"), std::string::npos) << *store.LastError();
  ASSERT_TRUE(store.Set("password", "hunter23")) << "a refused record is replaced, as a damaged one is";
  EXPECT_EQ(store.Get("password"), "hunter23");

  // The key is spoiled last because, unlike a bad record, a bad key is not replaced: Set would
  // fail from here on.
  std::filesystem::resize_file(folder / "credentials.key", 2 << 20);
  EXPECT_FALSE(store.Get("password"));
  ASSERT_TRUE(store.LastError());
  EXPECT_NE(store.LastError()->find("wrong size"), std::string::npos) << *store.LastError();
}

}  // namespace
}  // namespace services
