/*
 * Runs the real HttpClient against a local TLS server and checks what callers see: status and
 * error text, certificate refusals, connection reuse, form encoding, cancellation, the size limit
 * and the deadline. The fixture creates one set of test certificates for the whole suite, and the
 * tests drive the client by polling it through Await. RecordingCheck swaps the process-wide
 * certificate callback for the length of a scope, so the order in which it is created and
 * destroyed matters. The last test uses a stub transport instead, and needs neither server nor
 * client.
 */
#include "services/HttpClient.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "services/testing/StubHttpTransport.h"
#include "services/testing/TestCertificates.h"
#include "services/testing/TestHttpsServer.h"

namespace services {
namespace {

using testing::TestHttpsServer;
using testing::TestPki;
using testing::TestReply;
using testing::TestRequest;

TestReply Routes(const TestRequest& request) {
  if (request.target == "/ok") return {200, "fine"};
  if (request.target == "/missing") return {404, "no such page"};
  if (request.target == "/broken") return {500, "server trouble"};
  if (request.target == "/big") return {200, std::string(100, 'x')};
  // One thousand bytes at 50 ms steps, far longer than the deadline the trickle test sets.
  if (request.target == "/trickle") return {200, std::string(1000, 'x'), "text/plain", std::chrono::milliseconds(50)};
  return TestHttpsServer::Echo(request);
}

// Records what the process-wide check was shown, and answers with `accept`.
class RecordingCheck {
 public:
  // The callback captures this, so the object must stay in place while it is installed. Even an
  // accepting check answers false when handed a policy error.
  explicit RecordingCheck(bool accept = true) {
    SetCertificateValidationCallback([this, accept](const CertificateCheckSender& sender, CertificatePolicyErrors e) {
      seen.push_back(e);
      hosts.push_back(sender.host);
      return accept && e == CertificatePolicyErrors::None;
    });
  }
  // Without the reset, the process-wide callback would go on pointing at a destroyed object in
  // later tests.
  ~RecordingCheck() { ResetCertificateValidationCallback(); }
  std::vector<CertificatePolicyErrors> seen;
  std::vector<std::string> hosts;
};

class HttpClientTest : public ::testing::Test {
 protected:
  // Shared by the suite's tests, which only read the certificates, so they are generated once.
  static void SetUpTestSuite() { pki_ = new TestPki(); }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }

  static HttpSettings Trusting() {
    HttpSettings settings;
    settings.extraCaFile = pki_->caFile.string();
    return settings;
  }

  // Waits at most 400 times 50 ms, or 20 s, which is longer than the default request deadline of
  // 15 s: a hanging request ends as a network error before this gives up. The returned reference
  // points into the request's exchange, so the request must stay alive while it is used.
  static const HttpResponse& Await(HttpClient& client, HttpRequest& request) {
    for (int i = 0; i < 400 && !request.IsDone(); ++i) client.WaitAndPoll(std::chrono::milliseconds(50));
    EXPECT_TRUE(request.IsDone()) << "the request never completed";
    return request.Response();
  }

  static TestPki* pki_;
};
TestPki* HttpClientTest::pki_ = nullptr;

// An HTTP error status is no network error: the body still arrives, and error holds the status
// line with its line end trimmed.
TEST_F(HttpClientTest, TransportSuccessFollowsNetworkErrorAndStatus) {
  TestHttpsServer server(pki_->serverCert, pki_->serverKey, Routes);
  HttpClient client(Trusting());
  struct Case {
    const char* path;
    long status;
    bool succeeded;
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {"ok", 200, true, "fine", ""},
      {"missing", 404, false, "no such page", "HTTP/1.1 404 Not Found"},
      {"broken", 500, false, "server trouble", "HTTP/1.1 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HttpRequest request = client.Get(server.BaseUrl() + c.path);
    const HttpResponse& response = Await(client, request);
    EXPECT_FALSE(response.networkError);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.Succeeded(), c.succeeded);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.error, c.error);
  }
}

