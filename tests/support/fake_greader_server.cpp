// The fake Google Reader API service: decodes each request, records it, and answers from the
// in-memory state under one lock.
#include "fake_greader_server.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <functional>

namespace tw::test {

namespace {

using Json = nlohmann::json;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Prefix of the long item id form. TagForm appends 16 lowercase hexadecimal digits to it, and
// ItemId reads them back.
constexpr std::string_view kTagPrefix = "tag:google.com,2005:reader/item/";
// Page size for stream/items/ids when the request has no usable "n".
constexpr int kDefaultPage = 20;
// Page size used when "n" is zero, negative or larger than this.
constexpr int kLargestPage = 10000;

// Returns -1 for any non-hexadecimal character; Decode and ItemId use that to reject input.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// URL-form decoding: '+' becomes a space, and "a%41b" becomes "aAb". A '%' without two hexadecimal
// digits after it is copied as it stands, so "%zz" stays "%zz".
std::string Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "a=1&&b&c=x%20y" gives (a,1), (b,""), (c,"x y"). Empty pieces are skipped, a piece without '='
// gets an empty value, and both sides are decoded. Order and repeated names are kept, and Values
// relies on that.
Fields ParseFields(std::string_view text) {
    Fields fields;
    while (!text.empty()) {
        const size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty())
            continue;
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            fields.emplace_back(Decode(pair), std::string());
        else
            fields.emplace_back(Decode(pair.substr(0, equals)), Decode(pair.substr(equals + 1)));
    }
    return fields;
}

// "user/<anyone>/<kind>/<name>" -> name, when kind matches.
std::optional<std::string> StreamName(std::string_view id, std::string_view kind) {
    // Any user segment is accepted: "user/-/label/Tech" and "user/7/label/Tech" both give "Tech"
    // for kind "label".
    if (!id.starts_with("user/"))
        return std::nullopt;
    // The search starts at 5, just past "user/".
    const size_t slash = id.find('/', 5);
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = id.substr(slash + 1);
    // The kind must be followed by '/', so "user/-/labels/x" does not match "label".
    // "user/-/label/" gives an empty name.
    if (!rest.starts_with(kind) || rest.size() <= kind.size() || rest[kind.size()] != '/')
        return std::nullopt;
    return std::string(rest.substr(kind.size() + 1));
}

std::optional<std::string> LabelName(std::string_view id) {
    return StreamName(id, "label");
}

// Only states under "com.google/" count: "user/-/state/com.google/read" gives "read", and 11 is
// the length of that prefix.
std::optional<std::string> StateName(std::string_view id) {
    auto state = StreamName(id, "state");
    if (state && state->starts_with("com.google/"))
        return state->substr(11);
    return std::nullopt;
}

// Decimal (signed, or unsigned above 2^63), the tag form, or 16 bare hexadecimal digits.
std::optional<std::int64_t> ItemId(std::string_view text) {
    // A bare 16-character string counts as hexadecimal only when it has at least one letter. So
    // "0000000000000010" is read below as decimal 10, while "000000000000000a" is read as
    // hexadecimal 10.
    std::string_view hex;
    if (text.starts_with(kTagPrefix))
        hex = text.substr(kTagPrefix.size());
    else if (text.size() == 16 && std::all_of(text.begin(), text.end(),
                                              [](char c) { return HexValue(c) >= 0; }) &&
             std::any_of(text.begin(), text.end(), [](char c) { return HexValue(c) >= 10; }))
        hex = text;
    // The tag prefix with nothing after it also enters this branch and is rejected, instead of
    // falling through to decimal parsing.
    if (!hex.empty() || text.starts_with(kTagPrefix)) {
        std::uint64_t bits = 0;
        // More than 16 hexadecimal digits cannot fit in 64 bits.
        if (hex.empty() || hex.size() > 16)
            return std::nullopt;
        const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
        if (error != std::errc() || end != hex.data() + hex.size())
            return std::nullopt;
        // The bits are reinterpreted as signed, so "ffffffffffffffff" gives -1.
        return std::bit_cast<std::int64_t>(bits);
    }
    if (text.empty())
        return std::nullopt;
    // A leading minus sign is parsed as signed, e.g. "-1" gives -1.
    if (text.front() == '-') {
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }
    // Other decimals are parsed unsigned, so 18446744073709551615 also gives -1, the same value as
    // its tag form. Any trailing character rejects the whole text.
    std::uint64_t bits = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return std::bit_cast<std::int64_t>(bits);
}

// TagForm(10) ends in "000000000000000a", and TagForm(-1) in "ffffffffffffffff", so
// ItemId(TagForm(id)) gives back id for every id.
std::string TagForm(std::int64_t id) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(id)));
    return std::string(kTagPrefix) + hex;
}

