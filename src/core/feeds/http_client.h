// The HTTP client every download of the program uses (feeds, outlines, site icons, offline
// pages, the subscription check), built on libcurl. `NewHttpClient` configures one for a
// request kind: read time-out, redirects, the Referer and User-Agent the kind calls for, and
// the proxy of the settings object. HTTPS is checked against the system's certificate store;
// compressed answers are decoded. Only http and https addresses are fetched, also after a
// redirect.
//
// Redirects are followed by the client itself so that the answer can tell which hops were
// permanent (301/308): the update engine remembers those for the next fetch. A stop check,
// when set, is consulted at least once a second while a transfer runs and abandons it.
//
// Not for parsing or classifying what was downloaded (feed_download.h does that).
#pragma once

#include "platform/errors.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// The maker's site, sent as Referer and as the User-Agent of feed downloads.
inline constexpr std::string_view kMakerSiteAddress = "https://www.tidewire.org/";
// The browser-like agent that web-search result pages are fetched with.
inline constexpr std::string_view kSearchEngineAgent = "Mozilla/6.0 (MSIE 6.0; Windows NT 5.1)";
// The client's own agent for other kinds of request.
inline constexpr std::string_view kDefaultAgent = "Tidewire/1.62";

inline constexpr long kReadTimeoutMs = 30000;
// The slowest a transfer may run: fewer bytes a second than this, for the whole read time-out,
// abandon it. A server that sends a few bytes every half second stays connected for ever
// under a bare "nothing arrives" time-out.
inline constexpr long kLowSpeedFloorBytes = 1024;
// The longest a download may take unless the settings say otherwise (their
// DownloadTimeLimit), in seconds.
inline constexpr long kDefaultTimeLimitSeconds = 60;
// The largest answer body, after decoding, that a client keeps unless told otherwise (the
// settings' MaxDownloadMB). A small compressed body can inflate to any size, so the limit
// applies to what is decoded.
inline constexpr size_t kDefaultMaxBodyBytes = size_t{32} << 20;
inline constexpr int kMaxRedirects = 10;

// Why a request failed, in kinds a message can name in a word or two; the error's text keeps
// the address and the transfer's own wording for the log.
enum class THttpFailure {
    Other,            // anything not named below
    Stopped,          // the stop check ended the transfer
    TimedOut,         // the time limit or the speed floor ended it
    HostNotFound,     // the name (or the proxy's) did not resolve
    Refused,          // nothing accepted the connection
    SecureConnection, // the TLS handshake or the certificate check failed
    TooLarge,         // the answer exceeded the body limit
    Status,           // the server answered with an error status (ResponseCode())
};

// A failed request. ResponseCode() is the HTTP status of an error answer (404, 503 …), or 0
// when no answer came (refused, unreachable, timed out, stopped).
class THttpError : public Error {
public:
    THttpError(const std::string& message, long responseCode, bool stopped = false)
        : Error(message), responseCode_(responseCode), stopped_(stopped),
          failure_(stopped               ? THttpFailure::Stopped
                   : responseCode >= 400 ? THttpFailure::Status
                                         : THttpFailure::Other) {}
    THttpError(const std::string& message, THttpFailure failure)
        : Error(message), responseCode_(0), stopped_(failure == THttpFailure::Stopped),
          failure_(failure) {}
    long ResponseCode() const { return responseCode_; }
    // True when the stop check ended the transfer.
    bool Stopped() const { return stopped_; }
    THttpFailure Failure() const { return failure_; }

private:
    long responseCode_;
    bool stopped_;
    THttpFailure failure_;
};

// One redirect hop that was followed.
struct THttpRedirect {
    long status = 0;
    std::string from;
    std::string to; // absolute
};

struct THttpResponse {
    long status = 0;
    std::string body;        // decoded from any content coding
    std::string url;         // the address that answered, after redirects
    std::string contentType; // the Content-Type header as sent
    std::string etag;
    std::string lastModified;
    std::string retryAfter; // the Retry-After header as sent
    std::vector<THttpRedirect> redirects;

    // The charset parameter of Content-Type, in lower case without quotes; empty when none.
    std::string Charset() const;
    // Where the leading run of permanent redirects (301/308) leads; empty when the first hop
    // was not permanent or there was none. A temporary hop ends the run, so an address that
    // moved for good to a place that itself redirects for now is remembered as the former.
    std::string PermanentAddress() const;
};

struct THttpRequest {
    std::string method = "GET"; // GET, HEAD, POST, PUT or DELETE
    std::string url;
    std::string body;                 // POST, PUT and DELETE only
    std::string contentType;          // POST, PUT and DELETE only
    std::vector<std::string> headers; // extra "Name: value" lines
};

class THttpClient {
public:
    // A client without kind-specific headers; NewHttpClient is the usual way to get one.
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // Runs the request, following redirects, and returns whatever status the server gave at
    // the end. Throws THttpError (code 0) when no answer came, the address is not http(s),
    // there were too many redirects, the decoded body grew past MaxBodyBytes() (the transfer
    // is abandoned there), the transfer ran below the low-speed floor or past the time limit,
    // or the stop check asked to stop.
    THttpResponse Perform(const THttpRequest& request);
    // Perform, and THttpError with the status for answers of 400 and above.
    THttpResponse Get(const std::string& url, const std::vector<std::string>& headers = {});
    THttpResponse Head(const std::string& url);
    THttpResponse Post(const std::string& url, const std::string& body,
                       const std::string& contentType);

