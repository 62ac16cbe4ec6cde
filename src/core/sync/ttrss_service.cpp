// The Tiny Tiny RSS client: requests, the session and its renewal, the listing of new items
// by id, and the mapping of the API's error codes to TSyncError. The answers themselves are
// read in ttrss_answers.cpp.
#include "sync/ttrss_service.h"

#include "sync/sync_http.h"
#include "sync/ttrss_answers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace tw {

namespace {

// Pages of one listing read at most: a bound against an installation that never ends one.
constexpr int kMaxPages = 5000;

// Joins the ids with commas, e.g. {5, 9, 12} gives "5,9,12"; an empty span gives an empty string.
std::string IdList(std::span<const std::int64_t> ids) {
    std::string text;
    for (const std::int64_t id : ids) {
        if (!text.empty())
            text += ',';
        text += std::to_string(id);
    }
    return text;
}

// Always throws a TSyncError of kind Server naming the edit, so callers never get a return value
// from the unsupported edits below.
[[noreturn]] void CannotEdit(const std::string& what) {
    throw TSyncError(TSyncError::Kind::Server,
                     "Tiny Tiny RSS's API cannot " + what + "; do it in Tiny Tiny RSS itself");
}

} // namespace

TTtrssService::TTtrssService(std::string baseAddress, std::string user, std::string password,
                             THttpClientFactory makeClient)
    : api_(std::move(baseAddress)), user_(std::move(user)), password_(std::move(password)),
      makeClient_(std::move(makeClient)) {
    if (api_.empty() || api_.back() != '/')
        api_ += '/';
    if (!api_.ends_with("/api/"))
        api_ += "api/";
    if (!makeClient_)
        makeClient_ = [] { return NewHttpClient("ttrss"); };
}

TTtrssService::~TTtrssService() = default;

void TTtrssService::SetStopCheck(std::function<bool()> stopRequested) {
    stopRequested_ = std::move(stopRequested);
}

// api_ always ends in "api/" (the constructor sees to it), so dropping its last four characters in
// the API_DISABLED message leaves the installation's own address for the user to open.
void TTtrssService::ThrowFor(const std::string& code) const {
    if (code == "LOGIN_ERROR")
        throw TSyncError(TSyncError::Kind::Auth, "wrong user name or password");
    if (code == "API_DISABLED")
        throw TSyncError(TSyncError::Kind::Auth,
                         "API access is disabled for this user; switch on \"Enable API\" in "
                         "the user's preferences at " + api_.substr(0, api_.size() - 4));
    if (code == "NOT_LOGGED_IN")
        throw TSyncError(TSyncError::Kind::Auth, "the service no longer accepts the login");
    // The code is the installation's word; kept short so a hostile one cannot flood a message.
    throw TSyncError(TSyncError::Kind::Server,
                     api_ + " answered with the error " + code.substr(0, 80));
}

// Statuses are checked in order: 401 or 403 is Auth, 404 is NotTheApi, any other status outside
// 200–299 is Server, and a 2xx HTML page is NotTheApi. The status field of the JSON envelope is
// left to the callers.
std::string TTtrssService::Post(const std::string& operation, const TFields& fields,
                                bool withSession) {
    nlohmann::json body = nlohmann::json::object();
    body["op"] = operation;
    if (withSession)
        body["sid"] = session_;
    for (const auto& [name, value] : fields)
        body[name] = value;
    THttpRequest request;
    request.method = "POST";
    request.url = api_;
    // With the replace handler, a value holding invalid UTF-8 is sent with replacement characters
    // instead of making dump throw.
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.contentType = "application/json";
    // Without this libcurl waits for a "100 Continue" that many servers never send.
    request.headers.emplace_back("Expect:");
    // Counts every POST, logins and the repeated request after a renewal included.
    ++requestCount_;
    TSyncHttpAnswer answer = SendSyncRequest(makeClient_, stopRequested_, request, api_);
    if (answer.status == 401 || answer.status == 403)
        throw TSyncError(TSyncError::Kind::Auth,
                         api_ + " refused the request (HTTP status " +
                             std::to_string(answer.status) + ")");
    if (answer.status == 404)
        throw TSyncError(TSyncError::Kind::NotTheApi,
                         api_ + " does not serve the Tiny Tiny RSS API (not found, HTTP status 404)");
    if (answer.status < 200 || answer.status >= 300)
        throw TSyncError(TSyncError::Kind::Server,
                         api_ + " answered with HTTP status " + std::to_string(answer.status));
    if (LooksLikeHtmlPage(answer.body))
        throw TSyncError(TSyncError::Kind::NotTheApi,
                         api_ + " does not serve the Tiny Tiny RSS API (got an HTML page)");
    return std::move(answer.body);
}