// A plain-text answer with the given status.
TestHttpResource Text(int status, std::string body) {
    TestHttpResource resource;
    resource.status = status;
    resource.body = std::move(body);
    resource.contentType = "text/plain; charset=UTF-8";
    return resource;
}

// The status is left at TestHttpResource's default.
TestHttpResource JsonAnswer(const Json& value) {
    TestHttpResource resource;
    resource.body = value.dump();
    resource.contentType = "application/json; charset=UTF-8";
    return resource;
}

// FreshRSS sends the edit token, item id lists and "OK" with PHP's default type; so does this
// server, so that a client telling HTML by the type alone fails here too.
TestHttpResource AsPhpDefault(TestHttpResource resource) {
    resource.contentType = "text/html; charset=UTF-8";
    return resource;
}

// The single answer used for every malformed or unknown request.
TestHttpResource BadRequest() {
    return Text(400, "Bad Request!");
}

} // namespace

// Collects query fields first and then form fields, each in the order received.
std::vector<std::string> FakeGReaderRequest::Values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto* fields : {&query, &form})
        for (const auto& [key, value] : *fields)
            if (key == name)
                values.push_back(value);
    return values;
}

// Because Values lists query fields first, a name present in both the query and the body yields
// the query's value. An absent name gives an empty string.
std::string FakeGReaderRequest::Value(std::string_view name) const {
    std::vector<std::string> values = Values(name);
    return values.empty() ? std::string() : values.front();
}

// Trailing slashes are stripped: "/reader/" becomes "/reader", and "/" becomes "", so Handle then
// accepts any path starting with "/". The handler is installed only after every field is set.
FakeGReaderServer::FakeGReaderServer(std::string user, std::string password,
                                     std::string basePath, FeedIds feedIds)
    : user_(std::move(user)), password_(std::move(password)), basePath_(std::move(basePath)),
      feedIds_(feedIds) {
    // The credential part is the std::hash of user and password joined by a newline, printed in
    // hexadecimal. Equal credentials give the same auth_ within one run.
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016zx",
                  std::hash<std::string>{}(user_ + '\n' + password_));
    auth_ = user_ + "/" + digest;
    while (!basePath_.empty() && basePath_.back() == '/')
        basePath_.pop_back();
    http_.SetHandler([this](const TestHttpRequest& request) { return Handle(request); });
}

// Stops the HTTP server before the members Handle uses are destroyed.
FakeGReaderServer::~FakeGReaderServer() {
    http_.Stop();
}

std::string FakeGReaderServer::BaseUrl() const {
    return http_.Url(basePath_);
}

// Generation 0 gives "edit-token-0" padded with 'Z' to 57 characters. ExpireEditToken moves it to
// "edit-token-1…", so any earlier token fails on write endpoints. Inside Serve, lock_ is already
// held.
std::string FakeGReaderServer::CurrentToken() const {
    std::string token = "edit-token-" + std::to_string(tokenGeneration_);
    token.resize(57, 'Z');
    return token;
}

void FakeGReaderServer::AddFolder(const std::string& title) {
    std::lock_guard guard(lock_);
    folders_.insert(title);
}

