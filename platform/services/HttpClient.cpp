/*
 * Carries out HTTPS requests on a single libcurl multi handle. Start turns an address into a
 * Transfer, which Core keeps in a map until it finishes or is cancelled, and hands the caller a
 * handle. The two sides share only an HttpExchange: Finish writes the response there, and the
 * handle calls its cancel function to release the transfer early. Transfers advance only while
 * Poll or WaitAndPoll runs. A certificate passes two gates, libcurl's own verification and then
 * RunCertificateValidation, which can refuse a connection but cannot rescue one.
 */
#include "services/HttpClient.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>
#include <algorithm>
#include <cctype>
#include <mutex>

namespace services {
namespace {

// curl_global_init has to come before other libcurl use; call_once lets the Core constructor and
// EscapeUrlComponent ask for it in either order.
void EnsureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsHttpsAddress(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  return url.size() > scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char s, char u) {
           return s == std::tolower(static_cast<unsigned char>(u));
         });
}

std::string HostOf(const char* url) {
  std::string host;
  CURLU* parsed = curl_url();
  if (parsed && url && curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
      host = part;
      curl_free(part);
    }
  }
  curl_url_cleanup(parsed);
  return host;
}

// Spaces go as well, since a status line without a reason phrase can end in one: "HTTP/2 404 "
// becomes "HTTP/2 404".
std::string TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  return std::string(line);
}

// The policy errors that a refused TLS connection stands for.
CertificatePolicyErrors PolicyErrorsOf(CURLcode code, CURL* easy) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION: {
      // libcurl checks the host name itself once the chain has passed; the chain
      // result then reads "ok" or OpenSSL's unspecific code, never a chain error.
      long verifyResult = X509_V_OK;
      curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
      if (verifyResult == X509_V_OK || verifyResult == X509_V_ERR_UNSPECIFIED ||
          verifyResult == X509_V_ERR_HOSTNAME_MISMATCH || verifyResult == X509_V_ERR_IP_ADDRESS_MISMATCH)
        return CertificatePolicyErrors::RemoteCertificateNameMismatch;
      return CertificatePolicyErrors::RemoteCertificateChainErrors;
    }
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return CertificatePolicyErrors::RemoteCertificateChainErrors;
    // Time-outs, refused connections and the abort made by OnConnected land here; None tells
    // Finish not to run the check again.
    default: return CertificatePolicyErrors::None;
  }
}

HttpResponse NetworkError(std::string text) {
  HttpResponse response;
  response.networkError = true;
  response.error = std::move(text);
  return response;
}

// One transfer in flight; libcurl's callbacks reach it through their user pointer.
struct Transfer {
  std::uint64_t id = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::shared_ptr<HttpExchange> exchange;
  std::string url;
  // CURLOPT_POSTFIELDS keeps a pointer and makes no copy, so this string must stay unchanged while
  // the easy handle exists.
  std::string postBody;
  std::string body;
  std::string statusLine;
  std::size_t maxBody = 0;
  bool tooLarge = false;
  bool refusedByCheck = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // The easy handle goes first because it still refers to the header list and the buffers above. A
  // handle that was added to the multi handle must have left it by then; Remove and ~Core see to
  // that.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // A body of exactly maxBody bytes is accepted. With a limit of 10, 8 bytes held and 3 arriving
    // give 11, so the chunk is dropped and libcurl ends the transfer with a write error.
    if (self->body.size() + n > self->maxBody) {
      self->tooLarge = true;
      return 0;  // anything but n aborts the transfer
    }
    self->body.append(data, n);
    return n;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    // Each reply of a redirect chain starts with its status line; the last one counts.
    if (line.starts_with("HTTP/")) self->statusLine = TrimLineEnd(line);
    return size * count;
  }

  // Runs once the connection is up (new or reused), before the request is sent.
  static int OnConnected(void* user, char* peerAddress, char* localAddress, int peerPort, int localPort) {
    auto* self = static_cast<Transfer*>(user);
    CertificateCheckSender sender;
    sender.url = self->url;
    sender.host = HostOf(self->url.c_str());
    sender.peerAddress = peerAddress ? peerAddress : "";
    sender.peerPort = peerPort;
    // libcurl has already accepted the chain and the host name here, hence None. A false answer
    // aborts before the request and its form fields are sent.
    if (RunCertificateValidation(sender, CertificatePolicyErrors::None)) return CURL_PREREQFUNC_OK;
    self->refusedByCheck = true;
    return CURL_PREREQFUNC_ABORT;
  }
};

}  // namespace

