/*
 * Checks the version comparison and the certificate rule by direct calls, without an engine or a
 * network.
 */
#include "startup/VersionCheck.h"

#include <gtest/gtest.h>

#include "startup/CertificateValidation.h"

namespace {

TEST(VersionCheck, ComparesTheTrimmedFileWithTheVersionExactly) {
  // Blanks inside the text are kept, so "1. 4" does not match "1.4", and letter case counts, so
  // "1.4a" and "1.4A" differ.
  struct Case {
    const char* file;
    const char* application;
    // Decides both the expected flag and which of the two messages is expected.
    bool match;
  } cases[] = {
      {"1.4", "1.4", true},    {"1.4\n", "1.4", true}, {" \t1.4 \r\n", "1.4", true},
      {"1.4.0", "1.4", false}, {"a1.4", "1.4", false}, {"1.4a", "1.4A", false},
      {"", "1.4", false},      {"1.5", "1.4", false},  {"1.4", " 1.4", false},  // the application's is not trimmed
      {"1. 4", "1.4", false},
  };
  for (const auto& c : cases) {
    const auto result = startup::CompareVersions(c.file, c.application, "https://site.example/");
    // The row's inputs are printed because all rows share one test.
    EXPECT_EQ(result.ok, c.match) << '"' << c.file << "\" against \"" << c.application << '"';
    EXPECT_EQ(result.message, c.match ? "Version Check Success"
                                      : "Old Version, Please Download Latest Version On https://site.example/");
  }
}

TEST(CertificateValidation, AcceptsOnlyWithoutPolicyErrors) {
  using E = services::CertificatePolicyErrors;
  const services::CertificateCheckSender sender{};
  EXPECT_TRUE(startup::MyRemoteCertificateValidationCallback(sender, E::None));
  // The last value joins two flags, to show that a combination is refused like a single error.
  for (E errors : {E::RemoteCertificateNotAvailable, E::RemoteCertificateNameMismatch, E::RemoteCertificateChainErrors,
                   E::RemoteCertificateNameMismatch | E::RemoteCertificateChainErrors})
    EXPECT_FALSE(startup::MyRemoteCertificateValidationCallback(sender, errors)) << services::ToString(errors);
}

}  // namespace
