// The HTTP client on libcurl. One easy handle per client, reset before each hop so that no
// option of an earlier request lingers. Transfers run on a multi handle that belongs to the
// calling thread, so that every client used on a thread (an update worker fetches hundreds of
// feeds one after another) reuses the open connections of the ones before it; DNS answers and
// TLS sessions are shared by all threads through one share handle.
#include "feeds/http_client.h"

#include "app/global.h"
#include "app/text_helpers.h"
#include "platform/debug_log.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <curl/curl.h>
#include <mutex>

namespace tw {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool IsRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsPermanentRedirect(long status) {
    return status == 301 || status == 308;
}

void EnsureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Open connections a thread keeps for later requests (the multi handle's cache).
constexpr long kKeptConnectionsPerThread = 8;

// The DNS cache and TLS session cache of every client, with one lock per kind of data.
// libcurl's shared connection cache is not safe for transfers on several threads at once, so
// connections are kept per thread instead (ThreadMulti).
class TCurlShare {
public:
    TCurlShare() : share_(curl_share_init()) {
        if (!share_)
            return;
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &TCurlShare::Lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &TCurlShare::Unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, static_cast<long>(CURL_LOCK_DATA_DNS));
        curl_share_setopt(share_, CURLSHOPT_SHARE, static_cast<long>(CURL_LOCK_DATA_SSL_SESSION));
    }
    // Never freed: handles of threads that outlive static destruction may still point here.
    CURLSH* Handle() const { return share_; }

private:
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<TCurlShare*>(self)->locks_[Slot(data)].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<TCurlShare*>(self)->locks_[Slot(data)].unlock();
    }
    static size_t Slot(curl_lock_data data) {
        const auto slot = static_cast<size_t>(data);
        return slot < kSlots ? slot : 0;
    }

    static constexpr size_t kSlots = CURL_LOCK_DATA_LAST;
    CURLSH* share_;
    std::mutex locks_[kSlots];
};

CURLSH* SharedCaches() {
    static TCurlShare* const share = new TCurlShare; // lives as long as the process
    return share->Handle();
}

// The calling thread's multi handle: its connection cache outlives each client, so that the
// next request to the same server goes out on the connection the last one left open.
// Transfers on a thread run one at a time, so one handle serves every client of the thread.
CURLM* ThreadMulti() {
    struct Holder {
        CURLM* multi = nullptr;
        ~Holder() { curl_multi_cleanup(multi); }
    };
    thread_local Holder holder;
    if (!holder.multi) {
        holder.multi = curl_multi_init();
        if (holder.multi)
            curl_multi_setopt(holder.multi, CURLMOPT_MAXCONNECTS, kKeptConnectionsPerThread);
    }
    return holder.multi;
}

// Frees a header list however the transfer ends.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void Add(const std::string& line) {
        if (curl_slist* grown = curl_slist_append(list, line.c_str()))
            list = grown;
        else
            throw THttpError("out of memory while preparing a request", 0);
    }
};

} // namespace

// What the callbacks of one hop fill in.
struct THttpClient::Transfer {
    THttpResponse response;
    const std::function<bool()>* stopRequested = nullptr;
    const std::function<void(int64_t, int64_t)>* progress = nullptr;
    bool stopped = false;
    size_t maxBodyBytes = kDefaultMaxBodyBytes;
    bool tooLarge = false; // the body grew past maxBodyBytes and the transfer was abandoned

