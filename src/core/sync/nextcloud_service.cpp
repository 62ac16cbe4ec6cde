// The Nextcloud News client: requests with Basic authentication, the item lists and their
// pages, the multiple-item calls and the feed and folder edits. The answers are read in
// nextcloud_answers.cpp.
#include "sync/nextcloud_service.h"

#include "app/text_helpers.h"
#include "sync/nextcloud_answers.h"
#include "sync/sync_http.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace tw {

namespace {

using Json = nlohmann::json;

// Appended to the address given to the constructor unless that address already ends in
// "/api/v1-3/"; every endpoint passed to Send is relative to the result.
constexpr std::string_view kApiPath = "index.php/apps/news/api/v1-3/";

// Compact output (indent -1), and invalid UTF-8 in a title or address is replaced with U+FFFD
// rather than making dump throw.
std::string JsonText(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A folder id for a request body: a number, or null for the top level.
Json FolderValue(const std::string& folderId) {
    if (folderId.empty())
        return nullptr;
    // Callers check the id with PathId first, so a non-numeric id fails as TSyncError and stoll
    // does not throw std::invalid_argument.
    return std::stoll(folderId);
}

bool IsNumber(const std::string& text) {
    // At most 18 digits, so the value always fits in a signed 64-bit integer and stoll cannot
    // overflow (the largest one has 19 digits).
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

TNextcloudService::TNextcloudService(std::string baseAddress, std::string user,
                                     std::string password, THttpClientFactory makeClient)
    : api_(std::move(baseAddress)), user_(std::move(user)), password_(std::move(password)),
      makeClient_(std::move(makeClient)) {
    if (api_.empty() || api_.back() != '/')
        api_ += '/';
    if (!api_.ends_with("/api/v1-3/"))
        api_ += kApiPath;
    if (!makeClient_)
        makeClient_ = [] { return NewHttpClient("nextcloud"); };
}

TNextcloudService::~TNextcloudService() = default;

void TNextcloudService::SetStopCheck(std::function<bool()> stopRequested) {
    stopRequested_ = std::move(stopRequested);
}

// Returns its argument unchanged so it can be used inline while building a path. Only the first 40
// characters of a bad id go into the message.
const std::string& TNextcloudService::PathId(const std::string& id) {
    if (!IsNumber(id))
        throw TSyncError(TSyncError::Kind::NotTheApi,
                         "unreadable answer: the id \"" + id.substr(0, 40) + "\" is not a number");
    return id;
}

TNextcloudService::TAnswer TNextcloudService::Send(const std::string& method,
                                                   const std::string& endpoint,
                                                   const std::string& json,
                                                   std::initializer_list<long> accept) {
    THttpRequest request;
    request.method = method;
    request.url = api_ + endpoint;
    // Only requests other than GET carry the JSON body and its content type; GET and DELETE
    // callers pass no json.
    if (method != "GET") {
        request.body = json;
        request.contentType = "application/json";
        request.headers.emplace_back("Expect:");
    }
    request.headers.push_back("Authorization: Basic " + Base64Text(user_ + ":" + password_));
    // Nextcloud refuses API requests that look like a browser's without its CSRF token unless
    // they say they come from a program.
    request.headers.emplace_back("OCS-APIRequest: true");
    // Counted before the transfer, so a request that fails or is stopped still counts in
    // RequestCount.
    ++requestCount_;
    TSyncHttpAnswer answer = SendSyncRequest(makeClient_, stopRequested_, request, api_);
    const long status = answer.status;
    // Statuses in `accept` come back before any check, so a 409 or 422 the caller handles never
    // becomes an error here. With an empty `accept`, only a 2xx answer is returned, after the HTML
    // check.
    if (std::find(accept.begin(), accept.end(), status) != accept.end())
        return {status, std::move(answer.body)};
    if (status == 401)
        throw TSyncError(TSyncError::Kind::Auth, "wrong user name or password");
    if (status == 403)
        throw TSyncError(TSyncError::Kind::Auth,
                         api_ + " refused the request (HTTP status 403)");
    if (status == 404)
        throw TSyncError(TSyncError::Kind::NotTheApi,
                         api_ + " does not serve the Nextcloud News API (not found, HTTP status "
                                "404; is the News app installed?)");
    if (status == 503)
        throw TSyncError(TSyncError::Kind::Server,
                         api_ + " is in maintenance mode or unavailable (HTTP status 503); "
                                "try again later");
    // Statuses from 300 to 399 also land here, because they are outside the 2xx range.
    if (status < 200 || status >= 300)
        throw TSyncError(TSyncError::Kind::Server,
                         api_ + " answered with HTTP status " + std::to_string(status));
    // A 2xx answer can still be a login or proxy page; catching it here gives a clearer message
    // than a JSON parse error later.
    if (LooksLikeHtmlPage(answer.body))
        throw TSyncError(TSyncError::Kind::NotTheApi,
                         api_ + " does not serve the Nextcloud News API (got an HTML page)");
    return {status, std::move(answer.body)};
}

// Reading the folder list is the credential check. A 401 or 403 from Send already becomes an Auth
// error.
void TNextcloudService::Login() {
    try {
        Folders();
    } catch (const TSyncError& error) {
        // An answer that could not be read gets the address in front; the others say it.
        if (error.GetKind() != TSyncError::Kind::NotTheApi ||
            !std::string_view(error.what()).starts_with("unreadable answer"))
            throw;
        throw TSyncError(TSyncError::Kind::NotTheApi,
                         api_ + " does not serve the Nextcloud News API (" + error.what() + ")");
    }
}

std::vector<TRemoteFolder> TNextcloudService::Folders() {
    // Refreshes the cache that FolderIdFor searches and marks it as read, so a later FolderIdFor
    // makes no extra request.
    folders_ = ParseNextcloudFolders(Send("GET", "folders").body);
    foldersRead_ = true;
    return folders_;
}

std::vector<TRemoteSubscription> TNextcloudService::Subscriptions() {
    return ParseNextcloudFeeds(Send("GET", "feeds").body);
}

TItemIdPage TNextcloudService::ItemIds(TItemStream stream, std::int64_t newerThan, int count,
                                       const std::string& continuation) {
    TItemIdPage page;
    const bool all = stream == TItemStream::All;
    // The incremental path: a single request with no paging, so the page's continuation stays
    // empty. Its items are all cached for Items.
    if (all && newerThan > 0) {
        // Everything changed since then, in one answer: new items and ones whose marks changed.
        std::vector<TRemoteItem> items = ParseNextcloudItems(
            Send("GET", "items/updated?lastModified=" + std::to_string(newerThan) +
                            "&type=3&id=0")
                .body);
        for (TRemoteItem& item : items) {
            page.ids.push_back(item.id);
            listed_.insert_or_assign(item.id, std::move(item));
        }
        return page;
    }
    // A count of 0 or less asks for 1 item; anything above 500 asks for 500.
    const int batch = std::clamp(count, 1, kMaxBatchSize);
    std::int64_t offset = 0;
    if (!continuation.empty()) {
        // An empty, unreadable or negative continuation gives offset 0, which is the first page.
        const auto number = std::strtoll(continuation.c_str(), nullptr, 10);
        offset = number > 0 ? number : 0;
    }
    // Type 3 is every item, 2 the starred ones; the unread list leaves the read ones out.
    std::vector<TRemoteItem> items = ParseNextcloudItems(
        Send("GET", "items?type=" + std::string(stream == TItemStream::Starred ? "2" : "3") +
                        "&id=0&getRead=" + (stream == TItemStream::Unread ? "false" : "true") +
                        "&batchSize=" + std::to_string(batch) +
                        "&offset=" + std::to_string(offset) + "&oldestFirst=false")
            .body);
    // 0 means no id taken yet. It stays 0 on an empty page, and then no continuation is set.
    std::int64_t lowest = 0;
    for (TRemoteItem& item : items) {
        // A page starts below the offset; an item at or above it was on the page before.
        if (offset > 0 && item.id >= offset)
            continue;
        page.ids.push_back(item.id);
        lowest = lowest == 0 ? item.id : std::min(lowest, item.id);
        // Only the All stream keeps item contents. Ids from the Unread or Starred lists have
        // nothing cached, so Items finds them only if an All list brought them too.
        if (all)
            listed_.insert_or_assign(item.id, std::move(item));
    }
    // A short page is the last one. With batch 500 and ids 1000 down to 501, continuation is
    // "501", and the next call asks from offset 501.
    if (static_cast<int>(items.size()) >= batch && lowest > 0)
        page.continuation = std::to_string(lowest);
    return page;
}

std::vector<TRemoteItem> TNextcloudService::Items(std::span<const std::int64_t> ids) {
    // The API hands items out only in lists; an id no list of this object brought is not
    // there to be had, and is left out as an item the service no longer has.
    std::vector<TRemoteItem> items;
    // Each cached item is moved out and erased, so asking again for the same id returns nothing.
    // Ids that are not cached are skipped without a request.
    for (const std::int64_t id : ids) {
        if (auto found = listed_.find(id); found != listed_.end()) {
            items.push_back(std::move(found->second));
            listed_.erase(found);
        }
    }
    return items;
}

void TNextcloudService::SetFlag(std::span<const std::int64_t> ids, TItemFlag flag, bool on) {
    const char* action = flag == TItemFlag::Read ? (on ? "read" : "unread")
                                                 : (on ? "star" : "unstar");
    // Chunks of at most 500 ids, one POST each: 1200 ids make three requests of 500, 500 and 200.
    // Empty ids make none.
    for (std::size_t start = 0; start < ids.size(); start += kMaxItemsPerRequest) {
        const std::size_t end = std::min(ids.size(), start + kMaxItemsPerRequest);
        Json body = {{"itemIds", Json::array()}};
        for (std::size_t i = start; i < end; ++i)
            body["itemIds"].push_back(ids[i]);
        Send("POST", "items/" + std::string(action) + "/multiple", JsonText(body));
    }
}

std::string TNextcloudService::Subscribe(const std::string& url, const std::string& title,
                                         const std::string& folderId) {
    const Json body = {{"url", url},
                       {"folderId", FolderValue(folderId.empty() ? folderId : PathId(folderId))}};
    // 409 (already subscribed) and 422 (no readable feed) come back as answers for the branches
    // below rather than as thrown Server errors.
    const TAnswer answer = Send("POST", "feeds", JsonText(body), {409, 422});
    std::string id;
    if (answer.status == 422)
        throw TSyncError(TSyncError::Kind::Server,
                         "the service could not read a feed at the address");
    if (answer.status == 409) {
        // Subscribed already: its id from the list.
        for (const TRemoteSubscription& feed : Subscriptions())
            if (feed.url == url)
                id = feed.id;
        if (id.empty())
            throw TSyncError(TSyncError::Kind::Server, "the service says the account has the "
                                                       "feed already but does not list it");
    } else {
        const std::vector<TRemoteSubscription> feeds = ParseNextcloudFeeds(answer.body);
        if (feeds.empty())
            throw TSyncError(TSyncError::Kind::NotTheApi,
                             "unreadable answer: subscribing gave no feed");
        id = feeds.front().id;
    }
    // The create request carries no title, so a non-blank title takes a second request to rename
    // the new or existing feed.
    const std::string name(TrimBlanks(title));
    if (!name.empty())
        RenameSubscription(id, name);
    return id;
}

void TNextcloudService::RenameSubscription(const std::string& id, const std::string& title) {
    Send("PUT", "feeds/" + PathId(id) + "/rename", JsonText({{"feedTitle", title}}));
}

void TNextcloudService::MoveSubscription(const std::string& id, const std::string& fromFolderId,
                                         const std::string& toFolderId) {
    (void)fromFolderId;
    // Checked only for its error: PathId throws before FolderValue's stoll sees a non-number. An
    // empty id moves the feed to the top level.
    if (!toFolderId.empty())
        PathId(toFolderId);
    Send("PUT", "feeds/" + PathId(id) + "/move", JsonText({{"folderId", FolderValue(toFolderId)}}));
}

void TNextcloudService::Unsubscribe(const std::string& id) {
    Send("DELETE", "feeds/" + PathId(id));
}

std::string TNextcloudService::FolderIdFor(const std::string& title) {
    // The first call lists the folders; later calls search only the cache.
    if (!foldersRead_)
        Folders();
    // Titles are compared exactly, so a folder that differs only in case gets made anew.
    for (const TRemoteFolder& folder : folders_)
        if (folder.title == title)
            return folder.id;
    const TAnswer answer = Send("POST", "folders", JsonText({{"name", title}}), {409});
    if (answer.status == 409) {
        // Made meanwhile by another program: its id from the list.
        for (const TRemoteFolder& folder : Folders())
            if (folder.title == title)
                return folder.id;
        throw TSyncError(TSyncError::Kind::Server,
                         "the service says the folder exists but does not list it");
    }
    const std::vector<TRemoteFolder> made = ParseNextcloudFolders(answer.body);
    if (made.empty())
        throw TSyncError(TSyncError::Kind::NotTheApi,
                         "unreadable answer: making a folder gave no folder");
    // Cached so the next lookup of this title makes no request.
    folders_.push_back(made.front());
    return made.front().id;
}

void TNextcloudService::RenameFolder(const std::string& id, const std::string& title) {
    Send("PUT", "folders/" + PathId(id), JsonText({{"name", title}}));
    // The cache is changed only after Send returns, because a failed request throws first.
    for (TRemoteFolder& folder : folders_)
        if (folder.id == id)
            folder.title = title;
}

void TNextcloudService::DeleteFolder(const std::string& id) {
    Send("DELETE", "folders/" + PathId(id));
    // Removed from the cache only once the service has accepted the delete.
    std::erase_if(folders_, [&](const TRemoteFolder& folder) { return folder.id == id; });
}

} // namespace tw
