/*
 * Sets up a content folder with one file lying just outside it, then asks for present, missing and
 * forbidden names.
 */
#include "services/Resources.h"

#include <gtest/gtest.h>
#include <fstream>

#include "services/testing/TestCertificates.h"

namespace services {
namespace {

using testing::TemporaryFolder;

TEST(Resources, LoadsTextResourcesByNameAndNothingOutsideTheFolder) {
  TemporaryFolder root;
  std::filesystem::create_directories(root / "content");
  std::ofstream(root / "content" / "serverInfo.txt") << "a<b<c<d";
  std::ofstream(root / "content" / "empty.txt");
  // A real file, so the refusal of "../secret" does not rest on a missing target.
  std::ofstream(root / "secret.txt") << "outside";
  const Resources resources(root / "content");

  EXPECT_EQ(resources.LoadText("serverInfo"), "a<b<c<d");
  // An empty file is a present, empty text.
  EXPECT_EQ(resources.LoadText("empty"), "");
  EXPECT_FALSE(resources.LoadText("missing"));
  EXPECT_FALSE(resources.LoadText("serverinfo")) << "names are case-sensitive";
  // The length 12 keeps the NUL and the x after the ten letters of "serverInfo".
  for (const std::string& name : std::vector<std::string>{"../secret", "..", "", "sub/serverInfo", "/etc/passwd",
                                                          "..\\secret", ".hidden", std::string("serverInfo\0x", 12)}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Resources::IsValidName(name));
    EXPECT_FALSE(resources.LoadText(name));
  }
}

}  // namespace
}  // namespace services