// The caller must hold lock_. Ids are "feed/<url>", or "feed/1", "feed/2" and so on in number
// mode. With URL ids, adding a known URL keeps the first entry and its place, yet still adds the
// new folders to folders_ and returns the id.
std::string FakeGReaderServer::AddSubscriptionLocked(FakeGReaderSubscription subscription) {
    subscription.id = feedIds_ == FeedIds::Url ? "feed/" + subscription.url
                                               : "feed/" + std::to_string(nextFeedNumber_++);
    // An empty title falls back to the feed address.
    if (subscription.title.empty())
        subscription.title = subscription.url;
    for (const std::string& folder : subscription.folders)
        folders_.insert(folder);
    const std::string id = subscription.id;
    if (subscriptions_.emplace(id, std::move(subscription)).second)
        subscriptionOrder_.push_back(id);
    return id;
}

std::string FakeGReaderServer::AddSubscription(FakeGReaderSubscription subscription) {
    std::lock_guard guard(lock_);
    return AddSubscriptionLocked(std::move(subscription));
}

std::vector<std::string>
FakeGReaderServer::AddSubscriptions(std::vector<FakeGReaderSubscription> subscriptions) {
    std::lock_guard guard(lock_);
    std::vector<std::string> ids;
    ids.reserve(subscriptions.size());
    for (FakeGReaderSubscription& subscription : subscriptions)
        ids.push_back(AddSubscriptionLocked(std::move(subscription)));
    return ids;
}

// The caller must hold lock_. Id 0 takes the next free id. An explicit id moves the counter past
// it, so after adding id 50 the next automatic id is 51. An existing id is replaced.
std::int64_t FakeGReaderServer::AddItemLocked(FakeGReaderItem item) {
    if (item.id == 0)
        item.id = nextItemId_++;
    else if (item.id >= nextItemId_)
        nextItemId_ = item.id + 1;
    // "crawled" drives the "ot" filter and the timestamps in answers, so it defaults to the
    // publication time.
    if (item.crawled == 0)
        item.crawled = item.published;
    const std::int64_t id = item.id;
    items_[id] = std::move(item);
    return id;
}

std::int64_t FakeGReaderServer::AddItem(FakeGReaderItem item) {
    std::lock_guard guard(lock_);
    return AddItemLocked(std::move(item));
}

void FakeGReaderServer::AddItems(std::vector<FakeGReaderItem> items) {
    std::lock_guard guard(lock_);
    for (FakeGReaderItem& item : items)
        AddItemLocked(std::move(item));
}

// Returns a copy taken under the lock; nothing for an unknown id.
std::optional<FakeGReaderItem> FakeGReaderServer::Item(std::int64_t id) const {
    std::lock_guard guard(lock_);
    const auto found = items_.find(id);
    if (found == items_.end())
        return std::nullopt;
    return found->second;
}

// Takes lock_ through Item, so it must not be called with lock_ held. Unknown ids give false.
bool FakeGReaderServer::IsRead(std::int64_t id) const {
    const auto item = Item(id);
    return item && item->read;
}

bool FakeGReaderServer::IsStarred(std::int64_t id) const {
    const auto item = Item(id);
    return item && item->starred;
}

// Unknown ids are ignored.
void FakeGReaderServer::SetRead(std::int64_t id, bool read) {
    std::lock_guard guard(lock_);
    if (const auto found = items_.find(id); found != items_.end())
        found->second.read = read;
}

void FakeGReaderServer::SetStarred(std::int64_t id, bool starred) {
    std::lock_guard guard(lock_);
    if (const auto found = items_.find(id); found != items_.end())
        found->second.starred = starred;
}

// Returned in the order the subscriptions were added.
std::vector<FakeGReaderSubscription> FakeGReaderServer::Subscriptions() const {
    std::lock_guard guard(lock_);
    std::vector<FakeGReaderSubscription> list;
    for (const std::string& id : subscriptionOrder_)
        if (const auto found = subscriptions_.find(id); found != subscriptions_.end())
            list.push_back(found->second);
    return list;
}

std::vector<std::string> FakeGReaderServer::Folders() const {
    std::lock_guard guard(lock_);
    return {folders_.begin(), folders_.end()};
}