struct HttpClient::Core {
  HttpSettings settings;
  CURLM* multi = nullptr;
  // Owns the unfinished transfers. The unique_ptr keeps each Transfer at a fixed address, which
  // libcurl's user pointers and error buffer depend on.
  std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers;
  std::uint64_t nextId = 1;
  std::map<std::string, std::size_t, std::less<>> connectionsByHost;
  std::size_t connections = 0;
  // When libcurl has no CA folder to fall back on, the extra CA file and the
  // system bundle are handed over together as one blob.
  std::optional<std::string> caBlob;
  // Set when the extra CA file could not be opened; Start then refuses each request with this
  // text.
  std::string caBlobError;

  explicit Core(HttpSettings s) : settings(std::move(s)) {
    EnsureCurlGlobalInit();
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, settings.maxConnectionsPerHost);
    if (!settings.extraCaFile.empty()) PrepareCaTrust();
  }

  // Handles may outlive the client, so each open exchange gets a final response and loses its
  // cancel function. Easy handles leave the multi handle before they are cleaned up, and the multi
  // handle goes last, as libcurl asks.
  ~Core() {
    for (auto& [id, transfer] : transfers) {
      curl_multi_remove_handle(multi, transfer->easy);
      transfer->exchange->cancel = nullptr;
      transfer->exchange->response = NetworkError("request cancelled: the HTTP client was shut down");
    }
    transfers.clear();
    curl_multi_cleanup(multi);
  }

  // CURLOPT_CAINFO replaces libcurl's default bundle, so the extra file alone would drop the
  // system's CAs unless a CA folder supplies them. A throwaway handle reveals the defaults;
  // without a folder, both files are read into caBlob.
  void PrepareCaTrust() {
    CURL* probe = curl_easy_init();
    char* caPath = nullptr;
    char* caInfo = nullptr;
    curl_easy_getinfo(probe, CURLINFO_CAPATH, &caPath);
    curl_easy_getinfo(probe, CURLINFO_CAINFO, &caInfo);
    const bool hasCaFolder = caPath && *caPath;
    const std::string systemBundle = caInfo ? caInfo : "";
    curl_easy_cleanup(probe);
    if (hasCaFolder) return;  // CAINFO = extra file, the system's CAs come from the CA folder
    std::string blob;
    for (const std::string& file : {systemBundle, settings.extraCaFile}) {
      if (file.empty()) continue;
      std::FILE* f = std::fopen(file.c_str(), "rb");
      if (!f) {
        if (file == settings.extraCaFile) caBlobError = "cannot read the CA file " + file;
        continue;
      }
      char buffer[8192];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) blob.append(buffer, n);
      std::fclose(f);
      // Keeps the next file's first line separate when this file lacks a final newline.
      blob += '\n';
    }
    caBlob = std::move(blob);
  }

  // A null postBody means GET; a pointer to an empty string is still a POST. Refusals come back as
  // completed handles, so callers treat them like any failed request. On success nothing has been
  // sent yet: the next Poll starts the transfer.
  HttpRequest Start(std::string url, const std::string* postBody) {
    if (!IsHttpsAddress(url)) return HttpRequest::Completed(NetworkError("only https addresses are served: " + url));
    if (!caBlobError.empty()) return HttpRequest::Completed(NetworkError(caBlobError));

    auto transfer = std::make_unique<Transfer>();
    Transfer& t = *transfer;
    t.id = nextId++;
    t.url = std::move(url);
    t.maxBody = settings.maxBodyBytes;
    t.exchange = std::make_shared<HttpExchange>();
    t.easy = curl_easy_init();
    if (!t.easy) return HttpRequest::Completed(NetworkError("cannot create an HTTP transfer"));
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    // Start checks only the first address; this holds redirects to https too.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, settings.maxRedirects);
    // The certificate chain and the host name are always verified.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (caBlob) {
      // NOCOPY makes libcurl read straight from caBlob, which therefore must not change once
      // requests have started. The curl_blob struct itself may be a local.
      curl_blob blob{caBlob->data(), caBlob->size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    } else if (!settings.extraCaFile.empty()) {
      curl_easy_setopt(e, CURLOPT_CAINFO, settings.extraCaFile.c_str());
    }
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::OnConnected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.requestTimeout.count()));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl counts whole seconds and takes 0 as "off": 30000 ms gives 30, while 400 ms would
    // give 0 and is raised to 1.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(settings.stallTimeout.count() / 1000)));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_USERAGENT, settings.userAgent.c_str());
    if (postBody) {
      t.postBody = *postBody;
      t.headers = curl_slist_append(t.headers, "Content-Type: application/x-www-form-urlencoded");
      t.headers = curl_slist_append(t.headers, "Expect:");  // no 100-continue round trip
      curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.postBody.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.postBody.c_str());
    }
    if (curl_multi_add_handle(multi, e) != CURLM_OK)
      return HttpRequest::Completed(NetworkError("cannot start an HTTP transfer"));

    // A strong reference would form a cycle from Core through transfer, exchange and cancel back
    // to Core. After the client is gone, lock() fails and cancelling does nothing.
    t.exchange->cancel = [weak = std::weak_ptr<Core>(self), id = t.id] {
      if (auto core = weak.lock()) core->Remove(id);
    };
    HttpRequest handle(t.exchange);
    transfers.emplace(t.id, std::move(transfer));
    return handle;
  }

  void Remove(std::uint64_t id) {
    const auto it = transfers.find(id);
    if (it == transfers.end()) return;
    curl_multi_remove_handle(multi, it->second->easy);
    transfers.erase(it);
  }

  // Whatever is wanted from the easy handle and the Transfer must be read before Remove, which
  // destroys both.
  void Finish(CURL* easy, CURLcode code) {
    Transfer* t = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
    if (!t) return;
    HttpResponse response;
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &response.newConnections);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    char* effectiveUrl = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
    const std::string host = HostOf(effectiveUrl ? effectiveUrl : t->url.c_str());
    if (response.newConnections > 0) {
      connections += static_cast<std::size_t>(response.newConnections);
      connectionsByHost[host] += static_cast<std::size_t>(response.newConnections);
    }
    if (code != CURLE_OK) {
      response.networkError = true;
      // The flags come first, as libcurl's own text would only speak of an aborted callback or a
      // failed write.
      if (t->refusedByCheck) {
        response.error = "the server certificate was refused by the certificate check";
      } else if (t->tooLarge) {
        response.error = "the reply is larger than " + std::to_string(t->maxBody) + " bytes";
      } else {
        response.error = curl_easy_strerror(code);
        if (t->errorBuffer[0]) response.error += std::string(": ") + t->errorBuffer;
      }
      if (const auto policy = PolicyErrorsOf(code, easy); policy != CertificatePolicyErrors::None) {
        CertificateCheckSender sender;
        sender.url = t->url;
        sender.host = host;
        sender.detail = t->errorBuffer;
        // Refused already by the TLS layer: the check is told, it cannot overrule.
        RunCertificateValidation(sender, policy);
      }
    } else {
      response.body = std::move(t->body);
      if (response.status >= 400)
        response.error = t->statusLine.empty() ? "HTTP " + std::to_string(response.status) : t->statusLine;
    }
    // This copy keeps the exchange alive once Remove has destroyed t. The response is set last, so
    // a request that reports IsDone has already left the map.
    auto exchange = t->exchange;
    Remove(t->id);
    exchange->cancel = nullptr;
    exchange->response = std::move(response);
  }

  void Poll() {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      // The handle and code are passed by value, because removing the handle in Finish invalidates
      // message.
      if (message->msg == CURLMSG_DONE) Finish(message->easy_handle, message->data.result);
    }
  }

  std::weak_ptr<Core> self;
};

