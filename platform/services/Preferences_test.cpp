/*
 * Runs Preferences against real files in temporary folders and reads the results back as bytes or
 * through a second Preferences on the same path. The second object is what shows that a change
 * reached the disk, since a setter keeps its value in memory even when the save fails. Covered are
 * reloads, replacement by rename, files that cannot be used, the size bound and the range of int.
 */
#include "services/Preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fstream>
#include <functional>

#include "services/testing/TestCertificates.h"

namespace services {
namespace {

using testing::TemporaryFolder;

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Preferences, ValuesSurviveAReloadAndKeepTheirKind) {
  TemporaryFolder folder;
  const auto file = folder / "data" / "preferences.json";  // the data folder is made on first write
  {
    // This object is gone before the reload, so the second one knows only what the file holds.
    Preferences prefs(file);
    EXPECT_FALSE(prefs.LoadError());
    EXPECT_FALSE(prefs.HasKey("username"));
    // The name holds a two-byte UTF-8 character, which has to come back unchanged.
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
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_TRUE(prefs.SetString("id", "7"));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "the file is replaced by a rename, not rewritten in place";
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  // One entry in the folder means that only preferences.json is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);

  // A write that cannot happen (the folder is read-only) keeps the old file intact.
  ::chmod(folder.Path().c_str(), 0500);
  // Renaming a file into a folder needs write permission on it, so mode 0500 stops the save while
  // the old file stays readable. The mode goes back right after the call, so the folder can be
  // emptied at the end.
  const bool written = prefs.SetString("username", "bob");
  ::chmod(folder.Path().c_str(), 0700);
  if (::geteuid() != 0) {  // root writes anywhere
    EXPECT_FALSE(written);
    EXPECT_TRUE(prefs.LastError());
    // prefs itself now holds "bob" in memory, so the check needs a new object that reads the disk.
    EXPECT_EQ(Preferences(file).GetString("username"), "ann");
  }
}

// Each file the game may find in place of its preferences: one warning line
// naming the file and what was kept, no hang, no file read past the bound, and
// nothing of the player's lost when the next change is saved.
TEST(Preferences, AFileThatCannotBeUsedIsNamedInOneLineAndNotLost) {
  // What the next save does: move the file to .bad and write a new one, replace it without a copy,
  // fail and leave it, or write the unread values back.
  enum class Then { SetAside, Replaced, SaveFails, KeepsUnread };
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    std::string says;
    Then then;
  };
  // The inner lambda copies bytes, because it is called long after write has returned.
  const auto write = [](std::string bytes) {
    return [bytes](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary) << bytes; };
  };
  // The 100 brackets are balanced, so this is valid JSON and is refused for its depth alone.
  const std::string deep = "{\"a\": " + std::string(100, '[') + std::string(100, ']') + "}";
  // The padding alone is as long as the bound, so the keys and quotes around it take the file
  // past.
  const std::string large =
      "{\"username\": \"ann\", \"pad\": \"" + std::string(Preferences::kMaxFileBytes, 'x') + "\"}";
  // In the last case the escape byte sorts before "l", so that key is named before "list" although
  // it stands later in the file.
  const Case cases[] = {
      {"cut off", write("{\"username\": \"ann\", "), "is not JSON (it breaks off at byte", Then::SetAside},
      {"empty", write(""), "is not JSON", Then::SetAside},
      {"a number past a double", write("{\"volume\": 1e999}"), "a number out of range", Then::SetAside},
      {"not an object", write("[\"ann\"]"), "holds no JSON object", Then::SetAside},
      {"nested deeply", write(deep), "nests deeper than 32 levels", Then::SetAside},
      {"too large", write(large), "bytes, more than the 1048576 such a file may hold", Then::SetAside},
      {"a folder", [](const std::filesystem::path& file) { std::filesystem::create_directory(file); }, "it is a folder",
       Then::SaveFails},
      {"a pipe", [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "it is not a regular file", Then::Replaced},
      {"values it does not read", write(R"({"username": "ann", "list": [1, 2], "\u001b[2J": 2147483648})"),
       R"(kept 1 values; "\x1b[2J", "list" are neither a text nor a whole number)", Then::KeepsUnread},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder folder;
    const auto file = folder / "preferences.json";
    c.make(file);
    // A folder or a pipe has no bytes to compare, and opening a pipe that has no writer would
    // block.
    const std::string before = std::filesystem::is_regular_file(file) ? ReadFile(file) : "";
    Preferences prefs(file);
    ASSERT_TRUE(prefs.LoadError());
    EXPECT_NE(prefs.LoadError()->find(file.string()), std::string::npos) << *prefs.LoadError();
    EXPECT_NE(prefs.LoadError()->find(c.says), std::string::npos) << *prefs.LoadError();
    EXPECT_EQ(prefs.LoadError()->find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(prefs.GetString("username"),
              c.then == Then::KeepsUnread ? std::optional<std::string>("ann") : std::nullopt);

    // This save is what moves a refused file; loading alone leaves it in place.
    const bool saved = prefs.SetString("id", "7");
    switch (c.then) {
      case Then::SetAside:
        EXPECT_TRUE(saved);
        // The text is still the constructor's, as Save does not touch LoadError.
        EXPECT_NE(prefs.LoadError()->find(file.string() + ".bad"), std::string::npos) << *prefs.LoadError();
        EXPECT_EQ(ReadFile(file.string() + ".bad"), before) << "the refused file is kept as it was";
        break;
      case Then::Replaced: EXPECT_TRUE(saved); break;
      case Then::SaveFails:
        EXPECT_FALSE(saved);
        EXPECT_TRUE(prefs.LastError());
        EXPECT_FALSE(std::filesystem::is_regular_file(file)) << "what stood there is left alone";
        // Skips the reload below, since nothing was saved for it to find.
        continue;
      case Then::KeepsUnread:
        EXPECT_TRUE(saved);
        // The save indents its output and puts the elements on lines of their own, so the search
        // stops at the bracket.
        EXPECT_NE(ReadFile(file).find("\"list\": ["), std::string::npos) << ReadFile(file);
        EXPECT_NE(ReadFile(file).find("2147483648"), std::string::npos) << ReadFile(file);
        break;
    }
    const Preferences reloaded(file);
    EXPECT_EQ(reloaded.GetString("id"), "7");
    // Only the unread values, written back by the save, make the second load warn again.
    EXPECT_EQ(reloaded.LoadError().has_value(), c.then == Then::KeepsUnread);
  }
}

TEST(Preferences, AChangeThatWouldMakeTheFileTooLargeIsNotSaved) {
  TemporaryFolder folder;
  const auto file = folder / "preferences.json";
  Preferences prefs(file);
  ASSERT_TRUE(prefs.SetString("username", "ann"));
  // The text alone fills the bound, and the braces, quotes and other key exceed it.
  EXPECT_FALSE(prefs.SetString("pad", std::string(Preferences::kMaxFileBytes, 'x')));
  EXPECT_TRUE(prefs.LastError());
  const Preferences reloaded(file);
  EXPECT_FALSE(reloaded.LoadError());
  EXPECT_EQ(reloaded.GetString("username"), "ann");
}

TEST(Preferences, ANumberOutsideTheRangeOfIntIsNotReadAsAnother) {
  TemporaryFolder folder;
  const auto file = folder / "preferences.json";
  // Read as signed, a (2^64 - 1) would turn into -1 and b (2^64 - 2^31) into -2147483648, both of
  // which fit an int. c and d lie one step outside the range, e and f exactly on its ends.
  std::ofstream(file) << R"({"a": 18446744073709551615, "b": 18446744071562067968, "c": 2147483648,)"
                      << R"( "d": -2147483649, "e": 2147483647, "f": -2147483648})";
  Preferences prefs(file);
  ASSERT_TRUE(prefs.LoadError());
  for (const char* key : {"a", "b", "c", "d"}) {
    EXPECT_FALSE(prefs.HasKey(key)) << key;
    // The quotes are part of the search, because a bare letter would also be found in other words
    // of the message.
    EXPECT_NE(prefs.LoadError()->find("\"" + std::string(key) + "\""), std::string::npos) << *prefs.LoadError();
  }
  EXPECT_EQ(prefs.GetInt("e"), 2147483647);
  EXPECT_EQ(prefs.GetInt("f"), -2147483648);
}

}  // namespace
}  // namespace services