size_t FakeGReaderServer::ItemCount() const {
    std::lock_guard guard(lock_);
    return items_.size();
}

void FakeGReaderServer::SetMode(Mode mode) {
    std::lock_guard guard(lock_);
    mode_ = mode;
}

void FakeGReaderServer::ExpireEditToken() {
    std::lock_guard guard(lock_);
    ++tokenGeneration_;
}

// Arms one failure: the nth request to the endpoint from now on (at least the first) gets
// `status`. Arming the same endpoint again replaces any pending failure.
void FakeGReaderServer::FailRequest(const std::string& endpoint, int nth, int status) {
    std::lock_guard guard(lock_);
    failures_[endpoint] = {std::max(1, nth), status};
}

// Every request in arrival order, including those refused by mode, armed failure or authorization.
std::vector<FakeGReaderRequest> FakeGReaderServer::Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

std::vector<FakeGReaderRequest> FakeGReaderServer::RequestsFor(std::string_view endpoint) const {
    std::lock_guard guard(lock_);
    std::vector<FakeGReaderRequest> found;
    for (const FakeGReaderRequest& request : requests_)
        if (request.endpoint == endpoint)
            found.push_back(request);
    return found;
}

int FakeGReaderServer::RequestCount(std::string_view endpoint) const {
    std::lock_guard guard(lock_);
    return static_cast<int>(std::count_if(
        requests_.begin(), requests_.end(),
        [&](const FakeGReaderRequest& request) { return request.endpoint == endpoint; }));
}

int FakeGReaderServer::RequestCount() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(requests_.size());
}

void FakeGReaderServer::ClearRequests() {
    std::lock_guard guard(lock_);
    requests_.clear();
}

// Paths outside the base path give no resource and are not recorded.
std::optional<TestHttpResource> FakeGReaderServer::Handle(const TestHttpRequest& http) {
    const size_t question = http.path.find('?');
    const std::string_view path = std::string_view(http.path).substr(0, question);
    if (!path.starts_with(basePath_ + "/"))
        return std::nullopt;
    FakeGReaderRequest request;
    request.method = http.method;
    // With base path "/api", "/api/reader/api/0/token?output=json" gives the endpoint
    // "reader/api/0/token".
    request.endpoint = std::string(path.substr(basePath_.size() + 1));
    if (question != std::string::npos)
        request.query = ParseFields(std::string_view(http.path).substr(question + 1));
    // Only POST bodies are parsed as form fields.
    if (http.method == "POST") {
        request.body = http.body;
        request.form = ParseFields(http.body);
    }
    request.authorization = http.Header("Authorization");

    // One lock covers recording, mode, armed failures and the answer, so every Serve function runs
    // with lock_ held.
    std::lock_guard guard(lock_);
    // Recorded before the mode and failure checks, so RequestCount includes refused requests.
    requests_.push_back(request);
    // Any mode other than Api answers every request the same way, before credentials are checked.
    switch (mode_) {
    case Mode::Api:
        break;
    case Mode::HtmlPage: {
        TestHttpResource page;
        page.body = "<!DOCTYPE html>\n<html><head><title>Sign in</title></head><body>"
                    "<form method=\"post\"><input name=\"user\"></form></body></html>\n";
        page.contentType = "text/html; charset=UTF-8";
        return page;
    }
    case Mode::NotFound:
        return Text(404, "Not Found");
    case Mode::ServerError:
        return Text(500, "Internal Server Error!");
    }
    // Countdown example for nth=2: the first request brings it to 1 and is served normally, the
    // second reaches 0 and fails once, and the third is served again. This is reached only in Api
    // mode, before the login and token checks.
    if (const auto failure = failures_.find(request.endpoint); failure != failures_.end()) {
        if (--failure->second.first == 0) {
            const int status = failure->second.second;
            failures_.erase(failure);
            return Text(status, "Failure on request");
        }
    }
    return Serve(request);
}