void TTtrssService::Login() {
    // Cleared first, so a login that fails leaves no stale session and the next Call logs in
    // again.
    session_.clear();
    std::string answer;
    try {
        answer = Post("login", {{"user", user_}, {"password", password_}}, false);
        if (const std::string code = TtrssErrorCode(answer); !code.empty()) {
            // A login refused with NOT_LOGGED_IN means the credentials, not an expired session, so
            // it is reported as a wrong user name or password.
            if (code == "NOT_LOGGED_IN")
                ThrowFor("LOGIN_ERROR");
            ThrowFor(code);
        }
        session_ = ParseTtrssSession(answer);
        // session_ is already set here, so this Call does not start another login.
        apiLevel_ = ParseTtrssApiLevel(Call("getApiLevel", {}));
    } catch (const TSyncError& error) {
        // An answer that could not be read gets the address in front; the others say it.
        if (error.GetKind() != TSyncError::Kind::NotTheApi ||
            !std::string_view(error.what()).starts_with("unreadable answer"))
            throw;
        throw TSyncError(TSyncError::Kind::NotTheApi,
                         api_ + " does not serve the Tiny Tiny RSS API (" + error.what() + ")");
    }
}

std::string TTtrssService::Call(const std::string& operation, const TFields& fields) {
    if (session_.empty())
        Login();
    // On the first attempt a NOT_LOGGED_IN answer renews the session and repeats the request. A
    // second NOT_LOGGED_IN reaches ThrowFor, an Auth error, and ThrowFor never returns, which ends
    // the loop.
    for (int attempt = 0;; ++attempt) {
        std::string answer = Post(operation, fields, true);
        const std::string code = TtrssErrorCode(answer);
        if (code.empty())
            return answer;
        // A session the installation dropped (its lifetime ended, it restarted): once more
        // with a new one.
        if (code == "NOT_LOGGED_IN" && attempt == 0) {
            Login();
            continue;
        }
        ThrowFor(code);
    }
}

std::vector<TRemoteFolder> TTtrssService::Folders() {
    // The categories are kept for FolderIdFor, which reads them only when this has not run yet.
    folders_ = ParseTtrssCategories(Call("getCategories", {{"include_empty", "true"}}));
    foldersRead_ = true;
    return folders_;
}

std::vector<TRemoteSubscription> TTtrssService::Subscriptions() {
    // -3: every feed of the user, in any category, without the virtual ones.
    return ParseTtrssFeeds(Call("getFeeds", {{"cat_id", "-3"}}));
}

TItemIdPage TTtrssService::ItemIds(TItemStream stream, std::int64_t newerThan, int count,
                                   const std::string& continuation) {
    (void)newerThan; // the listing goes by id (SetNewestKnownItem), not by time
    (void)count;     // the installation's page size is fixed
    TItemIdPage page;
    // The All stream ignores the continuation and returns every id in one page without a
    // continuation of its own.
    if (stream == TItemStream::All) {
        // The whole listing at once, so it can be handed out in rising order of ids.
        listed_.clear();
        // Pages are read until one comes back short: 450 new items come as 200, 200 and 50.
        // Exactly 400 takes a third request that returns none. The bound stops after 5000 pages,
        // that is 1,000,000 headlines.
        for (int pageNo = 0; pageNo < kMaxPages; ++pageNo) {
            std::vector<TRemoteItem> items = ParseTtrssHeadlines(
                Call("getHeadlines", {{"feed_id", "-4"},
                                      {"view_mode", "all_articles"},
                                      {"show_content", "true"},
                                      {"include_attachments", "true"},
                                      {"since_id", std::to_string(newestKnown_)},
                                      {"limit", std::to_string(kPageSize)},
                                      {"skip", std::to_string(pageNo * kPageSize)}}));
            const bool last = static_cast<int>(items.size()) < kPageSize;
            for (TRemoteItem& item : items) {
                const std::int64_t id = item.id;
                // The map drops duplicates across pages, keeping the later copy, and keeps the ids
                // sorted, so the ids are handed out in rising order.
                listed_.insert_or_assign(id, std::move(item));
            }
            if (last) {
                for (const auto& [id, item] : listed_)
                    page.ids.push_back(id);
                return page;
            }
        }
        throw TSyncError(TSyncError::Kind::Server, "the service's list of new items did not end");
    }
    int skip = 0;
    // A continuation that atoi cannot read gives 0, and a negative one is raised to 0, so the
    // listing starts over from the top.
    if (!continuation.empty())
        skip = std::max(0, std::atoi(continuation.c_str()));
    const std::vector<TRemoteItem> items = ParseTtrssHeadlines(
        Call("getHeadlines", {{"feed_id", stream == TItemStream::Starred ? "-1" : "-4"},
                              {"view_mode", stream == TItemStream::Unread ? "unread" : "all_articles"},
                              {"show_content", "false"},
                              {"limit", std::to_string(kPageSize)},
                              {"skip", std::to_string(skip)}}));
    for (const TRemoteItem& item : items)
        page.ids.push_back(item.id);
    // A full page may have more behind it: skip 0 with 200 items gives the continuation "200". A
    // short page ends the stream.
    if (static_cast<int>(items.size()) >= kPageSize)
        page.continuation = std::to_string(skip + static_cast<int>(items.size()));
    return page;
}