    // Called from the transfer at least once a second; returning true abandons it.
    void SetStopCheck(std::function<bool()> stopRequested);
    // Called from the transfer as the body arrives: bytes so far and the announced length
    // (0 while the server has not told it).
    void SetProgress(std::function<void(int64_t received, int64_t total)> progress) {
        progress_ = std::move(progress);
    }

    // Configuration, used by NewHttpClient.
    void SetUserAgent(std::string agent) { userAgent_ = std::move(agent); }
    void SetReferer(std::string referer) { referer_ = std::move(referer); }
    void AddHeader(std::string line) { headers_.push_back(std::move(line)); }
    // An HTTP proxy; the user name empty for none. Without a call no proxy is used, whatever
    // the environment says.
    void SetProxy(std::string server, long port, std::string userName, std::string password);
    // No proxy after all (a channel that goes straight to its server).
    void ClearProxy() { SetProxy({}, 0, {}, {}); }
    // A login for the server (Basic or Digest, as the server asks). It goes only to the host
    // (and port) of the request's own address, never to a host a redirect leads to, and only
    // over https unless `allowPlainHttp`.
    void SetLogin(std::string userName, std::string password, bool allowPlainHttp);
    bool HasLogin() const { return !loginUser_.empty(); }
    // A Cookie header's value; like the login, sent only to the request's own host.
    void SetCookie(std::string cookie) { cookie_ = std::move(cookie); }
    // Also the window of the low-speed floor: a transfer slower than kLowSpeedFloorBytes a
    // second for this long is abandoned.
    void SetReadTimeoutMs(long milliseconds) { readTimeoutMs_ = milliseconds; }
    // The longest one request may take, redirects included, in seconds; 0 for no limit. A
    // download that shows its progress and can be stopped by the user (the updater's
    // installer) sets 0 and keeps only the low-speed floor.
    void SetTimeLimitSeconds(long seconds) { timeLimitSeconds_ = seconds > 0 ? seconds : 0; }
    long TimeLimitSeconds() const { return timeLimitSeconds_; }
    // The largest decoded body a transfer may bring; 0 stands for kDefaultMaxBodyBytes.
    void SetMaxBodyBytes(size_t bytes) { maxBodyBytes_ = bytes ? bytes : kDefaultMaxBodyBytes; }
    size_t MaxBodyBytes() const { return maxBodyBytes_; }

    const std::string& UserAgent() const { return userAgent_; }
    const std::string& Referer() const { return referer_; }
    const std::vector<std::string>& Headers() const { return headers_; }
    const std::string& ProxyServer() const { return proxyServer_; }
    long ProxyPort() const { return proxyPort_; }
    const std::string& ProxyUserName() const { return proxyUserName_; }

    // What the callbacks of one transfer fill in (internal).
    struct Transfer;

private:
    // `deadline`: when the whole request must be done (steady clock, milliseconds since its
    // epoch); 0 for none.
    THttpResponse PerformOnce(const std::string& method, const std::string& url,
                              const THttpRequest& request, std::string& redirectTo,
                              int64_t deadline);

    // Whether this hop may carry the login and the cookie: the same host and port as the
    // request's own address (and https, or plain http allowed, for the login).
    bool SameOrigin(const std::string& url) const;

    void* handle_ = nullptr; // CURL*; transfers run on the thread's multi handle, whose
                             // connections outlive the client
    std::string userAgent_{kDefaultAgent};
    std::string referer_;
    std::vector<std::string> headers_;
    std::string proxyServer_;
    long proxyPort_ = 0;
    std::string proxyUserName_;
    std::string proxyPassword_;
    std::string loginUser_;
    std::string loginPassword_;
    bool loginOverHttp_ = false;
    std::string cookie_;
    std::string origin_; // UrlHostKey of the request being performed
    long readTimeoutMs_ = kReadTimeoutMs;
    long timeLimitSeconds_ = kDefaultTimeLimitSeconds;
    size_t maxBodyBytes_ = kDefaultMaxBodyBytes;
    std::function<bool()> stopRequested_;
    std::function<void(int64_t, int64_t)> progress_;
};

// A client configured for a request kind: "rss" (feeds: the maker's site as User-Agent),
// "google" and "baidu" (the browser-like agent, Connection "Keep-Alive", Accept "*/*"),
// anything else (the client's own agent). Every kind sends the maker's site as Referer. The
// proxy comes from the settings object when one exists and UseProxy is not 0 (a user name
// adds basic authentication), and so do the body limit (MaxDownloadMB) and the time limit
// (DownloadTimeLimit). nullptr when configuring fails.
std::unique_ptr<THttpClient> NewHttpClient(std::string_view kind);

// "host:port" of an http(s) address in lower case, the port filled in from the scheme; empty
// when the address cannot be read. The key of the per-host limits and of login origins.
std::string UrlHostKey(std::string_view url);

// Seconds from `now` that a Retry-After value (delta seconds or an HTTP date) asks to wait;
// std::nullopt when the value is neither. A date in the past gives 0.
std::optional<long long> RetryAfterSeconds(std::string_view value, std::time_t now);

} // namespace tw