TestHttpResource FakeGReaderServer::Serve(const FakeGReaderRequest& request) {
    const std::string& endpoint = request.endpoint;
    const bool post = request.method == "POST";
    if (endpoint == "accounts/ClientLogin") {
        if (!post)
            return Text(405, "Method Not Allowed");
        if (request.Value("Email") != user_ || request.Value("Passwd") != password_)
            return Text(401, "Unauthorized!");
        // The same auth_ value is sent as both SID and Auth.
        return Text(200, "SID=" + auth_ + "\nLSID=null\nAuth=" + auth_ + "\n");
    }
    constexpr std::string_view kApi = "reader/api/0/";
    if (!std::string_view(endpoint).starts_with(kApi))
        return BadRequest();
    // The Authorization header must match exactly, e.g. "GoogleLogin auth=alice/<digest>".
    if (request.authorization != "GoogleLogin auth=" + auth_)
        return Text(401, "Unauthorized!");
    const std::string api = endpoint.substr(kApi.size());

    // Read endpoints refuse POST. Write endpoints, item contents among them, require POST and the
    // current token in "T".
    static const std::set<std::string, std::less<>> reads = {
        "token", "subscription/list", "tag/list", "stream/items/ids"};
    static const std::set<std::string, std::less<>> writes = {
        "stream/items/contents", "edit-tag", "subscription/edit", "subscription/quickadd",
        "rename-tag", "disable-tag"};
    if (reads.contains(api) && post)
        return Text(405, "Method Not Allowed");
    if (writes.contains(api)) {
        if (!post)
            return Text(405, "Method Not Allowed");
        // A missing or stale token gets 401 with the bad-token header, which lets a client fetch a
        // new token and retry.
        if (request.Value("T") != CurrentToken()) {
            TestHttpResource refused = Text(401, "Unauthorized!");
            refused.headers.emplace_back("X-Reader-Google-Bad-Token", "true");
            return refused;
        }
    }

    // The token is answered with a trailing newline and the PHP default type.
    if (api == "token")
        return AsPhpDefault(Text(200, CurrentToken() + "\n"));
    // Subscriptions are listed in the order they were added, each with its folders as label
    // categories.
    if (api == "subscription/list") {
        Json list = Json::array();
        for (const std::string& id : subscriptionOrder_) {
            const FakeGReaderSubscription& subscription = subscriptions_.at(id);
            Json categories = Json::array();
            for (const std::string& folder : subscription.folders)
                categories.push_back({{"id", "user/-/label/" + folder}, {"label", folder}});
            list.push_back({{"id", subscription.id},
                            {"title", subscription.title},
                            {"categories", std::move(categories)},
                            {"url", subscription.url},
                            {"htmlUrl", subscription.htmlUrl},
                            {"iconUrl", ""}});
        }
        return JsonAnswer({{"subscriptions", std::move(list)}});
    }
    if (api == "tag/list") {
        Json tags = Json::array();
        // The starred state comes first, then every folder, whether or not any subscription uses
        // it.
        tags.push_back({{"id", "user/-/state/com.google/starred"}});
        for (const std::string& folder : folders_)
            tags.push_back({{"id", "user/-/label/" + folder}, {"type", "folder"}});
        return JsonAnswer({{"tags", std::move(tags)}});
    }
    if (api == "stream/items/ids")
        return ServeItemIds(request);
    if (api == "stream/items/contents")
        return ServeContents(request);
    if (api == "edit-tag")
        return ServeEditTag(request);
    if (api == "subscription/edit")
        return ServeSubscriptionEdit(request);
    if (api == "subscription/quickadd")
        return ServeQuickAdd(request);
    // "s" names an existing label, and "dest" a non-empty new name. Renaming onto a folder that
    // already exists merges the two in the folder set.
    if (api == "rename-tag") {
        const auto from = LabelName(request.Value("s"));
        const auto to = LabelName(request.Value("dest"));
        if (!from || !to || to->empty() || !folders_.contains(*from))
            return BadRequest();
        folders_.erase(*from);
        folders_.insert(*to);
        for (auto& [id, subscription] : subscriptions_)
            std::replace(subscription.folders.begin(), subscription.folders.end(), *from, *to);
        return AsPhpDefault(Text(200, "OK"));
    }
    // Each "s" must be a known label. The first unknown one answers 400, while labels earlier in
    // the same request stay removed.
    if (api == "disable-tag") {
        const std::vector<std::string> labels = request.Values("s");
        if (labels.empty())
            return BadRequest();
        for (const std::string& label : labels) {
            const auto name = LabelName(label);
            if (!name || !folders_.contains(*name))
                return BadRequest();
            folders_.erase(*name);
            for (auto& [id, subscription] : subscriptions_)
                std::erase(subscription.folders, *name);
        }
        return AsPhpDefault(Text(200, "OK"));
    }
    return BadRequest();
}