TEST_F(HttpClientTest, UnreachableServerAndPlainHttpAreNetworkErrors) {
  std::string closedBase;
  {
    // The server is destroyed at the end of this block, which leaves an address where it no longer
    // listens.
    TestHttpsServer gone(pki_->serverCert, pki_->serverKey, Routes);
    closedBase = gone.BaseUrl();
  }
  HttpClient client(Trusting());
  HttpRequest refused = client.Get(closedBase + "ok");
  const HttpResponse& response = Await(client, refused);
  EXPECT_TRUE(response.networkError);
  EXPECT_FALSE(response.Succeeded());
  EXPECT_EQ(response.status, 0);
  EXPECT_FALSE(response.error.empty());

  TestHttpsServer server(pki_->serverCert, pki_->serverKey, Routes);
  std::string plain = server.BaseUrl();
  // Replaces the five characters "https" by "http" and keeps host and port, so only the scheme can
  // be the reason for the refusal.
  plain.replace(0, 5, "http");
  HttpRequest insecure = client.Get(plain + "ok");
  ASSERT_TRUE(insecure.IsDone()) << "a plain-http address is refused at once";
  EXPECT_TRUE(insecure.IsNetworkError());
  // Start turns the address down before a transfer exists, so the server sees nothing.
  EXPECT_EQ(server.Requests(), 0u);
}