    static size_t OnBody(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        const size_t bytes = size * count;
        // libcurl hands over the body after content decoding, so this bounds what a small
        // compressed answer inflates to. Returning less than given ends the transfer.
        if (bytes > transfer->maxBodyBytes - transfer->response.body.size()) {
            transfer->tooLarge = true;
            return 0;
        }
        transfer->response.body.append(data, bytes);
        return bytes;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        const std::string_view line(data, size * count);
        THttpResponse& response = transfer->response;
        if (line.rfind("HTTP/", 0) == 0) {
            // A new header block (after 100 Continue or a proxy's CONNECT answer): only the
            // last block describes the answer.
            response.contentType.clear();
            response.etag.clear();
            response.lastModified.clear();
            response.retryAfter.clear();
            return size * count;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return size * count;
        const std::string name = LowerAscii(Trim(line.substr(0, colon)));
        const std::string value(Trim(line.substr(colon + 1)));
        if (name == "content-type")
            response.contentType = value;
        else if (name == "etag")
            response.etag = value;
        else if (name == "last-modified")
            response.lastModified = value;
        else if (name == "retry-after")
            response.retryAfter = value;
        return size * count;
    }

    static int OnProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t,
                          curl_off_t) {
        auto* transfer = static_cast<Transfer*>(self);
        if (transfer->progress && *transfer->progress && downloaded > 0)
            (*transfer->progress)(downloaded, downloadTotal);
        if (transfer->stopRequested && *transfer->stopRequested && (*transfer->stopRequested)()) {
            transfer->stopped = true;
            return 1;
        }
        return 0;
    }
};

namespace {

THttpFailure FailureOf(CURLcode result) {
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
        return THttpFailure::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return THttpFailure::HostNotFound;
    case CURLE_COULDNT_CONNECT:
        return THttpFailure::Refused;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return THttpFailure::SecureConnection;
    default:
        return THttpFailure::Other;
    }
}

// Runs one transfer on a multi handle, waking at least every 100 ms, so that a stop is seen
// promptly even while the server sends nothing (the progress callback alone may be called
// only once a second then).
CURLcode RunTransfer(CURLM* multi, CURL* curl, THttpClient::Transfer& transfer) {
    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0)
            break;
        if (transfer.stopRequested && *transfer.stopRequested && (*transfer.stopRequested)()) {
            transfer.stopped = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    if (!transfer.stopped && result == CURLE_OK) {
        int pending = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &pending))
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
                result = message->data.result;
    }
    curl_multi_remove_handle(multi, curl);
    return result;
}