TestHttpResource FakeGReaderServer::ServeItemIds(const FakeGReaderRequest& request) {
    const std::string stream = request.Value("s");
    enum class Source { All, Starred, Read, Feed } source;
    std::string feed;
    // "s" picks the source: reading-list, starred or read states, or one feed id. Any other state,
    // or any other form, answers 400.
    if (const auto state = StateName(stream)) {
        if (*state == "reading-list")
            source = Source::All;
        else if (*state == "starred")
            source = Source::Starred;
        else if (*state == "read")
            source = Source::Read;
        else
            return BadRequest();
    } else if (stream.starts_with("feed/")) {
        source = Source::Feed;
        feed = stream;
    } else {
        return BadRequest();
    }
    bool skipRead = false;
    bool skipStarred = false;
    // Each "xt" may exclude read or starred items. Other exclusions are ignored.
    for (const std::string& excluded : request.Values("xt")) {
        const auto state = StateName(excluded);
        skipRead = skipRead || state == "read";
        skipStarred = skipStarred || state == "starred";
    }
    // "ot" is in seconds and is compared with crawled. An unparsable value leaves 0, which admits
    // every item.
    std::int64_t since = 0;
    if (const std::string ot = request.Value("ot"); !ot.empty())
        std::from_chars(ot.data(), ot.data() + ot.size(), since);
    // An unparsable "n" leaves 20, while "0", "-5" or "20000" give 10000.
    int count = kDefaultPage;
    if (const std::string n = request.Value("n"); !n.empty()) {
        std::from_chars(n.data(), n.data() + n.size(), count);
        if (count <= 0 || count > kLargestPage)
            count = kLargestPage;
    }
    // Newest first: from the highest id down, below the last id of the previous page.
    auto next = items_.end();
    // The continuation is an item id in any form ItemId accepts. A malformed one answers 400.
    if (const std::string c = request.Value("c"); !c.empty()) {
        const auto after = ItemId(c);
        if (!after)
            return BadRequest();
        // lower_bound finds the first id not below c. The loop decrements before reading, so it
        // starts at the largest id strictly below c.
        next = items_.lower_bound(*after);
    }
    auto matches = [&](const FakeGReaderItem& item) {
        if (source == Source::Starred && !item.starred)
            return false;
        if (source == Source::Read && !item.read)
            return false;
        if (source == Source::Feed && item.subscriptionId != feed)
            return false;
        if ((skipRead && item.read) || (skipStarred && item.starred))
            return false;
        return item.crawled >= since;
    };
    Json refs = Json::array();
    std::int64_t last = 0;
    bool more = false;
    // Example with items 1 to 5, all matching, and n=2. The first page gives 5 and 4 with
    // continuation "4". The next gives 3 and 2 with "2". The last gives 1 with no continuation.
    while (next != items_.begin()) {
        --next;
        if (!matches(next->second))
            continue;
        // The page counts as full only when one more matching item exists, so a continuation
        // appears only when another page has content.
        if (static_cast<int>(refs.size()) == count) {
            more = true;
            break;
        }
        const FakeGReaderItem& item = next->second;
        // Ids are decimal here and the timestamp is in microseconds: crawled 1700000000 gives
        // "1700000000000000".
        refs.push_back({{"id", std::to_string(item.id)},
                        {"directStreamIds", Json::array()},
                        {"timestampUsec", std::to_string(item.crawled * 1000000)}});
        last = item.id;
    }
    Json answer = {{"itemRefs", std::move(refs)}};
    if (more)
        answer["continuation"] = std::to_string(last);
    return AsPhpDefault(JsonAnswer(answer));
}

