// The fake Nextcloud News service: request decoding, Basic authentication and the API's
// endpoints over the in-memory folders, feeds and items.
#include "fake_nextcloud_server.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>

namespace tw::test {

namespace {

using Json = nlohmann::json;

// Handle strips this prefix from the request path and serves only what follows it; any path not
// starting with it gets the HTML 404.
constexpr std::string_view kApiPath = "/index.php/apps/news/api/v1-3/";

// Standard Base64 with '=' padding, used only to build the Authorization value expected from user_
// and password_. Each pass packs up to three bytes into 24 bits and emits four digits; for "Ma"
// the value is 0x4D6100, giving "TWE=" with one pad because the third byte is missing.
std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            value |= static_cast<unsigned char>(bytes[i + 2]);
        text += kDigits[(value >> 18) & 63];
        text += kDigits[(value >> 12) & 63];
        text += i + 1 < bytes.size() ? kDigits[(value >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? kDigits[value & 63] : '=';
    }
    return text;
}

// Form-style unescaping of a query key or value: '+' becomes a space and "%XX" becomes the byte
// with that hex value, so "a+b%2Fc" turns into "a b/c". Other characters pass through unchanged.
std::string Decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            // Skips the two hex digits just consumed.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

TestHttpResource Resource(int status, std::string body, std::string contentType) {
    TestHttpResource resource;
    resource.status = status;
    resource.body = std::move(body);
    resource.contentType = std::move(contentType);
    return resource;
}

// The body is the compact JSON text; status defaults to 200.
TestHttpResource JsonAnswer(const Json& value, int status = 200) {
    return Resource(status, value.dump(), "application/json");
}

// Errors go out as {"message": ...} with the given status.
TestHttpResource Message(int status, const std::string& message) {
    return JsonAnswer({{"message", message}}, status);
}

// The answer shape of one feed; the caller counts unread. Fields the fake does not track are fixed
// values, and folderId 0 (top level) goes out as JSON null.
Json FeedJson(const FakeNextcloudFeed& feed, int unread) {
    return {{"id", feed.id},
            {"url", feed.url},
            {"title", feed.title},
            {"faviconLink", nullptr},
            {"added", 1700000000},
            {"folderId", feed.folderId == 0 ? Json(nullptr) : Json(feed.folderId)},
            {"unreadCount", unread},
            {"ordering", 0},
            {"link", feed.link},
            {"pinned", false},
            {"updateErrorCount", 0},
            {"lastUpdateError", nullptr}};
}

// guid is the item's URL, and guidHash and fingerprint are derived from the URL and the id, so an
// item shows the same values on every request within one run.
Json ItemJson(const FakeNextcloudItem& item) {
    return {{"id", item.id},
            {"guid", item.url},
            {"guidHash", std::to_string(std::hash<std::string>{}(item.url))},
            {"url", item.url},
            {"title", item.title},
            {"author", item.author},
            {"pubDate", item.pubDate},
            {"body", item.body},
            {"enclosureMime", nullptr},
            {"enclosureLink", nullptr},
            {"feedId", item.feedId},
            {"unread", item.unread},
            {"starred", item.starred},
            {"rtl", false},
            {"lastModified", item.lastModified},
            {"fingerprint", "f" + std::to_string(item.id)}};
}

// The number a path segment holds; std::nullopt when it is not one.
std::optional<std::int64_t> Number(std::string_view text) {
    // At most 18 digits keeps the value below the int64 limit, so stoll cannot overflow; a sign, a
    // space or an empty segment yields nullopt, and the callers answer 404.
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(std::string(text));
}

} // namespace

// The first pair with that key wins; a key given without '=' reads as empty, the same as an absent
// one.
std::string FakeNextcloudRequest::Query(std::string_view name) const {
    for (const auto& [key, value] : query)
        if (key == name)
            return value;
    return {};
}

FakeNextcloudServer::FakeNextcloudServer(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {
    // Handle always returns a resource, so http_'s own path table is never consulted.
    http_.SetHandler([this](const TestHttpRequest& request) { return Handle(request); });
}

// Stop joins the connection threads before any member is destroyed, so no thread is still inside
// Handle.
FakeNextcloudServer::~FakeNextcloudServer() { http_.Stop(); }

std::string FakeNextcloudServer::BaseUrl() const { return http_.Url(""); }

// Callers hold lock_. A nonzero SetClock value pins time so lastModified stamps are predictable; 0
// falls back to wall-clock seconds.
std::int64_t FakeNextcloudServer::NowLocked() const {
    return clock_ != 0 ? clock_ : static_cast<std::int64_t>(std::time(nullptr));
}

std::int64_t FakeNextcloudServer::AddFolder(const std::string& name) {
    std::lock_guard guard(lock_);
    // Folders and feeds draw from nextId_, so in the demo "Tech" gets 1 and the two feeds get 2
    // and 3.
    const std::int64_t id = nextId_++;
    folders_[id] = name;
    return id;
}

std::int64_t FakeNextcloudServer::AddFeed(FakeNextcloudFeed feed) {
    std::lock_guard guard(lock_);
    feed.id = nextId_++;
    feeds_[feed.id] = feed;
    return feed.id;
}

std::int64_t FakeNextcloudServer::AddItem(FakeNextcloudItem item) {
    std::lock_guard guard(lock_);
    // Items have their own counter. An explicit id is kept and the counter moves past it, so
    // adding id 10 and then an item with id 0 yields 11; an explicit id equal to an existing one
    // replaces that item.
    if (item.id == 0)
        item.id = nextItemId_;
    nextItemId_ = std::max(nextItemId_, item.id + 1);
    if (item.lastModified == 0)
        item.lastModified = NowLocked();
    items_[item.id] = item;
    return item.id;
}

std::optional<FakeNextcloudItem> FakeNextcloudServer::Item(std::int64_t id) const {
    std::lock_guard guard(lock_);
    const auto found = items_.find(id);
    if (found == items_.end())
        return std::nullopt;
    // A copy, so the caller holds a snapshot that later requests do not change.
    return found->second;
}

void FakeNextcloudServer::SetUnread(std::int64_t id, bool unread) {
    std::lock_guard guard(lock_);
    // Unknown ids are ignored.
    if (auto found = items_.find(id); found != items_.end()) {
        found->second.unread = unread;
        found->second.lastModified = NowLocked();
    }
}

std::vector<FakeNextcloudFeed> FakeNextcloudServer::Feeds() const {
    std::lock_guard guard(lock_);
    std::vector<FakeNextcloudFeed> feeds;
    for (const auto& [id, feed] : feeds_)
        feeds.push_back(feed);
    return feeds;
}

std::vector<std::pair<std::int64_t, std::string>> FakeNextcloudServer::Folders() const {
    std::lock_guard guard(lock_);
    // Ordered by id, since folders_ is a map.
    return {folders_.begin(), folders_.end()};
}

void FakeNextcloudServer::SetClock(std::int64_t seconds) {
    std::lock_guard guard(lock_);
    clock_ = seconds;
}

void FakeNextcloudServer::SetMaintenance(bool on) {
    std::lock_guard guard(lock_);
    maintenance_ = on;
}

std::vector<FakeNextcloudRequest> FakeNextcloudServer::Requests() const {
    std::lock_guard guard(lock_);
    // Copied under the lock, so the copy is consistent while connection threads append.
    return requests_;
}

int FakeNextcloudServer::RequestCount(std::string_view method, std::string_view endpoint) const {
    std::lock_guard guard(lock_);
    // Matches on method and endpoint only; the query string plays no part.
    return static_cast<int>(std::count_if(requests_.begin(), requests_.end(), [&](const auto& r) {
        return r.method == method && r.endpoint == endpoint;
    }));
}

void FakeNextcloudServer::ClearRequests() {
    std::lock_guard guard(lock_);
    requests_.clear();
}

// Runs on a connection thread. It splits the path from the query, keeps only the part after
// kApiPath as the endpoint, decodes the query into ordered pairs, then records and answers under
// lock_.
std::optional<TestHttpResource> FakeNextcloudServer::Handle(const TestHttpRequest& request) {
    FakeNextcloudRequest decoded;
    decoded.method = request.method;
    decoded.body = request.body;
    std::string_view target = request.path;
    const size_t question = target.find('?');
    // Without '?' the query is empty, and substr(0, npos) below keeps the whole path.
    std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    target = target.substr(0, question);
    if (!target.starts_with(kApiPath))
        return Resource(404, "<html>Not found</html>", "text/html");
    decoded.endpoint = std::string(target.substr(kApiPath.size()));
    // "type=3&getRead=false" yields ("type","3") and ("getRead","false"); a pair without '=' gets
    // an empty value.
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const size_t equals = pair.find('=');
        decoded.query.emplace_back(Decode(pair.substr(0, equals)),
                                   equals == std::string_view::npos
                                       ? std::string()
                                       : Decode(pair.substr(equals + 1)));
    }
    std::lock_guard guard(lock_);
    // Recorded before the maintenance and authentication checks, so rejected requests still show
    // up in Requests and RequestCount.
    requests_.push_back(decoded);
    if (maintenance_)
        return Resource(503,
                        "<html><body>This Nextcloud instance is currently in maintenance "
                        "mode.</body></html>",
                        "text/html");
    // Compares the whole header value with "Basic " plus the Base64 of "user:password", so any
    // other scheme, spacing or credentials get 401.
    if (request.Header("Authorization") != "Basic " + Base64(user_ + ":" + password_))
        return Message(401, "Unauthorized");
    // Serve runs with lock_ still held, which is why it and ServeItems touch the maps without
    // locking.
    return Serve(decoded);
}

TestHttpResource FakeNextcloudServer::Serve(const FakeNextcloudRequest& request) {
    const std::string& method = request.method;
    const std::string& endpoint = request.endpoint;
    // Parsed without exceptions; an unparsable or non-object body becomes {}, so the
    // body.value(...) lookups fall back to their defaults.
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        body = Json::object();
    // "feeds/7/move" splits into "feeds", "7" and "move"; a trailing slash adds no empty part.
    std::vector<std::string_view> parts;
    for (std::string_view rest = endpoint; !rest.empty();) {
        const size_t slash = rest.find('/');
        parts.push_back(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    const auto nameTaken = [&](const std::string& name) {
        return std::any_of(folders_.begin(), folders_.end(),
                           [&](const auto& folder) { return folder.second == name; });
    };

    if (endpoint == "folders" && method == "GET") {
        Json list = Json::array();
        for (const auto& [id, name] : folders_)
            list.push_back({{"id", id}, {"name", name}});
        return JsonAnswer({{"folders", list}});
    }
    if (endpoint == "folders" && method == "POST") {
        // A missing name reads as empty and gets 422.
        const std::string name = body.value("name", "");
        if (name.empty())
            return Message(422, "folder name is empty");
        if (nameTaken(name))
            return Message(409, "folder exists");
        // Shares nextId_ with AddFolder and AddFeed, so ids never collide with feeds.
        const std::int64_t id = nextId_++;
        folders_[id] = name;
        return JsonAnswer({{"folders", Json::array({{{"id", id}, {"name", name}}})}});
    }
    // An unknown or non-numeric id gets 404 whatever the method; a known id with a method other
    // than PUT or DELETE falls through to 405.
    if (parts.size() == 2 && parts[0] == "folders") {
        const auto id = Number(parts[1]);
        if (!id || !folders_.count(*id))
            return Message(404, "folder does not exist");
        if (method == "PUT") {
            const std::string name = body.value("name", "");
            if (name.empty())
                return Message(422, "folder name is empty");
            if (nameTaken(name))
                return Message(409, "folder exists");
            // nameTaken also sees this folder's current name, so renaming a folder to its own name
            // gives 409.
            folders_[*id] = name;
            return JsonAnswer(Json::object());
        }
        if (method == "DELETE") {
            folders_.erase(*id);
            // The folder's feeds go with their items; erase returns the next iterator, so the loop
            // advances by hand only when nothing was erased.
            for (auto feed = feeds_.begin(); feed != feeds_.end();) {
                if (feed->second.folderId == *id) {
                    std::erase_if(items_, [&](const auto& item) {
                        return item.second.feedId == feed->first;
                    });
                    feed = feeds_.erase(feed);
                } else {
                    ++feed;
                }
            }
            return JsonAnswer(Json::object());
        }
    }
    if (endpoint == "feeds" && method == "GET") {
        Json list = Json::array();
        int starred = 0;
        // starredCount counts starred items across all feeds.
        for (const auto& [id, item] : items_)
            starred += item.starred ? 1 : 0;
        for (const auto& [id, feed] : feeds_) {
            int unread = 0;
            // Each feed's unreadCount comes from a scan over all items.
            for (const auto& [itemId, item] : items_)
                unread += item.feedId == id && item.unread ? 1 : 0;
            list.push_back(FeedJson(feed, unread));
        }
        Json answer = {{"feeds", list}, {"starredCount", starred}};
        // items_ is ordered by id, so its last key is the highest id; with no items the key is
        // left out.
        if (!items_.empty())
            answer["newestItemId"] = items_.rbegin()->first;
        return JsonAnswer(answer);
    }
    if (endpoint == "feeds" && method == "POST") {
        const std::string url = body.value("url", "");
        // The duplicate check runs first, so a repeated URL gets 409 before the 422 check is
        // reached.
        for (const auto& [id, feed] : feeds_)
            if (feed.url == url)
                return Message(409, "feed exists");
        if (url.empty() || url.find("://") == std::string::npos)
            return Message(422, "feed cannot be read");
        // The new feed's title is its URL, and it has no link.
        FakeNextcloudFeed feed{.id = nextId_++, .url = url, .title = url};
        // An absent or non-integer folderId leaves the feed at the top level; an integer is stored
        // as given.
        if (body.contains("folderId") && body["folderId"].is_number_integer())
            feed.folderId = body["folderId"].get<std::int64_t>();
        feeds_[feed.id] = feed;
        return JsonAnswer({{"feeds", Json::array({FeedJson(feed, 0)})}});
    }
    if (parts.size() >= 2 && parts[0] == "feeds") {
        const auto id = Number(parts[1]);
        if (!id || !feeds_.count(*id))
            return Message(404, "feed does not exist");
        // The count check above means this index finds the existing feed and inserts nothing.
        FakeNextcloudFeed& feed = feeds_[*id];
        // Deleting a feed removes its items too.
        if (parts.size() == 2 && method == "DELETE") {
            std::erase_if(items_, [&](const auto& item) { return item.second.feedId == *id; });
            feeds_.erase(*id);
            return JsonAnswer(Json::object());
        }
        if (parts.size() == 3 && parts[2] == "move" && method == "PUT") {
            // A null, missing or non-integer folderId moves the feed to the top level.
            const Json folder = body.value("folderId", Json(nullptr));
            feed.folderId = folder.is_number_integer() ? folder.get<std::int64_t>() : 0;
            if (feed.folderId != 0 && !folders_.count(feed.folderId))
                return Message(404, "folder does not exist");
            return JsonAnswer(Json::object());
        }
        if (parts.size() == 3 && parts[2] == "rename" && method == "PUT") {
            // A missing feedTitle keeps the current title.
            feed.title = body.value("feedTitle", feed.title);
            return JsonAnswer(Json::object());
        }
    }
    // items and items/updated share ServeItems; the flag switches to the lastModified filter.
    if (endpoint == "items" && method == "GET")
        return ServeItems(request, false);
    if (endpoint == "items/updated" && method == "GET")
        return ServeItems(request, true);
    // "items/read/multiple" gives the action "read". An unknown action gets 404 only once a known
    // id reaches the action check; with no known ids the answer is 200.
    if (parts.size() == 3 && parts[0] == "items" && parts[2] == "multiple" && method == "POST") {
        const std::string_view action = parts[1];
        if (!body.contains("itemIds") || !body["itemIds"].is_array())
            return Message(400, "itemIds missing");
        // One timestamp for the whole batch, so every changed item gets the same lastModified.
        const std::int64_t now = NowLocked();
        for (const Json& value : body["itemIds"]) {
            // Ids are handled in order, so items listed before a non-number have already changed
            // when the 400 goes out.
            if (!value.is_number_integer())
                return Message(400, "itemIds holds something else than numbers");
            auto found = items_.find(value.get<std::int64_t>());
            if (found == items_.end())
                continue; // Nextcloud skips ids it does not know
            FakeNextcloudItem& item = found->second;
            if (action == "read")
                item.unread = false;
            else if (action == "unread")
                item.unread = true;
            else if (action == "star")
                item.starred = true;
            else if (action == "unstar")
                item.starred = false;
            else
                return Message(404, "no such action");
            // Stamped even when the mark was already set.
            item.lastModified = now;
        }
        return JsonAnswer(Json::object());
    }
    // Any method and endpoint pair not matched above, including unknown paths inside the API.
    return Message(405, "not served: " + method + " " + endpoint);
}

TestHttpResource FakeNextcloudServer::ServeItems(const FakeNextcloudRequest& request,
                                                 bool updated) {
    // A missing or empty parameter takes the default; a present one goes through stoll.
    const auto numberOf = [&](std::string_view name, std::int64_t otherwise) {
        const std::string text = request.Query(name);
        if (text.empty())
            return otherwise;
        return static_cast<std::int64_t>(std::stoll(text));
    };
    // Defaults: type 3 (all), id 0, getRead true unless exactly "false", no batch limit, no
    // offset, and newest first unless oldestFirst is exactly "true".
    const std::int64_t type = numberOf("type", 3);
    const std::int64_t id = numberOf("id", 0);
    const bool getRead = request.Query("getRead") != "false";
    // items/updated ignores batchSize and offset and reads lastModified instead.
    const std::int64_t batchSize = updated ? -1 : numberOf("batchSize", -1);
    const std::int64_t offset = updated ? 0 : numberOf("offset", 0);
    const std::int64_t lastModified = updated ? numberOf("lastModified", 0) : 0;
    const bool oldestFirst = request.Query("oldestFirst") == "true";
    const auto wanted = [&](const FakeNextcloudItem& item) {
        // Type 0 keeps one feed's items and type 1 one folder's; with type 1 and id 0 that means
        // the items of top-level feeds. Type 2 keeps starred items, and any other value keeps all.
        switch (type) {
        case 0:
            if (item.feedId != id)
                return false;
            break;
        case 1: {
            const auto feed = feeds_.find(item.feedId);
            if (feed == feeds_.end() || feed->second.folderId != id)
                return false;
            break;
        }
        case 2:
            if (!item.starred)
                return false;
            break;
        default:
            break;
        }
        // For items/updated only the type filter and lastModified apply, so read items come back
        // whatever getRead says.
        if (updated)
            return item.lastModified >= lastModified;
        // getRead=false hides read items, except in the starred view.
        if (!getRead && !item.unread && type != 2)
            return false;
        // The offset is an item id: newest first keeps ids below it, oldest first keeps ids above
        // it.
        if (offset > 0 && (oldestFirst ? item.id <= offset : item.id >= offset))
            return false;
        return true;
    };
    Json list = Json::array();
    // Once the list holds batchSize items the rest are skipped; batchSize 0 gives an empty list.
    const auto take = [&](const FakeNextcloudItem& item) {
        if (batchSize >= 0 && static_cast<std::int64_t>(list.size()) >= batchSize)
            return;
        if (wanted(item))
            list.push_back(ItemJson(item));
    };
    // The map's order gives ascending ids, and reverse iteration gives newest first. With ids 1 to
    // 6, batchSize 2 and offset 5, newest first returns 4 and 3.
    if (oldestFirst)
        for (const auto& [itemId, item] : items_)
            take(item);
    else
        for (auto it = items_.rbegin(); it != items_.rend(); ++it)
            take(it->second);
    return JsonAnswer({{"items", list}});
}

} // namespace tw::test