TEST_F(HttpClientTest, RefusedCertificatesFailAsNetworkErrorsAndTheCheckSeesWhy) {
  struct Case {
    const char* name;
    bool trustOurCa;
    // Pointers to members, because the table names which certificate to use while pki_ supplies
    // the object.
    std::filesystem::path TestPki::*cert;
    std::filesystem::path TestPki::*key;
    CertificatePolicyErrors expected;
  };
  const Case cases[] = {
      {"unknown CA", true, &TestPki::strangerCert, &TestPki::strangerKey,
       CertificatePolicyErrors::RemoteCertificateChainErrors},
      {"our CA not trusted without the setting", false, &TestPki::serverCert, &TestPki::serverKey,
       CertificatePolicyErrors::RemoteCertificateChainErrors},
      {"certificate for another host", true, &TestPki::otherHostCert, &TestPki::otherHostKey,
       CertificatePolicyErrors::RemoteCertificateNameMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recorder for each case, so that seen holds the calls of this request alone.
    RecordingCheck check;
    TestHttpsServer server(pki_->*c.cert, pki_->*c.key, Routes);
    HttpClient client(c.trustOurCa ? Trusting() : HttpSettings{});
    HttpRequest request = client.PostForm(server.BaseUrl() + "echo", {{"password", "secret"}});
    const HttpResponse& response = Await(client, request);
    EXPECT_TRUE(response.networkError);
    EXPECT_FALSE(response.Succeeded());
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(server.Requests(), 0u) << "nothing is sent to a refused server";
    // Exactly one call, the one from Finish: the handshake failed, so OnConnected did not run.
    ASSERT_EQ(check.seen.size(), 1u);
    EXPECT_EQ(check.seen[0], c.expected) << ToString(check.seen[0]) << " " << response.error;
    EXPECT_EQ(check.hosts[0], "127.0.0.1");
  }
}

TEST_F(HttpClientTest, TheCheckSeesNoErrorsForAGoodServerAndCanStillRefuseIt) {
  TestHttpsServer server(pki_->serverCert, pki_->serverKey, Routes);
  HttpClient client(Trusting());
  {
    RecordingCheck accepting(true);
    HttpRequest request = client.Get(server.BaseUrl() + "ok");
    EXPECT_TRUE(Await(client, request).Succeeded());
    ASSERT_EQ(accepting.seen.size(), 1u);
    EXPECT_EQ(accepting.seen[0], CertificatePolicyErrors::None);
  }
  // The accepted request above has already been counted, so the refused one is measured against
  // this number and not against zero.
  const std::size_t served = server.Requests();
  RecordingCheck refusing(false);
  HttpRequest request = client.PostForm(server.BaseUrl() + "echo", {{"password", "secret"}});
  const HttpResponse& response = Await(client, request);
  EXPECT_TRUE(response.networkError);
  // This text comes from the refusedByCheck flag; libcurl itself would only report an aborted
  // callback.
  EXPECT_EQ(response.error, "the server certificate was refused by the certificate check");
  EXPECT_EQ(server.Requests(), served) << "a refused request never leaves the machine";
}

TEST_F(HttpClientTest, ABurstOfRequestsToOneHostSharesOneTlsConnection) {
  TestHttpsServer server(pki_->serverCert, pki_->serverKey, Routes);
  HttpClient client(Trusting());
  std::vector<HttpRequest> burst;
  // All three are started before the first poll, so they compete for the single connection that
  // the default settings allow per host.
  for (int i = 0; i < 3; ++i) burst.push_back(client.Get(server.BaseUrl() + "echo?n=" + std::to_string(i)));
  for (auto& request : burst) EXPECT_TRUE(Await(client, request).Succeeded());
  HttpRequest later = client.PostForm(server.BaseUrl() + "echo", {{"a", "b"}});
  EXPECT_TRUE(Await(client, later).Succeeded());

  EXPECT_EQ(server.Requests(), 4u);
  // Three burst requests and the later POST make four, all over one handshake. The later one
  // therefore reports no new connection.
  EXPECT_EQ(server.Handshakes(), 1u);
  EXPECT_EQ(client.ConnectionsMade("127.0.0.1"), 1u);
  // Connections are counted under the host as written in the address, so another name for the same
  // machine has none.
  EXPECT_EQ(client.ConnectionsMade("localhost"), 0u);
  EXPECT_EQ(later.Response().newConnections, 0);
}

TEST_F(HttpClientTest, FormsAreSentUrlEncodedInTheirOrder) {
  TestHttpsServer server(pki_->serverCert, pki_->serverKey, Routes);
  HttpClient client(Trusting());
  // The two UTF-8 bytes C3 BC become %C3%BC. A space becomes %20 while a literal plus becomes %2B,
  // so the two stay distinct, and the tilde is left as it is.
  HttpRequest request = client.PostForm(
      server.BaseUrl() + "echo", {{"name", "J\xC3\xBCrgen \xE2\x98\x85"}, {"password", "a&b=c d+%~"}, {"e", ""}});
  const HttpResponse& response = Await(client, request);
  ASSERT_TRUE(response.Succeeded()) << response.error;
  EXPECT_EQ(response.body,
            "POST /echo\n"
            "application/x-www-form-urlencoded\n"
            "name=J%C3%BCrgen%20%E2%98%85&password=a%26b%3Dc%20d%2B%25~&e=");
  EXPECT_EQ(EscapeUrlComponent("users"), "users");
  EXPECT_EQ(EscapeUrlComponent("a'b;c/d?"), "a%27b%3Bc%2Fd%3F");
}

TEST_F(HttpClientTest, ReleasingAHandleOrTheClientEndsTheTransfer) {
  TestHttpsServer server(pki_->serverCert, pki_->serverKey, Routes);
  {
    HttpClient client(Trusting());
    {
      HttpRequest dropped = client.Get(server.BaseUrl() + "ok");
      // One poll sets the transfer going, so the handle is dropped in mid-transfer when its scope
      // ends.
      client.Poll();
      EXPECT_EQ(client.ActiveRequests(), 1u);
      EXPECT_EQ(client.ActiveUrls(), std::vector<std::string>{server.BaseUrl() + "ok"});
    }
    EXPECT_EQ(client.ActiveRequests(), 0u);
    EXPECT_TRUE(client.ActiveUrls().empty());
    HttpRequest cancelled = client.Get(server.BaseUrl() + "ok");
    // No poll has run since Get, so this covers cancelling a transfer that has not started.
    cancelled.Cancel();
    EXPECT_FALSE(cancelled.Valid());
    EXPECT_EQ(client.ActiveRequests(), 0u);

    // The client still works after requests were dropped mid-way.
    HttpRequest next = client.Get(server.BaseUrl() + "ok");
    EXPECT_TRUE(Await(client, next).Succeeded());
  }
  HttpRequest orphan;
  {
    HttpClient client(Trusting());
    // The handle outlives its client. The client's destructor completes the exchange with a
    // network error, so the orphan does not stay pending.
    orphan = client.Get(server.BaseUrl() + "ok");
  }
  ASSERT_TRUE(orphan.IsDone());
  EXPECT_TRUE(orphan.IsNetworkError());
}

TEST_F(HttpClientTest, AnOversizedReplyFailsAsANetworkError) {
  TestHttpsServer server(pki_->serverCert, pki_->serverKey, Routes);
  HttpSettings settings = Trusting();
  // The route sends 100 bytes, so the limit of 10 is passed and OnBody aborts the transfer.
  settings.maxBodyBytes = 10;
  HttpClient client(settings);
  HttpRequest request = client.Get(server.BaseUrl() + "big");
  const HttpResponse& response = Await(client, request);
  EXPECT_TRUE(response.networkError);
  EXPECT_EQ(response.error, "the reply is larger than 10 bytes");
}

// A site that keeps sending a byte now and then never trips the stall rule;
// the request's own deadline ends it, and the client then serves the next one.
TEST_F(HttpClientTest, ASlowTrickleEndsAtTheRequestDeadlineAsANetworkError) {
  TestHttpsServer server(pki_->serverCert, pki_->serverKey, Routes);
  HttpSettings settings = Trusting();
  settings.requestTimeout = std::chrono::milliseconds(600);
  HttpClient client(settings);
  HttpRequest slow = client.Get(server.BaseUrl() + "trickle");  // 50 s to send it all
  const HttpResponse& response = Await(client, slow);
  EXPECT_TRUE(response.networkError);
  // The phrase comes from libcurl's own error text, which Finish copies into the response.
  EXPECT_NE(response.error.find("timed out"), std::string::npos) << response.error;
  EXPECT_TRUE(response.body.empty()) << "a cut-off body is not handed on";
  EXPECT_EQ(client.ActiveRequests(), 0u);

  // With one connection per host, this can only succeed if the timed-out transfer has given up its
  // place.
  HttpRequest next = client.Get(server.BaseUrl() + "ok");
  EXPECT_TRUE(Await(client, next).Succeeded());
}

TEST(StubHttpTransport, StandsInForTheClientBehindTheTransportInterface) {
  testing::StubHttpTransport stub;
  HttpTransport& transport = stub;
  HttpRequest login = transport.PostForm("https://site.test/api/simple/login", {{"name", "a b"}, {"password", "p"}});
  HttpRequest version = transport.Get("https://site.test/androidversioncheck.txt");
  ASSERT_EQ(stub.sent.size(), 2u);
  EXPECT_EQ(stub.sent[0].body, "name=a%20b&password=p");
  EXPECT_FALSE(login.IsDone());
  // Answers the first request sent, the login. Status 401 is an HTTP error, so the request is done
  // and unsuccessful without being a network error.
  stub.Reply(0, 401, "{}");
  EXPECT_TRUE(login.IsDone());
  EXPECT_FALSE(login.Succeeded());
  EXPECT_FALSE(login.IsNetworkError());
  // Assigning an empty handle cancels the pending request, which the stub notes as released. The
  // login had completed, so its cancel function is not called.
  version = HttpRequest();
  EXPECT_TRUE(stub.sent[1].released);
  EXPECT_FALSE(stub.sent[0].released);
}

}  // namespace
}  // namespace services
