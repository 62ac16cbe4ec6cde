// The enclosure transfer on a libcurl easy handle of its own (not the HTTP client's, which
// keeps whole answers in memory): the body goes through a large buffer straight into the
// partial file.
#include "enclosures/enclosure_fetch.h"

#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "enclosures/download_names.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tw {

namespace {

// Bytes collected before one write to the file.
constexpr size_t kWriteBufferBytes = size_t{1} << 20;
constexpr off_t kWritebackBytes = off_t{8} << 20;
constexpr long kConnectTimeoutMs = 30000;
// A transfer slower than this many bytes a second for kLowSpeedSeconds is abandoned (and
// resumed by the manager), so a dead connection never holds a download slot for ever.
constexpr long kLowSpeedBytes = 1024;
constexpr long kLowSpeedSeconds = 60;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

std::int64_t NumberOr(std::string_view text, std::int64_t fallback) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0 ? value
                                                                                  : fallback;
}

void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string SizeText(std::uint64_t bytes) {
    char text[32];
    if (bytes >= (std::uint64_t{1} << 30))
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (1 << 30));
    else if (bytes >= (std::uint64_t{1} << 20))
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
    else
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1024.0);
    return text;
}

// What one attempt's callbacks share.
struct TTransfer {
    const TEnclosureFetchHooks* hooks = nullptr;
    const TEnclosureFetchRequest* request = nullptr;
    int fd = -1;
    std::int64_t start = 0;   // the size of the partial file when the request went out
    std::int64_t written = 0; // the file's size now (start + body written, or body only)
    long status = 0;
    std::int64_t contentLength = -1;
    std::int64_t rangeStart = -1; // of Content-Range
    std::int64_t rangeTotal = -1; // of Content-Range ("*" is -1)
    std::string disposition;
    std::string contentType;
    bool decided = false; // the first body byte settled where the file starts
    bool restart = false; // the server sent the whole file: it replaces the partial one
    std::int64_t total = -1;
    std::string buffer;
    bool stopped = false;
    bool noSpace = false;
    std::string writeError;
    bool rejected = false; // an answer whose body is not the file (an error page)
    off_t writtenBack = 0; // where the last early write-back started from