// Answers items in the requested order. Unknown ids are skipped, and any malformed id answers 400
// with no items.
TestHttpResource FakeGReaderServer::ServeContents(const FakeGReaderRequest& request) {
    const std::vector<std::string> wanted = request.Values("i");
    if (wanted.empty())
        return BadRequest();
    Json items = Json::array();
    for (const std::string& text : wanted) {
        const auto id = ItemId(text);
        if (!id)
            return BadRequest();
        const auto found = items_.find(*id);
        if (found == items_.end())
            continue;
        const FakeGReaderItem& item = found->second;
        // Every item is in the reading list. Folder labels follow when its subscription still
        // exists, then the read and starred states.
        Json categories = Json::array({"user/-/state/com.google/reading-list"});
        Json origin = {{"streamId", item.subscriptionId}};
        if (const auto subscription = subscriptions_.find(item.subscriptionId);
            subscription != subscriptions_.end()) {
            for (const std::string& folder : subscription->second.folders)
                categories.push_back("user/-/label/" + folder);
            origin["title"] = subscription->second.title;
            origin["htmlUrl"] = subscription->second.htmlUrl;
        }
        if (item.read)
            categories.push_back("user/-/state/com.google/read");
        if (item.starred)
            categories.push_back("user/-/state/com.google/starred");
        // The id is in tag form. crawlTimeMsec is crawled times 1000, and the link appears both as
        // canonical and as alternate.
        Json entry = {{"id", TagForm(item.id)},
                      {"crawlTimeMsec", std::to_string(item.crawled * 1000)},
                      {"timestampUsec", std::to_string(item.crawled * 1000000)},
                      {"published", item.published},
                      {"title", item.title},
                      {"canonical", Json::array({{{"href", item.link}}})},
                      {"alternate", Json::array({{{"href", item.link}, {"type", "text/html"}}})},
                      {"categories", std::move(categories)},
                      {"origin", std::move(origin)},
                      {"summary", {{"content", item.content}}}};
        if (!item.author.empty())
            entry["author"] = item.author;
        if (!item.enclosure.empty())
            entry["enclosure"] = Json::array({{{"href", item.enclosure}, {"type", "audio/mpeg"}}});
        items.push_back(std::move(entry));
    }
    // "updated" is the current time, so this field differs between calls.
    return JsonAnswer({{"id", "user/-/state/com.google/reading-list"},
                       {"updated", static_cast<std::int64_t>(std::time(nullptr))},
                       {"items", std::move(items)}});
}

// All ids are parsed before any change, so one malformed id leaves every item untouched.
TestHttpResource FakeGReaderServer::ServeEditTag(const FakeGReaderRequest& request) {
    const std::vector<std::string> wanted = request.Values("i");
    if (wanted.empty())
        return BadRequest();
    std::vector<std::int64_t> ids;
    ids.reserve(wanted.size());
    for (const std::string& text : wanted) {
        const auto id = ItemId(text);
        if (!id)
            return BadRequest();
        ids.push_back(*id);
    }
    // Only the read and starred states change items; other states and labels are accepted without
    // effect. Unknown ids are skipped.
    auto apply = [&](const std::string& tag, bool on) {
        const auto state = StateName(tag);
        if (!state)
            return; // item labels are accepted and not kept
        for (const std::int64_t id : ids) {
            const auto found = items_.find(id);
            if (found == items_.end())
                continue;
            if (*state == "read")
                found->second.read = on;
            else if (*state == "starred")
                found->second.starred = on;
        }
    };
    // Fields apply in body order, so adding and then removing the read state in one request leaves
    // the items unread. Query fields are not consulted here.
    for (const auto& [name, value] : request.form) {
        if (name == "a")
            apply(value, true);
        else if (name == "r")
            apply(value, false);
    }
    return AsPhpDefault(Text(200, "OK"));
}