// Milliseconds of the steady clock: deadlines of requests.
int64_t SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "32 MiB" for whole mebibytes, else "<n> bytes".
std::string SizeText(size_t bytes) {
    constexpr size_t kMebibyte = size_t{1} << 20;
    if (bytes % kMebibyte == 0)
        return std::to_string(bytes / kMebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

std::string THttpResponse::Charset() const {
    const std::string lower = LowerAscii(contentType);
    size_t at = lower.find("charset=");
    while (at != std::string::npos && at > 0 && lower[at - 1] != ';' && lower[at - 1] != ' ' &&
           lower[at - 1] != '\t')
        at = lower.find("charset=", at + 1);
    if (at == std::string::npos)
        return {};
    std::string_view value = std::string_view(lower).substr(at + 8);
    value = value.substr(0, value.find(';'));
    value = Trim(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return std::string(Trim(value));
}

std::string THttpResponse::PermanentAddress() const {
    std::string address;
    for (const THttpRedirect& hop : redirects) {
        if (!IsPermanentRedirect(hop.status))
            break;
        address = hop.to;
    }
    return address;
}

THttpClient::THttpClient() {
    EnsureCurlInitialised();
    handle_ = curl_easy_init();
    if (!handle_)
        throw THttpError("cannot create an HTTP client", 0);
}

THttpClient::~THttpClient() {
    curl_easy_cleanup(static_cast<CURL*>(handle_));
}

void THttpClient::SetStopCheck(std::function<bool()> stopRequested) {
    stopRequested_ = std::move(stopRequested);
}

void THttpClient::SetProxy(std::string server, long port, std::string userName,
                           std::string password) {
    proxyServer_ = std::move(server);
    proxyPort_ = port;
    proxyUserName_ = std::move(userName);
    proxyPassword_ = std::move(password);
}

void THttpClient::SetLogin(std::string userName, std::string password, bool allowPlainHttp) {
    loginUser_ = std::move(userName);
    loginPassword_ = std::move(password);
    loginOverHttp_ = allowPlainHttp;
}

bool THttpClient::SameOrigin(const std::string& url) const {
    return !origin_.empty() && UrlHostKey(url) == origin_;
}

THttpResponse THttpClient::Perform(const THttpRequest& request) {
    origin_ = UrlHostKey(request.url);
    std::string method = request.method;
    std::string url = request.url;
    std::vector<THttpRedirect> redirects;
    // One limit for the whole request: a chain of slow redirects must not restart it.
    const int64_t deadline = timeLimitSeconds_ > 0 ? SteadyNowMs() + timeLimitSeconds_ * 1000 : 0;
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        std::string redirectTo;
        THttpResponse response = PerformOnce(method, url, request, redirectTo, deadline);
        if (!IsRedirectStatus(response.status) || redirectTo.empty()) {
            response.redirects = std::move(redirects);
            return response;
        }
        redirects.push_back({response.status, url, redirectTo});
        // As browsers do: a POST answered by 301, 302 or 303 continues as a GET.
        if (method == "POST" && response.status != 307 && response.status != 308)
            method = "GET";
        url = std::move(redirectTo);
    }
    throw THttpError(request.url + ": too many redirects", 0);
}

THttpResponse THttpClient::PerformOnce(const std::string& method, const std::string& url,
                                       const THttpRequest& request, std::string& redirectTo,
                                       int64_t deadline) {
    if (stopRequested_ && stopRequested_())
        throw THttpError(url + ": download stopped", 0, true);
    const std::string overTime = url + ": the download took longer than " +
                                 std::to_string(timeLimitSeconds_) + " s and was abandoned";
    const int64_t remainingMs = deadline ? deadline - SteadyNowMs() : 0;
    if (deadline && remainingMs <= 0)
        throw THttpError(overTime, THttpFailure::TimedOut);
    CURL* curl = static_cast<CURL*>(handle_);
    curl_easy_reset(curl);

    Transfer transfer;
    transfer.stopRequested = &stopRequested_;
    transfer.progress = &progress_;
    transfer.maxBodyBytes = maxBodyBytes_;
    char errorText[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    for (const std::string& line : headers_)
        headers.Add(line);
    for (const std::string& line : request.headers)
        headers.Add(line);

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (CURLSH* share = SharedCaches())
        curl_easy_setopt(curl, CURLOPT_SHARE, share);
    // HTTP/2 where a TLS server offers it (one connection carries every request to it).
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Addresses come from feeds and web pages: nothing but the web is fetched.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    // The read time-out: a connection that brings nothing for that long is given up, and so
    // is one that brings less than the floor a second for that long (a trickle).
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, readTimeoutMs_);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedFloorBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, readTimeoutMs_ / 1000));
    // Whatever the speed, the request ends at its deadline.
    if (deadline)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::max<int64_t>(1, remainingMs)));
    if (!userAgent_.empty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent_.c_str());
    if (!referer_.empty())
        curl_easy_setopt(curl, CURLOPT_REFERER, referer_.c_str());

    if (proxyServer_.empty()) {
        // No proxy unless the settings ask for one; the environment's variables stand for the
        // system proxy, which the settings object already turned into a proxy server.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, proxyServer_.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        if (proxyPort_ > 0)
            curl_easy_setopt(curl, CURLOPT_PROXYPORT, proxyPort_);
        if (!proxyUserName_.empty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyUserName_.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPassword_.c_str());
        }
    }

    // The login and the cookie are the channel's with its own server: a redirect elsewhere
    // does not take them along, and the login does not cross plain http unless allowed.
    const bool sameOrigin = SameOrigin(url);
    if (!loginUser_.empty() && sameOrigin &&
        (LowerAscii(url).starts_with("https:") || loginOverHttp_)) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH,
                         static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        curl_easy_setopt(curl, CURLOPT_USERNAME, loginUser_.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, loginPassword_.c_str());
    }
    if (!cookie_.empty() && sameOrigin)
        curl_easy_setopt(curl, CURLOPT_COOKIE, cookie_.c_str());

    if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method == "POST" || method == "PUT" || method == "DELETE") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // PUT and DELETE (sync services' edits) carry their body the way a POST does.
        if (method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        if (!request.contentType.empty())
            headers.Add("Content-Type: " + request.contentType);
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    CURLM* multi = ThreadMulti();
    if (!multi)
        throw THttpError(url + ": cannot start the transfer", 0);
    const CURLcode result = RunTransfer(multi, curl, transfer);
    if (result == CURLE_ABORTED_BY_CALLBACK || transfer.stopped)
        throw THttpError(url + ": download stopped", 0, true);
    if (transfer.tooLarge)
        throw THttpError(url + ": the answer is larger than " + SizeText(maxBodyBytes_) +
                             ", the download was abandoned",
                         THttpFailure::TooLarge);
    // The transfer's own clock may end it a moment before ours reaches the deadline.
    if (result == CURLE_OPERATION_TIMEDOUT && deadline && SteadyNowMs() + 100 >= deadline)
        throw THttpError(overTime, THttpFailure::TimedOut);
    if (result != CURLE_OK) {
        const std::string reason = errorText[0] ? errorText : curl_easy_strerror(result);
        throw THttpError(url + ": " + reason, FailureOf(result));
    }

    THttpResponse& response = transfer.response;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    response.url = url;
    if (IsRedirectStatus(response.status)) {
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (location)
            redirectTo = location;
    }
    return std::move(response);
}