std::vector<TRemoteItem> TTtrssService::Items(std::span<const std::int64_t> ids) {
    std::vector<TRemoteItem> items;
    std::vector<std::int64_t> missing;
    // Listed items are moved out and erased, so each is handed out once. The result holds them
    // first, in the order of the requested ids, followed by what getArticle returned.
    for (const std::int64_t id : ids) {
        if (auto found = listed_.find(id); found != listed_.end()) {
            items.push_back(std::move(found->second));
            listed_.erase(found);
        } else {
            missing.push_back(id);
        }
    }
    // The remaining ids are fetched in batches of kPageSize, e.g. 450 ids as 200, 200 and 50.
    for (std::size_t start = 0; start < missing.size(); start += kPageSize) {
        const std::size_t end = std::min(missing.size(), start + kPageSize);
        std::vector<TRemoteItem> read = ParseTtrssHeadlines(Call(
            "getArticle",
            {{"article_id",
              IdList(std::span<const std::int64_t>(missing.data() + start, end - start))}}));
        std::move(read.begin(), read.end(), std::back_inserter(items));
    }
    return items;
}

void TTtrssService::SetFlag(std::span<const std::int64_t> ids, TItemFlag flag, bool on) {
    if (ids.empty())
        return;
    // Field 0 is the star, 2 the unread mark (so "read" sets it to 0); mode 1 sets, 0 clears.
    const bool set = flag == TItemFlag::Starred ? on : !on;
    for (std::size_t start = 0; start < ids.size(); start += kPageSize) {
        const std::size_t end = std::min(ids.size(), start + kPageSize);
        Call("updateArticle", {{"article_ids", IdList(ids.subspan(start, end - start))},
                               {"mode", set ? "1" : "0"},
                               {"field", flag == TItemFlag::Starred ? "0" : "2"}});
    }
}

std::string TTtrssService::Subscribe(const std::string& url, const std::string& title,
                                     const std::string& folderId) {
    (void)title; // the installation names its feeds; the API has no way to give one
    const std::int64_t feed = ParseTtrssSubscribe(Call(
        "subscribeToFeed", {{"feed_url", url}, {"category_id", folderId.empty() ? "0" : folderId}}));
    return std::to_string(feed);
}

void TTtrssService::RenameSubscription(const std::string& id, const std::string& title) {
    (void)id;
    (void)title;
    CannotEdit("rename a feed");
}

void TTtrssService::MoveSubscription(const std::string& id, const std::string& fromFolderId,
                                     const std::string& toFolderId) {
    (void)id;
    (void)fromFolderId;
    (void)toFolderId;
    CannotEdit("move a feed to another category");
}

void TTtrssService::Unsubscribe(const std::string& id) {
    // Failures come through Call's error mapping like any other operation.
    Call("unsubscribeFeed", {{"feed_id", id}});
}

std::string TTtrssService::FolderIdFor(const std::string& title) {
    // The categories are read only once per object, so one made elsewhere after the first read is
    // not found and leads to the CannotEdit error.
    if (!foldersRead_)
        Folders();
    // Titles must match exactly, and the first category with that title wins.
    for (const TRemoteFolder& folder : folders_)
        if (folder.title == title)
            return folder.id;
    CannotEdit("make a category");
}

void TTtrssService::RenameFolder(const std::string& id, const std::string& title) {
    (void)id;
    (void)title;
    CannotEdit("rename a category");
}

void TTtrssService::DeleteFolder(const std::string& id) {
    (void)id;
    CannotEdit("delete a category");
}

} // namespace tw