TestHttpResource FakeGReaderServer::ServeSubscriptionEdit(const FakeGReaderRequest& request) {
    const std::string action = request.Value("ac");
    const std::vector<std::string> streams = request.Values("s");
    if (streams.empty())
        return BadRequest();
    const std::string title = request.Value("t");
    const std::string add = request.Value("a");
    const std::string remove = request.Value("r");
    std::optional<std::string> addLabel;
    // When "a" is given, it must be a label id, or the request answers 400.
    if (!add.empty() && !(addLabel = LabelName(add)))
        return BadRequest();
    // A subscription is found by its id, or by "feed/<address>" also where ids are numbers.
    auto find = [&](const std::string& stream) -> FakeGReaderSubscription* {
        if (const auto found = subscriptions_.find(stream); found != subscriptions_.end())
            return &found->second;
        for (auto& [id, subscription] : subscriptions_)
            if ("feed/" + subscription.url == stream)
                return &subscription;
        return nullptr;
    };
    // Only the first stream is subscribed. It must be "feed/" plus an address containing "://"
    // that is not already subscribed.
    if (action == "subscribe") {
        const std::string& stream = streams.front();
        if (!stream.starts_with("feed/") || stream.find("://") == std::string::npos ||
            find(stream))
            return BadRequest();
        FakeGReaderSubscription subscription;
        subscription.url = stream.substr(5);
        subscription.title = title;
        if (addLabel)
            subscription.folders.push_back(*addLabel);
        AddSubscriptionLocked(std::move(subscription));
        return AsPhpDefault(Text(200, "OK"));
    }
    // "a" replaces all of the subscription's folders with that single label. "r" is used only when
    // no "a" is given, and removing a label leaves it in folders_.
    if (action == "edit") {
        FakeGReaderSubscription* subscription = find(streams.front());
        if (!subscription)
            return BadRequest();
        if (!title.empty())
            subscription->title = title;
        if (addLabel) {
            subscription->folders = {*addLabel};
            folders_.insert(*addLabel);
        } else if (const auto removeLabel = LabelName(remove)) {
            std::erase(subscription->folders, *removeLabel);
        }
        return AsPhpDefault(Text(200, "OK"));
    }
    // Each stream is removed with its order entry and all its items. An unknown stream answers 400
    // after the earlier ones are already gone.
    if (action == "unsubscribe") {
        for (const std::string& stream : streams) {
            FakeGReaderSubscription* subscription = find(stream);
            if (!subscription)
                return BadRequest();
            const std::string id = subscription->id;
            subscriptions_.erase(id);
            std::erase(subscriptionOrder_, id);
            std::erase_if(items_, [&](const auto& entry) { return entry.second.subscriptionId == id; });
        }
        return AsPhpDefault(Text(200, "OK"));
    }
    return BadRequest();
}

// Accepts a bare address or "feed/<address>". An existing subscription with that address is
// reused, and otherwise one is added with its address as its title.
TestHttpResource FakeGReaderServer::ServeQuickAdd(const FakeGReaderRequest& request) {
    std::string url = request.Value("quickadd");
    if (url.starts_with("feed/"))
        url = url.substr(5);
    // A non-HTTP address is answered as zero results with an error text rather than an error
    // status.
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        return JsonAnswer({{"numResults", 0}, {"error", "not a feed address"}});
    std::string id;
    for (const auto& [existing, subscription] : subscriptions_)
        if (subscription.url == url)
            id = existing;
    if (id.empty()) {
        FakeGReaderSubscription subscription;
        subscription.url = url;
        id = AddSubscriptionLocked(std::move(subscription));
    }
    const FakeGReaderSubscription& subscription = subscriptions_.at(id);
    return JsonAnswer({{"numResults", 1},
                       {"query", url},
                       {"streamId", id},
                       {"streamName", subscription.title}});
}

} // namespace tw::test