    bool Flush() {
        size_t offset = 0;
        while (offset < buffer.size()) {
            const ssize_t count = ::write(fd, buffer.data() + offset, buffer.size() - offset);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == ENOSPC || errno == EDQUOT)
                    noSpace = true;
                writeError = std::strerror(errno);
                // Keep what reached the disk; drop the rest so the size stays true.
                buffer.erase(0, offset);
                return false;
            }
            offset += static_cast<size_t>(count);
        }
        buffer.clear();
        StartWriteback();
        return true;
    }

    // Starts writing what has piled up to the disk while the transfer goes on, so the
    // flush before the rename does not wait for the whole file at once.
    void StartWriteback() {
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end < 0 || end - writtenBack < kWritebackBytes)
            return;
        ::sync_file_range(fd, writtenBack, end - writtenBack, SYNC_FILE_RANGE_WRITE);
        writtenBack = end;
    }

    // Decides, at the first body byte, whether the answer continues the partial file, and
    // checks the free space for what is still to come.
    bool Decide() {
        decided = true;
        if (status == 206) {
            if (rangeStart != start) {
                // A range the request did not ask for; start over without trusting it.
                rejected = true;
                return false;
            }
            total = rangeTotal >= 0 ? rangeTotal : contentLength >= 0 ? start + contentLength : -1;
        } else if (status == 200) {
            restart = start > 0;
            total = contentLength;
        } else {
            rejected = true;
            return false;
        }
        if (restart) {
            if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
                writeError = std::strerror(errno);
                return false;
            }
            written = 0;
        }
        if (hooks->headers)
            hooks->headers(disposition, contentType, total);
        if (total >= 0) {
            const std::uint64_t needed = static_cast<std::uint64_t>(total - written);
            const auto freeBytes = hooks->freeSpace ? hooks->freeSpace(EnclosureFolderOfPath())
                                                    : SystemFreeSpace(EnclosureFolderOfPath());
            if (freeBytes && *freeBytes < needed + kFreeSpaceMargin) {
                noSpace = true;
                writeError = NoSpaceText(needed, *freeBytes);
                return false;
            }
        }
        return true;
    }

    std::string EnclosureFolderOfPath() const {
        const size_t slash = request->tempPath.rfind('/');
        return slash == std::string::npos ? std::string(".")
                                          : request->tempPath.substr(0, std::max<size_t>(slash, 1));
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<TTransfer*>(self);
        const size_t bytes = size * count;
        if (!transfer->decided && !transfer->Decide())
            return 0; // ends the transfer
        transfer->buffer.append(data, bytes);
        transfer->written += static_cast<std::int64_t>(bytes);
        if (transfer->buffer.size() >= kWriteBufferBytes && !transfer->Flush())
            return 0;
        return bytes;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<TTransfer*>(self);
        const std::string_view line(data, size * count);
        if (line.rfind("HTTP/", 0) == 0) {
            // A new answer (after a redirect or 100 Continue): only the last one counts.
            const size_t space = line.find(' ');
            transfer->status =
                space == std::string_view::npos
                    ? 0
                    : static_cast<long>(NumberOr(Trim(line.substr(space + 1, 3)), 0));
            transfer->contentLength = -1;
            transfer->rangeStart = transfer->rangeTotal = -1;
            transfer->disposition.clear();
            transfer->contentType.clear();
            return size * count;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return size * count;
        const std::string name = LowerAscii(Trim(line.substr(0, colon)));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (name == "content-length") {
            transfer->contentLength = NumberOr(value, -1);
        } else if (name == "content-range") {
            // "bytes START-END/TOTAL" or "bytes */TOTAL"
            std::string_view spec = value;
            if (StartsWithNoCase(spec, "bytes"))
                spec = Trim(spec.substr(5));
            const size_t slash = spec.find('/');
            if (slash != std::string_view::npos) {
                transfer->rangeTotal = NumberOr(Trim(spec.substr(slash + 1)), -1);
                const size_t dash = spec.find('-');
                if (dash != std::string_view::npos && dash < slash)
                    transfer->rangeStart = NumberOr(Trim(spec.substr(0, dash)), -1);
            }
        } else if (name == "content-disposition") {
            transfer->disposition = ContentDispositionName(value);
        } else if (name == "content-type") {
            transfer->contentType = std::string(value);
        }
        return size * count;
    }

    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* transfer = static_cast<TTransfer*>(self);
        if (transfer->hooks->stopRequested && transfer->hooks->stopRequested()) {
            transfer->stopped = true;
            return 1;
        }
        if (transfer->hooks->progress && transfer->decided)
            transfer->hooks->progress(transfer->written, transfer->total);
        return 0;
    }
};

struct TEasy {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~TEasy() {
        curl_slist_free_all(headers);
        if (handle)
            curl_easy_cleanup(handle);
    }
};