HttpRequest& HttpRequest::operator=(HttpRequest&& other) noexcept {
  if (this != &other) {
    Cancel();
    exchange_ = std::move(other.exchange_);
  }
  return *this;
}

HttpRequest HttpRequest::Completed(HttpResponse response) {
  auto exchange = std::make_shared<HttpExchange>();
  exchange->response = std::move(response);
  return HttpRequest(std::move(exchange));
}

// An empty or unfinished handle yields a shared placeholder. A real response is returned by
// reference into the exchange, so the reference must not outlive it.
const HttpResponse& HttpRequest::Response() const {
  static const HttpResponse pending = NetworkError("the request has not completed");
  return IsDone() ? *exchange_->response : pending;
}

// The handle is emptied first, so a second call does nothing. The local shared_ptr keeps the
// exchange alive while the cancel function destroys the transfer. A completed request is merely
// let go.
void HttpRequest::Cancel() {
  if (!exchange_) return;
  auto exchange = std::move(exchange_);
  if (!exchange->response && exchange->cancel) {
    auto cancel = std::move(exchange->cancel);
    cancel();
  }
}

std::string EscapeUrlComponent(std::string_view text) {
  EnsureCurlGlobalInit();
  char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (!escaped) return {};
  std::string result(escaped);
  curl_free(escaped);
  return result;
}

