// The test HTTP server: one thread accepting, one thread per connection, one response per
// connection ("Connection: close").
#include "test_http_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace tw::test {

namespace {

// Every blocking wait polls in slices this long, so stopping_ is noticed within about 50 ms.
constexpr int kPollMs = 50;
// A request whose buffered bytes exceed 4 MiB is dropped.
constexpr size_t kMaxRequestBytes = 4 * 1024 * 1024;

// ASCII-only lowering, for case-insensitive header names and the Accept-Encoding check.
std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Strips spaces and tabs at both ends, and a trailing '\r' that getline leaves on CRLF lines.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Codes not listed, such as 401 or 409, go out with the phrase "Status".
const char* ReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// windowBits 15 + 16 asks zlib for a gzip header and trailer instead of a zlib stream.
std::string Gzip(std::string_view data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound plus slack leaves room for the whole output, so one deflate call with Z_FINISH
    // is expected to reach Z_STREAM_END; any other result throws.
    std::string out(deflateBound(&stream, data.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // total_out is the compressed size; the unused tail of the buffer is cut off.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

// Writes everything unless the server stops or the peer goes away.
bool SendAll(int socket, std::string_view data, const std::atomic<bool>& stopping) {
    while (!data.empty()) {
        if (stopping)
            return false;
        // A poll timeout loops back, so stopping_ is checked every kPollMs even when the peer does
        // not read.
        pollfd wait{socket, POLLOUT, 0};
        if (::poll(&wait, 1, kPollMs) <= 0)
            continue;
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE; a
        // partial send advances data and loops.
        const ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Reads one request; std::nullopt when the peer closed, the server stops or it is garbage.
std::optional<TestHttpRequest> ReadRequest(int socket, const std::atomic<bool>& stopping) {
    std::string buffer;
    size_t headerEnd = std::string::npos;
    // Bounded: every pass either reads, or waits kPollMs, and gives up after 10 s of silence.
    int idlePolls = 0;
    // Returns true after one successful recv while the buffer stays within kMaxRequestBytes; false
    // on peer close, read error, stop, oversize, or 200 idle polls (10000 / 50) in a row.
    auto readMore = [&]() -> bool {
        while (!stopping && idlePolls < 10000 / kPollMs) {
            pollfd wait{socket, POLLIN, 0};
            if (::poll(&wait, 1, kPollMs) <= 0) {
                ++idlePolls;
                continue;
            }
            char chunk[8192];
            const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
            if (got <= 0)
                return false;
            buffer.append(chunk, static_cast<size_t>(got));
            // Any data resets the silence count, so only 10 s with nothing received ends the read.
            idlePolls = 0;
            return buffer.size() <= kMaxRequestBytes;
        }
        return false;
    };
    // Reads until the blank line that ends the header block.
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!readMore())
            return std::nullopt;

    TestHttpRequest request;
    std::istringstream head(buffer.substr(0, headerEnd));
    std::string line;
    std::getline(head, line);
    std::istringstream requestLine(line);
    std::string version;
    // The request line is split on whitespace, as in "GET /a?b=1 HTTP/1.1"; the version is read
    // but not checked.
    requestLine >> request.method >> request.target >> version;
    if (request.method.empty() || request.target.empty())
        return std::nullopt;
    while (std::getline(head, line)) {
        const size_t colon = line.find(':');
        // Lines without a colon are skipped; repeated names are all kept, in order.
        if (colon == std::string::npos)
            continue;
        request.headers.emplace_back(std::string(Trim(std::string_view(line).substr(0, colon))),
                                     std::string(Trim(std::string_view(line).substr(colon + 1))));
    }
    request.path = request.target;
    if (const size_t scheme = request.path.find("://"); scheme != std::string::npos) {
        const size_t slash = request.path.find('/', scheme + 3);
        request.path = slash == std::string::npos ? "/" : request.path.substr(slash);
    }
    // Without Content-Length the body is taken as empty.
    size_t length = 0;
    if (const std::string value = request.Header("Content-Length"); !value.empty())
        length = std::stoul(value);
    const size_t bodyStart = headerEnd + 4;
    // Waits for exactly the announced body; any bytes after it are dropped.
    while (buffer.size() < bodyStart + length)
        if (!readMore())
            return std::nullopt;
    request.body = buffer.substr(bodyStart, length);
    return request;
}

} // namespace

// Case-insensitive; the first match wins, and an absent header reads as empty, so HasHeader is
// needed to tell it apart from an empty value.
std::string TestHttpRequest::Header(std::string_view name) const {
    const std::string wanted = LowerAscii(name);
    for (const auto& [key, value] : headers)
        if (LowerAscii(key) == wanted)
            return value;
    return {};
}

bool TestHttpRequest::HasHeader(std::string_view name) const {
    const std::string wanted = LowerAscii(name);
    for (const auto& header : headers)
        if (LowerAscii(header.first) == wanted)
            return true;
    return false;
}

TestHttpServer::TestHttpServer() {
    // SOCK_CLOEXEC keeps the socket out of child processes.
    listenSocket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenSocket_ < 0)
        throw std::runtime_error("test server: socket failed");
    const int on = 1;
    ::setsockopt(listenSocket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then reads the one it gave.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenSocket_, 64) != 0 ||
        ::getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(listenSocket_);
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, once port_ is set and the socket listens.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    Stop();
}

void TestHttpServer::Stop() {
    // exchange makes repeat calls, such as the destructor after an explicit Stop, return at once.
    if (stopping_.exchange(true))
        return;
    // Wakes connections parked in the hang wait so they see stopping_.
    released_.notify_all();
    // The accept thread is joined before connections_ is taken, so no connection thread can be
    // added after the swap.
    if (acceptThread_.joinable())
        acceptThread_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard guard(lock_);
        // Swapped out under the lock and joined outside it, since connection threads take lock_
        // themselves.
        connections.swap(connections_);
    }
    for (std::thread& connection : connections)
        connection.join();
    ::close(listenSocket_);
}

std::string TestHttpServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void TestHttpServer::Serve(const std::string& path, TestHttpResource resource) {
    std::lock_guard guard(lock_);
    // A path holds either a resource or a file; setting one removes the other.
    files_.erase(path);
    resources_[path] = std::move(resource);
}

void TestHttpServer::ServeText(const std::string& path, std::string body, std::string contentType) {
    TestHttpResource resource;
    resource.body = std::move(body);
    resource.contentType = std::move(contentType);
    Serve(path, std::move(resource));
}

void TestHttpServer::ServeFile(const std::string& path, std::string filePath,
                               std::string contentType) {
    std::lock_guard guard(lock_);
    resources_.erase(path);
    // Only the file name and type are stored; the file is read on each request, so later changes
    // to it are served.
    files_[path] = {std::move(filePath), std::move(contentType)};
}

void TestHttpServer::Redirect(const std::string& path, int status, std::string location) {
    TestHttpResource resource;
    resource.status = status;
    resource.contentType = "text/plain";
    // Location goes out as an extra header; the body stays empty.
    resource.headers.emplace_back("Location", std::move(location));
    Serve(path, std::move(resource));
}

void TestHttpServer::ServeRetryAfter(const std::string& path, int status, std::string retryAfter) {
    TestHttpResource resource;
    resource.status = status;
    resource.contentType = "text/plain";
    resource.body = "slow down";
    resource.headers.emplace_back("Retry-After", std::move(retryAfter));
    Serve(path, std::move(resource));
}

// Replacing the handler affects only requests resolved afterwards.
void TestHttpServer::SetHandler(Handler handler) {
    std::lock_guard guard(lock_);
    handler_ = std::move(handler);
}

std::vector<TestHttpRequest> TestHttpServer::Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

// An exact match on path, which includes any query string.
std::vector<TestHttpRequest> TestHttpServer::RequestsFor(std::string_view path) const {
    std::lock_guard guard(lock_);
    std::vector<TestHttpRequest> found;
    for (const TestHttpRequest& request : requests_)
        if (request.path == path)
            found.push_back(request);
    return found;
}

void TestHttpServer::ReleaseHanging() {
    {
        std::lock_guard guard(lock_);
        // Stays set, so hanging responses started later finish without pausing.
        hangingReleased_ = true;
    }
    released_.notify_all();
}

void TestHttpServer::AcceptLoop() {
    // Stop sets stopping_ and then joins this thread, which notices within kPollMs.
    while (!stopping_) {
        pollfd wait{listenSocket_, POLLIN, 0};
        if (::poll(&wait, 1, kPollMs) <= 0)
            continue;
        const int socket = ::accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC);
        // Failed accepts are ignored and the loop goes on.
        if (socket < 0)
            continue;
        std::lock_guard guard(lock_);
        // Each connection gets its own thread, which closes its socket once its one response is
        // done; the threads stay in connections_ until Stop joins them.
        connections_.emplace_back([this, socket] {
            HandleConnection(socket);
            ::close(socket);
        });
    }
}

// Order: the handler, then a stored resource for the exact path, then a file, then a plain-text
// 404.
TestHttpResource TestHttpServer::Resolve(const TestHttpRequest& request) {
    Handler handler;
    {
        std::lock_guard guard(lock_);
        // Copied, then called without lock_, so a slow handler does not block other connections
        // and may take its own locks.
        handler = handler_;
    }
    // A handler that returns nullopt falls through to the stored resources.
    if (handler)
        if (std::optional<TestHttpResource> answer = handler(request))
            return *answer;
    std::lock_guard guard(lock_);
    if (const auto found = resources_.find(request.path); found != resources_.end())
        return found->second;
    TestHttpResource resource;
    if (const auto file = files_.find(request.path); file != files_.end()) {
        std::ifstream in(file->second.first, std::ios::binary);
        // An unreadable file falls through to the 404 below.
        if (in) {
            std::ostringstream content;
            content << in.rdbuf();
            resource.body = content.str();
            resource.contentType = file->second.second;
            return resource;
        }
    }
    resource.status = 404;
    resource.contentType = "text/plain";
    resource.body = "not found";
    return resource;
}

void TestHttpServer::HandleConnection(int socket) {
    const std::optional<TestHttpRequest> request = ReadRequest(socket, stopping_);
    if (!request)
        return;
    {
        std::lock_guard guard(lock_);
        // Recorded before resolving, so Requests lists it even if the response never completes.
        requests_.push_back(*request);
    }
    TestHttpResource resource = Resolve(*request);

    bool notModified = false;
    // If-None-Match decides when the resource has an ETag; it matches when the header contains the
    // ETag anywhere, so a list of tags works. If-Modified-Since must equal Last-Modified exactly.
    if (!resource.etag.empty() && request->HasHeader("If-None-Match"))
        notModified = request->Header("If-None-Match").find(resource.etag) != std::string::npos;
    else if (!resource.lastModified.empty() && request->HasHeader("If-Modified-Since"))
        notModified = request->Header("If-Modified-Since") == resource.lastModified;
    // Only a 200 becomes 304; redirects and errors keep their status.
    if (notModified && resource.status == 200)
        resource.status = 304;

    // A 304 carries no body, so Content-Length below is then 0.
    std::string body = resource.status == 304 ? std::string() : resource.body;
    bool compressed = false;
    // Compressed only when the resource allows it, the body is not empty and Accept-Encoding
    // mentions gzip in any case.
    if (resource.gzip && !body.empty() &&
        LowerAscii(request->Header("Accept-Encoding")).find("gzip") != std::string::npos) {
        body = Gzip(body);
        compressed = true;
    }

    std::string head = "HTTP/1.1 " + std::to_string(resource.status) + " " +
                       ReasonPhrase(resource.status) + "\r\n";
    if (resource.status != 304 && !resource.contentType.empty())
        head += "Content-Type: " + resource.contentType + "\r\n";
    if (compressed)
        head += "Content-Encoding: gzip\r\n";
    if (!resource.etag.empty())
        head += "ETag: " + resource.etag + "\r\n";
    if (!resource.lastModified.empty())
        head += "Last-Modified: " + resource.lastModified + "\r\n";
    for (const auto& [name, value] : resource.headers)
        head += name + ": " + value + "\r\n";
    // Content-Length counts the body as sent, compressed if it was; a HEAD reply still states the
    // full length but sends no body.
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    const bool headOnly = request->method == "HEAD";

    // Precedence: dropAfterBytes, then trickleBytes, then hang. Dropping sends the head and at
    // most that many body bytes, then closes while Content-Length promises more.
    if (resource.dropAfterBytes > 0 && !headOnly) {
        SendAll(socket, head + body.substr(0, std::min(resource.dropAfterBytes, body.size())),
                stopping_);
        return;
    }
    if (resource.trickleBytes > 0 && !headOnly) {
        if (!SendAll(socket, head, stopping_))
            return;
        // Bounded by the body's size; each pause is cut short by a stop.
        for (size_t sent = 0; sent < body.size(); sent += resource.trickleBytes) {
            // A 10-byte body with trickleBytes 4 goes out as 4, 4 and 2 bytes, with a pause before
            // the second and the third.
            if (sent > 0) {
                // The pause sleeps in slices of at most kPollMs / 5 + 1 = 11 ms and checks
                // stopping_ between them.
                const auto resume = std::chrono::steady_clock::now() +
                                    std::chrono::milliseconds(resource.trickleIntervalMs);
                while (!stopping_ && std::chrono::steady_clock::now() < resume)
                    std::this_thread::sleep_for(std::chrono::milliseconds(
                        std::min(resource.trickleIntervalMs, kPollMs / 5 + 1)));
            }
            if (!SendAll(socket, std::string_view(body).substr(sent, resource.trickleBytes),
                         stopping_))
                return;
        }
        return;
    }
    // HEAD always gets the head alone, even for a hanging resource.
    if (!resource.hang || headOnly) {
        SendAll(socket, headOnly ? head : head + body, stopping_);
        return;
    }
    // Hang: the head and the first half go out, then the thread waits for ReleaseHanging or Stop
    // before sending the rest; a one-byte body sends only the head before the wait.
    const size_t half = body.size() / 2;
    if (!SendAll(socket, head + body.substr(0, half), stopping_))
        return;
    {
        std::unique_lock guard(lock_);
        // Polled, so that a stop never waits on a missed notification.
        while (!hangingReleased_ && !stopping_)
            released_.wait_for(guard, std::chrono::milliseconds(kPollMs));
    }
    // After a stop the second half is never sent.
    if (!stopping_)
        SendAll(socket, std::string_view(body).substr(half), stopping_);
}

// Binds a probe socket to port 0 on loopback, reads the port the kernel gave, then closes it;
// returns 0 if any step fails.
int UnusedLocalPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (probe >= 0)
        ::close(probe);
    return port;
}

} // namespace tw::test