THttpResponse THttpClient::Get(const std::string& url, const std::vector<std::string>& headers) {
    THttpRequest request;
    request.url = url;
    request.headers = headers;
    THttpResponse response = Perform(request);
    if (response.status >= 400)
        throw THttpError(url + ": the server answered " + std::to_string(response.status),
                         response.status);
    return response;
}

THttpResponse THttpClient::Head(const std::string& url) {
    THttpRequest request;
    request.method = "HEAD";
    request.url = url;
    THttpResponse response = Perform(request);
    if (response.status >= 400)
        throw THttpError(url + ": the server answered " + std::to_string(response.status),
                         response.status);
    return response;
}

THttpResponse THttpClient::Post(const std::string& url, const std::string& body,
                                const std::string& contentType) {
    THttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = body;
    request.contentType = contentType;
    THttpResponse response = Perform(request);
    if (response.status >= 400)
        throw THttpError(url + ": the server answered " + std::to_string(response.status),
                         response.status);
    return response;
}

std::unique_ptr<THttpClient> NewHttpClient(std::string_view kind) {
    try {
        auto client = std::make_unique<THttpClient>();
        client->SetReferer(std::string(kMakerSiteAddress));
        if (kind == "rss") {
            client->SetUserAgent(std::string(kMakerSiteAddress));
        } else if (kind == "google" || kind == "baidu") {
            client->SetUserAgent(std::string(kSearchEngineAgent));
            client->AddHeader("Connection: Keep-Alive");
            client->AddHeader("Accept: */*");
        }
        if (GlobalExists()) {
            const TGlobal& global = Global();
            if (global.UseProxy != 0 && !global.ProxyServer.empty()) {
                long port = 0;
                const std::string_view portText = Trim(global.ProxyPort);
                std::from_chars(portText.data(), portText.data() + portText.size(), port);
                client->SetProxy(global.ProxyServer, port, global.ProxyUserName, global.ProxyPass);
            }
            if (global.MaxDownloadMB > 0)
                client->SetMaxBodyBytes(static_cast<size_t>(global.MaxDownloadMB) << 20);
            if (global.DownloadTimeLimit > 0)
                client->SetTimeLimitSeconds(global.DownloadTimeLimit);
        }
        return client;
    } catch (...) {
        LogDroppedError("http client", "no client for the request kind");
        return nullptr;
    }
}

std::string UrlHostKey(std::string_view url) {
    CURLU* parsed = curl_url();
    if (!parsed)
        return {};
    std::string key;
    const std::string text(url);
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        key = LowerAscii(host) + ":" + port;
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return key;
}

std::optional<long long> RetryAfterSeconds(std::string_view value, std::time_t now) {
    value = Trim(value);
    if (value.empty())
        return std::nullopt;
    long long seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error == std::errc() && end == value.data() + value.size())
        return seconds < 0 ? std::nullopt : std::optional<long long>(seconds);
    const std::string dateText(value);
    const std::time_t when = curl_getdate(dateText.c_str(), nullptr);
    if (when == -1)
        return std::nullopt;
    return when > now ? static_cast<long long>(when - now) : 0;
}

} // namespace tw