std::string EncodeForm(const Form& form) {
  std::string body;
  for (const auto& field : form) {
    // Each field adds at least "=", so body is non-empty after the first one even if its name is
    // empty.
    if (!body.empty()) body += '&';
    body += EscapeUrlComponent(field.name);
    body += '=';
    body += EscapeUrlComponent(field.value);
  }
  return body;
}

HttpClient::HttpClient(HttpSettings settings) : core_(std::make_shared<Core>(std::move(settings))) {
  // Must precede the first Start: a cancel function built from an unset weak_ptr would release
  // nothing.
  core_->self = core_;
}

HttpClient::~HttpClient() = default;

HttpRequest HttpClient::Get(std::string url) { return core_->Start(std::move(url), nullptr); }

HttpRequest HttpClient::PostForm(std::string url, const Form& form) {
  const std::string body = EncodeForm(form);
  return core_->Start(std::move(url), &body);
}

void HttpClient::Poll() { core_->Poll(); }

void HttpClient::WaitAndPoll(std::chrono::milliseconds timeout) {
  // Waits out the timeout even with no transfers, so a loop around this call does not spin.
  curl_multi_poll(core_->multi, nullptr, 0, static_cast<int>(timeout.count()), nullptr);
  core_->Poll();
}

std::size_t HttpClient::ActiveRequests() const { return core_->transfers.size(); }

std::vector<std::string> HttpClient::ActiveUrls() const {
  std::vector<std::string> urls;
  // Keyed by a rising id: the map's order is the order they were sent in.
  for (const auto& [id, transfer] : core_->transfers) urls.push_back(transfer->url);
  return urls;
}

std::size_t HttpClient::ConnectionsMade() const { return core_->connections; }

// std::less<> lets find take the string_view directly, and an unknown host gives 0 without adding
// an entry. Counts grow in Finish, so a running request is not included yet.
std::size_t HttpClient::ConnectionsMade(std::string_view host) const {
  const auto it = core_->connectionsByHost.find(host);
  return it == core_->connectionsByHost.end() ? 0 : it->second;
}

const HttpSettings& HttpClient::Settings() const { return core_->settings; }

}  // namespace services