struct TFile {
    int fd = -1;
    ~TFile() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool IsTransient(CURLcode code) {
    switch (code) {
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_COULDNT_CONNECT:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return true;
    default:
        return false;
    }
}

// One request from the partial file's present size (`fromStart`: from 0, whatever it holds).
TEnclosureFetchResult Attempt(const TEnclosureFetchRequest& request,
                              const TEnclosureFetchHooks& hooks, bool fromStart) {
    TEnclosureFetchResult result;
    TFile file;
    file.fd = ::open(request.tempPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file.fd < 0) {
        result.error = request.tempPath + ": " + std::strerror(errno);
        return result;
    }
    struct stat info {};
    ::fstat(file.fd, &info);
    std::int64_t start = fromStart ? 0 : static_cast<std::int64_t>(info.st_size);
    if (fromStart && ::ftruncate(file.fd, 0) != 0) {
        result.error = request.tempPath + ": " + std::strerror(errno);
        return result;
    }
    if (::lseek(file.fd, start, SEEK_SET) < 0) {
        result.error = request.tempPath + ": " + std::strerror(errno);
        return result;
    }

    TTransfer transfer;
    transfer.hooks = &hooks;
    transfer.request = &request;
    transfer.fd = file.fd;
    transfer.start = start;
    transfer.written = start;
    transfer.buffer.reserve(kWriteBufferBytes + CURL_MAX_WRITE_SIZE);

    // Refuse before connecting when the feed told the length.
    if (request.knownLength > 0 && request.knownLength > start) {
        const std::uint64_t needed = static_cast<std::uint64_t>(request.knownLength - start);
        const auto freeBytes = hooks.freeSpace ? hooks.freeSpace(transfer.EnclosureFolderOfPath())
                                               : SystemFreeSpace(transfer.EnclosureFolderOfPath());
        if (freeBytes && *freeBytes < needed + kFreeSpaceMargin) {
            result.outcome = TFetchOutcome::NoSpace;
            result.error = NoSpaceText(needed, *freeBytes);
            result.bytes = start;
            return result;
        }
    }

    EnsureCurl();
    TEasy easy;
    if (!easy.handle) {
        result.error = "libcurl could not start a transfer";
        return result;
    }
    CURL* curl = easy.handle;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT,
                     request.userAgent.empty() ? "Tidewire/1.62" : request.userAgent.c_str());
    if (request.proxyServer.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, request.proxyServer.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        if (request.proxyPort > 0)
            curl_easy_setopt(curl, CURLOPT_PROXYPORT, request.proxyPort);
        if (!request.proxyUserName.empty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, request.proxyUserName.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
        }
    }
    if (start > 0) {
        const std::string range = "Range: bytes=" + std::to_string(start) + "-";
        easy.headers = curl_slist_append(easy.headers, range.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TTransfer::OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &TTransfer::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TTransfer::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(curl);
    // What arrived is kept, whatever ended the transfer.
    const bool flushed = transfer.buffer.empty() || transfer.Flush();
    result.status = transfer.status;
    result.bytes = transfer.written - static_cast<std::int64_t>(transfer.buffer.size());
    result.total = transfer.total;
    result.dispositionName = transfer.disposition;
    result.contentType = transfer.contentType;

    if (transfer.status == 416 && start > 0) {
        // Nothing after the file's end: complete when the server's length is the file's.
        if (transfer.rangeTotal == start ||
            (transfer.rangeTotal < 0 && request.knownLength == start)) {
            result.outcome = TFetchOutcome::Done;
            result.total = start;
            result.bytes = start;
            return result;
        }
        result.error = "416";
        return result; // the caller starts over
    }
    if (transfer.noSpace) {
        result.outcome = TFetchOutcome::NoSpace;
        result.error = transfer.writeError;
        return result;
    }
    if (transfer.stopped) {
        result.outcome = TFetchOutcome::Stopped;
        return result;
    }
    if (!transfer.writeError.empty() || !flushed) {
        result.error = request.tempPath + ": " + transfer.writeError;
        return result;
    }
    if (code == CURLE_OK && !transfer.decided) {
        // An answer without a body.
        if (transfer.status == 200 || transfer.status == 206) {
            if (transfer.status == 200 && transfer.contentLength == 0) {
                ::ftruncate(file.fd, 0);
                result.bytes = 0;
                result.total = 0;
                result.outcome = TFetchOutcome::Done;
                return result;
            }
        }
        transfer.rejected = true;
    }
    if (transfer.rejected) {
        if (transfer.status == 206) {
            result.error = "unexpected range";
            return result;
        }
        result.error = "HTTP " + std::to_string(transfer.status) + " " + request.url;
        result.transient = transfer.status >= 500;
        return result;
    }
    if (code != CURLE_OK) {
        result.error = std::string(errorText[0] ? errorText : curl_easy_strerror(code));
        result.transient = IsTransient(code);
        return result;
    }
    if (transfer.total >= 0 && result.bytes != transfer.total) {
        result.error = "the file ended early (" + std::to_string(result.bytes) + " of " +
                       std::to_string(transfer.total) + " bytes)";
        result.transient = true;
        return result;
    }
    // On disk before the rename makes it the finished file.
    if (::fsync(file.fd) != 0) {
        result.error = request.tempPath + ": " + std::strerror(errno);
        return result;
    }
    result.total = result.bytes;
    result.outcome = TFetchOutcome::Done;
    return result;
}

} // namespace

std::optional<std::uint64_t> SystemFreeSpace(const std::string& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::string NoSpaceText(std::uint64_t needed, std::uint64_t available) {
    return ReplaceAll(ReplaceAll(LangText("Downloads", "NoSpace",
                                          "Not enough free space: the download needs %1, %2 "
                                          "is free."),
                                 "%1", SizeText(needed)),
                      "%2", SizeText(available));
}

TEnclosureFetchResult FetchEnclosure(const TEnclosureFetchRequest& request,
                                     const TEnclosureFetchHooks& hooks) {
    TEnclosureFetchResult result = Attempt(request, hooks, false);
    // A range the server cannot serve (416 without a complete file, or a range it did not ask
    // for): the partial file cannot be trusted, so it starts over once.
    if (result.outcome == TFetchOutcome::Failed &&
        (result.error == "416" || result.error == "unexpected range"))
        result = Attempt(request, hooks, true);
    if (result.outcome == TFetchOutcome::Failed && result.error == "416")
        result.error = "HTTP 416 " + request.url;
    return result;
}

} // namespace tw
