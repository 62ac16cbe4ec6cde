// A small HTTP/1.1 server for tests: listens on 127.0.0.1 (a free port chosen by the
// system), answers each connection on its own thread with one response and closes it, and
// records every request it saw.
//
// What it can serve, by path (the request target without scheme and host, query included):
//   - canned responses (TestHttpResource): any status, body, content type and extra headers;
//   - files read from disk when requested (ServeFile);
//   - validators: a resource with `etag` and/or `lastModified` sends them and answers 304
//     to a request whose If-None-Match / If-Modified-Since matches;
//   - gzip: a resource with `gzip` is compressed when the request accepts gzip;
//   - redirects (Redirect), error answers such as 404 (any path not served) and 429/503 with
//     Retry-After (ServeRetryAfter);
//   - a hanging response (`hang`): headers and half the body, then nothing until
//     ReleaseHanging() or the server stops;
//   - a dropped response (`dropAfterBytes`): the connection closes part-way through the body;
//   - a trickling response (`trickleBytes`): the body a few bytes at a time with a pause
//     between the pieces, as a slow or hostile server sends it.
// A custom handler (SetHandler) sees each request first and may answer it.
//
// It also works as an HTTP proxy for plain http: a request in absolute form
// ("GET http://host:port/path") is served from the same table by its path, and the
// recorded request keeps the target as sent and the Proxy-Authorization header.
//
//   tw::test::TestHttpServer server;
//   server.ServeText("/feed.xml", "<rss>...</rss>");
//   fetch(server.Url("/feed.xml"));
//   EXPECT_EQ(server.RequestsFor("/feed.xml").size(), 1u);
//
// Every wait inside is bounded by polling with a short time-out and the stop flag; the
// destructor stops the server and joins all its threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tw::test {

struct TestHttpRequest {
    std::string method;
    std::string target; // as sent: "/feed.xml", or "http://host:port/feed.xml" via a proxy
    std::string path;   // the target without scheme and authority
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of the header, found without regard to case; empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

struct TestHttpResource {
    int status = 200;
    std::string body;
    std::string contentType = "text/xml";
    std::vector<std::pair<std::string, std::string>> headers; // extra headers
    std::string etag;         // sent as ETag; a matching If-None-Match gives 304
    std::string lastModified; // sent as Last-Modified; an equal If-Modified-Since gives 304
    bool gzip = false;        // compressed when the request accepts gzip
    bool hang = false;        // half the body, then wait for ReleaseHanging or Stop
    // When not 0: after the headers the body goes out this many bytes at a time, one piece
    // every trickleIntervalMs, until all is sent, the client goes away or the server stops.
    size_t trickleBytes = 0;
    int trickleIntervalMs = 500;
    // When not 0: the headers announce the whole body, but only this many bytes of it go out
    // before the connection closes (a server or network that drops a transfer half-way).
    size_t dropAfterBytes = 0;
};

class TestHttpServer {
public:
    using Handler = std::function<std::optional<TestHttpResource>(const TestHttpRequest&)>;

    // Starts listening at once; throws std::runtime_error when it cannot.
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" + path.
    std::string Url(std::string_view path) const;

    void Serve(const std::string& path, TestHttpResource resource);
    void ServeText(const std::string& path, std::string body, std::string contentType = "text/xml");
    // The file is read at each request; 404 when it is missing then.
    void ServeFile(const std::string& path, std::string filePath,
                   std::string contentType = "text/xml");
    void Redirect(const std::string& path, int status, std::string location);
    void ServeRetryAfter(const std::string& path, int status, std::string retryAfter);
    void SetHandler(Handler handler);

    std::vector<TestHttpRequest> Requests() const;
    std::vector<TestHttpRequest> RequestsFor(std::string_view path) const;

    // Lets hanging responses finish.
    void ReleaseHanging();
    // Stops accepting, cuts hanging responses short and joins every thread. Idempotent.
    void Stop();

private:
    void AcceptLoop();
    void HandleConnection(int socket);
    TestHttpResource Resolve(const TestHttpRequest& request);

    int listenSocket_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;

    mutable std::mutex lock_;
    std::condition_variable released_;
    bool hangingReleased_ = false;
    std::map<std::string, TestHttpResource> resources_;
    std::map<std::string, std::pair<std::string, std::string>> files_; // path, content type
    Handler handler_;
    std::vector<TestHttpRequest> requests_;
    std::vector<std::thread> connections_;
};

// A port on 127.0.0.1 where nothing listens (bound once and closed again).
int UnusedLocalPort();

} // namespace tw::test
