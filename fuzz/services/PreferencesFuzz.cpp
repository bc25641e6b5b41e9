// The preferences file as found on the device: whatever it holds, loading never fails
// hard, and what was loaded survives the next change, which rewrites the file (a
// file refused whole is first kept aside).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/Preferences.h"

namespace {

struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "preferences-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

const std::filesystem::path& File() {
  static Folder folder;
  static const std::filesystem::path file = folder.path / "preferences.json";
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& file = File();
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  services::Preferences loaded(file);
  const auto username = loaded.GetString("username");
  const auto id = loaded.GetString("id");
  const auto number = loaded.GetInt("id");
  if (!loaded.SetString("touched", "yes")) __builtin_trap();

  // Values this version does not read stay in the file and are named again; a
  // file refused whole (the game on its defaults) would mean the change broke it.
  services::Preferences again(file);
  const bool refused =
      again.LoadError() && !again.LoadError()->starts_with("the preferences file " + file.string() + ": kept ");
  if (refused || again.GetString("username") != username || again.GetString("id") != id ||
      again.GetInt("id") != number || again.GetString("touched") != "yes") {
    __builtin_trap();  // a change lost what was there
  }
  return 0;
}
