#include "platform/services/Preferences.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/services/testing/TestCertificates.h"

namespace fg::services {
namespace {

using testing::TemporaryFolder;

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Preferences, ValuesSurviveAReloadAndKeepTheirKind) {
  TemporaryFolder folder;
  const auto file = folder / "data" / "preferences.json";  // the data folder is made on first write
  {
    Preferences prefs(file);
    EXPECT_FALSE(prefs.LoadError());
    EXPECT_FALSE(prefs.HasKey("username"));
    EXPECT_TRUE(prefs.SetString("username", "J\xC3\xBCrgen"));
    EXPECT_TRUE(prefs.SetString("id", "42"));
    EXPECT_TRUE(prefs.SetInt("volume", 7));
    EXPECT_TRUE(prefs.SetString("gone", "x"));
    EXPECT_TRUE(prefs.DeleteKey("gone"));
    EXPECT_TRUE(prefs.SetString("id", "43"));
  }
  Preferences reloaded(file);
  EXPECT_FALSE(reloaded.LoadError());
  EXPECT_EQ(reloaded.GetString("username"), "J\xC3\xBCrgen");
  EXPECT_EQ(reloaded.GetString("id"), "43");
  EXPECT_EQ(reloaded.GetInt("volume"), 7);
  EXPECT_FALSE(reloaded.GetInt("id")) << "a text is not read as a number";
  EXPECT_FALSE(reloaded.GetString("volume"));
  EXPECT_FALSE(reloaded.HasKey("gone"));
}

TEST(Preferences, EachChangeReplacesTheFileWholeAndLeavesNoTemporaryBehind) {
  TemporaryFolder folder;
  const auto file = folder / "preferences.json";
  Preferences prefs(file);
  ASSERT_TRUE(prefs.SetString("username", "ann"));
  struct stat before{};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_TRUE(prefs.SetString("id", "7"));
  struct stat after{};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "the file is replaced by a rename, not rewritten in place";
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);

  // A write that cannot happen (the folder is read-only) keeps the old file intact.
  ::chmod(folder.Path().c_str(), 0500);
  const bool written = prefs.SetString("username", "bob");
  ::chmod(folder.Path().c_str(), 0700);
  if (::geteuid() != 0) {  // root writes anywhere
    EXPECT_FALSE(written);
    EXPECT_TRUE(prefs.LastError());
    EXPECT_EQ(Preferences(file).GetString("username"), "ann");
  }
}

TEST(Preferences, ADamagedFileStartsEmptyAndSaysWhy) {
  TemporaryFolder folder;
  const auto file = folder / "preferences.json";
  std::ofstream(file) << "{\"username\": \"ann\", ";  // cut off mid-way by someone else
  Preferences prefs(file);
  EXPECT_TRUE(prefs.LoadError());
  EXPECT_FALSE(prefs.HasKey("username"));
  EXPECT_TRUE(prefs.SetString("username", "ann"));
  EXPECT_FALSE(Preferences(file).LoadError());
  EXPECT_NE(ReadFile(file).find("ann"), std::string::npos);
}

TEST(Preferences, ANumberOutsideTheRangeOfIntIsNotReadAsAnother) {
  TemporaryFolder folder;
  const auto file = folder / "preferences.json";
  std::ofstream(file) << R"({"a": 18446744073709551615, "b": 18446744071562067968, "c": 2147483648,)"
                      << R"( "d": -2147483649, "e": 2147483647, "f": -2147483648})";
  Preferences prefs(file);
  EXPECT_FALSE(prefs.LoadError());
  for (const char* key : {"a", "b", "c", "d"}) EXPECT_FALSE(prefs.HasKey(key)) << key;
  EXPECT_EQ(prefs.GetInt("e"), 2147483647);
  EXPECT_EQ(prefs.GetInt("f"), -2147483648);
}

}  // namespace
}  // namespace fg::services
