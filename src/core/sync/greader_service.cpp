// The Google Reader API client: requests, the login and edit-token dance, and the mapping of
// answers to TSyncError. The answers themselves are read in greader_answers.cpp.
#include "sync/greader_service.h"

#include "app/text_helpers.h"
#include "feeds/http_client.h"
#include "sync/greader_answers.h"

#include <algorithm>
#include <utility>

namespace tw {

namespace {

// Every API request goes to base_ plus this path. The ClientLogin request is the one exception:
// Login sends it to base_ + "accounts/ClientLogin" instead.
constexpr std::string_view kApi = "reader/api/0/";
// The upper bound for the "n" parameter of a page of ids. ItemIds clamps the caller's count into
// 1..10000, so a count of 0 asks for 1 and a count of 50000 asks for 10000.
constexpr int kMaxIdsPerPage = 10000;

// The same text serves as a URL query and as a POST body. Pairs keep their order and repeated
// names stay, which is how several "i" ids go into one request; for example {{"i","1"},{"i","2"}}
// gives "i=1&i=2".
std::string FormText(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string text;
    for (const auto& [name, value] : fields) {
        // The "&" goes only between pairs, so an empty list gives an empty string, and Url then
        // adds no "?".
        if (!text.empty())
            text += '&';
        text += URLEncode(name);
        text += '=';
        text += URLEncode(value);
    }
    return text;
}

// By its body only: FreshRSS sends its token, its item id lists and its "OK" with PHP's
// default type, text/html, so the type cannot tell a login page from an answer.
bool LooksLikeHtml(std::string_view body) {
    // Skips a UTF-8 byte order mark, so a page that starts with one is still recognized as HTML.
    if (body.starts_with("\xef\xbb\xbf"))
        body.remove_prefix(3);
    // An empty or all-whitespace body does not count as HTML, so an empty 2xx answer passes
    // CheckAnswer and is left to the parser.
    const size_t first = body.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && body[first] == '<';
}

// Every stream except Starred reads from the reading list. For Unread, ItemIds narrows that list
// with an "xt" exclusion.
std::string StreamOf(TItemStream stream) {
    return std::string(stream == TItemStream::Starred ? kGReaderStarredState
                                                      : kGReaderReadingList);
}

// Runs a parser; its NotTheApi error gets the address in front.
template <class Parse>
auto Parsed(const std::string& base, Parse&& parse) {
    try {
        // The parser's own return type passes straight through, so Parsed serves strings, id pages
        // and item lists alike.
        return parse();
    } catch (const TSyncError& error) {
        // Only NotTheApi is reworded. Any other kind, such as the Server error ParseQuickAdd
        // throws when no feed was found, is rethrown unchanged.
        if (error.GetKind() != TSyncError::Kind::NotTheApi)
            throw;
        throw TSyncError(TSyncError::Kind::NotTheApi,
                         base + " does not serve the Google Reader API (" + error.what() + ")");
    }
}

} // namespace

TGReaderService::TGReaderService(std::string baseAddress, std::string user, std::string password,
                                 THttpClientFactory makeClient)
    : base_(std::move(baseAddress)), user_(std::move(user)), password_(std::move(password)),
      makeClient_(std::move(makeClient)) {
    // Makes base_ end in "/" so that endpoint paths can be appended directly; an empty address
    // becomes "/".
    if (base_.empty() || base_.back() != '/')
        base_ += '/';
    if (!makeClient_)
        makeClient_ = [] { return NewHttpClient("greader"); };
}

TGReaderService::~TGReaderService() = default;

// Send consults the check before each request and also hands it to each client, so a transfer
// already under way can end as well.
void TGReaderService::SetStopCheck(std::function<bool()> stopRequested) {
    stopRequested_ = std::move(stopRequested);
}

std::string TGReaderService::ItemIdParameter(std::int64_t id) {
    // Non-negative ids go in decimal. A negative id goes in the tag form of the same 64 bits; for
    // example, -1 becomes the prefix followed by sixteen "f" digits.
    return id >= 0 ? std::to_string(id) : ItemIdTagForm(id);
}

std::string TGReaderService::Url(std::string_view endpoint, const TFormFields& query) const {
    std::string url = base_ + std::string(endpoint);
    if (!query.empty())
        url += '?' + FormText(query);
    return url;
}

void TGReaderService::ThrowNotTheApi(const std::string& detail) const {
    throw TSyncError(TSyncError::Kind::NotTheApi,
                     base_ + " does not serve the Google Reader API (" + detail + ")");
}

// Each request gets a fresh client from the factory. The stop check is tested before anything is
// made or sent, so a stopped sync starts no further request.
TGReaderService::TAnswer TGReaderService::Send(const std::string& method, const std::string& url,
                                               const std::string& body, bool authorized) {
    if (stopRequested_ && stopRequested_())
        throw TSyncError(TSyncError::Kind::Stopped, "the sync was stopped");
    std::unique_ptr<THttpClient> client = makeClient_();
    if (!client)
        throw TSyncError(TSyncError::Kind::Network, "cannot start a request to " + base_);
    if (stopRequested_)
        client->SetStopCheck(stopRequested_);
    THttpRequest request;
    request.method = method;
    request.url = url;
    // Only a POST carries the body and the form content type; for any other method the body
    // argument is ignored.
    if (method == "POST") {
        request.body = body;
        request.contentType = "application/x-www-form-urlencoded";
        // Without this libcurl waits for a "100 Continue" that many servers never send.
        request.headers.emplace_back("Expect:");
    }
    // Login passes false because it has no key yet. Every other request goes through Call, which
    // logs in first, so auth_ is set by the time it is sent here.
    if (authorized)
        request.headers.push_back("Authorization: GoogleLogin auth=" + auth_);
    // Counted before the transfer, so a request that ends in a network error still shows in
    // RequestCount.
    ++requestCount_;
    try {
        THttpResponse response = client->Perform(request);
        return {response.status, std::move(response.body), std::move(response.contentType)};
    } catch (const THttpError& error) {
        if (error.Stopped())
            throw TSyncError(TSyncError::Kind::Stopped, "the sync was stopped");
        throw TSyncError(TSyncError::Kind::Network,
                         std::string("the server did not answer: ") + error.what());
    }
}

void TGReaderService::CheckAnswer(const TAnswer& answer, bool login) const {
    const long status = answer.status;
    // The checks run in this order, so an auth status is reported ahead of 404, and a 2xx HTML
    // page is NotTheApi rather than an answer. For example, a ClientLogin answered with 400 gives
    // Auth, while a later request answered with 400 gives Server.
    if (login && (status == 400 || status == 401 || status == 403))
        throw TSyncError(TSyncError::Kind::Auth, "wrong user name or password");
    if (status == 401 || status == 403)
        throw TSyncError(TSyncError::Kind::Auth, "the service no longer accepts the login");
    if (status == 404)
        ThrowNotTheApi("not found, HTTP status 404");
    // Anything outside 200..299 that is not handled above, such as 500 or 302, becomes a Server
    // error that names only the base address and the status.
    if (status < 200 || status >= 300)
        throw TSyncError(TSyncError::Kind::Server,
                         base_ + " answered with HTTP status " + std::to_string(status));
    if (LooksLikeHtml(answer.body))
        ThrowNotTheApi("got an HTML page");
}

void TGReaderService::Login() {
    // Clearing both keys first means a failed login leaves the object logged out, and a token from
    // an earlier session is never sent alongside a new key.
    auth_.clear();
    token_.clear();
    const std::string body = FormText({{"Email", user_},
                                       {"Passwd", password_},
                                       {"accountType", "HOSTED_OR_GOOGLE"},
                                       {"service", "reader"},
                                       {"client", "Tidewire"}});
    const TAnswer answer = Send("POST", base_ + "accounts/ClientLogin", body, false);
    CheckAnswer(answer, true);
    // auth_ is set only after the status checks and the parse have both succeeded.
    auth_ = Parsed(base_, [&] { return ParseClientLogin(answer.body); });
}

void TGReaderService::FetchToken() {
    // Going through Call as a GET means a login happens first when needed, and a 401 gets the one
    // re-login. Call fetches a token only for a POST, so this never recurses.
    const std::string text = Call("GET", std::string(kApi) + "token", {}, {});
    token_ = Parsed(base_, [&] { return ParseEditToken(text); });
}

std::string TGReaderService::Call(const std::string& method, std::string_view endpoint,
                                  const TFormFields& query, const TFormFields& form) {
    const bool post = method == "POST";
    bool tokenRenewed = false;
    bool loggedInAgain = false;
    // Each pass sends one request, and each flag allows one retry, so a call sends at most twice,
    // apart from its login and token requests.
    for (;;) {
        // The login is lazy: it happens on the first call, and again after the GET retry below has
        // cleared auth_.
        if (auth_.empty())
            Login();
        // Only a token kept from before can have expired; one fetched for this request that
        // the service refuses means it refuses the request.
        const bool tokenWasHeld = !token_.empty();
        if (post && !tokenWasHeld)
            FetchToken();
        std::string body;
        if (post) {
            TFormFields fields = form;
            // The token goes in as the last form field, "T", after the caller's fields.
            fields.emplace_back("T", token_);
            body = FormText(fields);
        }
        TAnswer answer = Send(method, Url(endpoint, query), body, true);
        // A service that no longer takes the edit token answers a POST with 401 (or 400 for
        // some); a new token and one more try tell that from a request it refuses.
        if (post && tokenWasHeld && !tokenRenewed &&
            (answer.status == 400 || answer.status == 401)) {
            // Example: a POST with a token from an earlier call gets 401. The token is dropped, a
            // new one is fetched at the top of the loop, and the request is sent once more. If
            // that gets 401 again, tokenWasHeld is false, so CheckAnswer turns it into Auth.
            tokenRenewed = true;
            token_.clear();
            continue;
        }
        // A GET answered with 401 triggers one more login; a second 401 becomes Auth. A POST never
        // logs in again here.
        if (!post && !loggedInAgain && answer.status == 401) {
            loggedInAgain = true;
            auth_.clear();
            continue;
        }
        // Every other answer, including the retried ones, is judged with login false, so a 400
        // here is a Server error.
        CheckAnswer(answer, false);
        return std::move(answer.body);
    }
}

std::vector<TRemoteFolder> TGReaderService::Folders() {
    const std::string text = Call("GET", std::string(kApi) + "tag/list", {{"output", "json"}}, {});
    return Parsed(base_, [&] { return ParseTagList(text); });
}

std::vector<TRemoteSubscription> TGReaderService::Subscriptions() {
    const std::string text =
        Call("GET", std::string(kApi) + "subscription/list", {{"output", "json"}}, {});
    return Parsed(base_, [&] { return ParseSubscriptionList(text); });
}

TItemIdPage TGReaderService::ItemIds(TItemStream stream, std::int64_t newerThan, int count,
                                     const std::string& continuation) {
    TFormFields query{{"output", "json"}, {"s", StreamOf(stream)}};
    if (stream == TItemStream::Unread)
        query.emplace_back("xt", std::string(kGReaderReadState));
    query.emplace_back("n", std::to_string(std::clamp(count, 1, kMaxIdsPerPage)));
    // A value of 0 or less sends no "ot", which asks for ids of any age.
    if (newerThan > 0)
        query.emplace_back("ot", std::to_string(newerThan));
    // The continuation from the previous page's answer goes back as "c" to fetch the next page; an
    // empty one asks for the first page.
    if (!continuation.empty())
        query.emplace_back("c", continuation);
    const std::string text = Call("GET", std::string(kApi) + "stream/items/ids", query, {});
    return Parsed(base_, [&] { return ParseItemIds(text); });
}

std::vector<TRemoteItem> TGReaderService::Items(std::span<const std::int64_t> ids) {
    std::vector<TRemoteItem> items;
    // Ids go out as repeated "i" fields in batches of kMaxItemsPerRequest, so 600 ids take
    // requests of 250, 250 and 100, and the results are joined in batch order. An empty span makes
    // no request, and a failing batch throws away the items already gathered.
    for (size_t start = 0; start < ids.size(); start += kMaxItemsPerRequest) {
        const auto batch = ids.subspan(start, std::min<size_t>(kMaxItemsPerRequest,
                                                               ids.size() - start));
        TFormFields form;
        form.reserve(batch.size());
        for (const std::int64_t id : batch)
            form.emplace_back("i", ItemIdParameter(id));
        const std::string text = Call("POST", std::string(kApi) + "stream/items/contents",
                                      {{"output", "json"}}, form);
        std::vector<TRemoteItem> got =
            Parsed(base_, [&] { return ParseItemContents(text); });
        items.insert(items.end(), std::make_move_iterator(got.begin()),
                     std::make_move_iterator(got.end()));
    }
    return items;
}

void TGReaderService::SetFlag(std::span<const std::int64_t> ids, TItemFlag flag, bool on) {
    const std::string state(flag == TItemFlag::Read ? kGReaderReadState : kGReaderStarredState);
    // This uses the same batching as Items. A batch sent before a failure stays applied on the
    // service.
    for (size_t start = 0; start < ids.size(); start += kMaxItemsPerRequest) {
        const auto batch = ids.subspan(start, std::min<size_t>(kMaxItemsPerRequest,
                                                               ids.size() - start));
        TFormFields form;
        form.reserve(batch.size() + 1);
        for (const std::int64_t id : batch)
            form.emplace_back("i", ItemIdParameter(id));
        // "a" adds the state and "r" removes it, for every id in the batch.
        form.emplace_back(on ? "a" : "r", state);
        Call("POST", std::string(kApi) + "edit-tag", {}, form);
    }
}

void TGReaderService::EditSubscription(const TFormFields& fields) {
    Call("POST", std::string(kApi) + "subscription/edit", {}, fields);
}

std::string TGReaderService::Subscribe(const std::string& url, const std::string& title,
                                       const std::string& folderId) {
    // Quick-add is the one request that tells the new subscription's id: services that name
    // feeds by number do not take it from the address.
    const std::string text = Call("POST", std::string(kApi) + "subscription/quickadd",
                                  {{"output", "json"}}, {{"quickadd", url}});
    std::string id = Parsed(base_, [&] { return ParseQuickAdd(text); });
    // The title and folder are set by a second, subscription/edit request, and only when given. By
    // the time that request is sent, the quick-add has already taken effect.
    if (!title.empty() || !folderId.empty()) {
        TFormFields fields{{"ac", "edit"}, {"s", id}};
        if (!title.empty())
            fields.emplace_back("t", title);
        if (!folderId.empty())
            fields.emplace_back("a", folderId);
        EditSubscription(fields);
    }
    return id;
}

void TGReaderService::RenameSubscription(const std::string& id, const std::string& title) {
    EditSubscription({{"ac", "edit"}, {"s", id}, {"t", title}});
}

void TGReaderService::MoveSubscription(const std::string& id, const std::string& fromFolderId,
                                       const std::string& toFolderId) {
    // An empty folder id stands for the top level. Only a non-empty side gets a field, so moving
    // from "" into a folder only adds its label.
    if (fromFolderId == toFolderId)
        return;
    TFormFields fields{{"ac", "edit"}, {"s", id}};
    if (!toFolderId.empty())
        fields.emplace_back("a", toFolderId);
    if (!fromFolderId.empty())
        fields.emplace_back("r", fromFolderId);
    EditSubscription(fields);
}

void TGReaderService::Unsubscribe(const std::string& id) {
    EditSubscription({{"ac", "unsubscribe"}, {"s", id}});
}

std::string TGReaderService::FolderIdFor(const std::string& title) {
    // The title is appended as it stands, so "Tech" gives "user/-/label/Tech".
    return std::string(kGReaderLabelPrefix) + title;
}

void TGReaderService::RenameFolder(const std::string& id, const std::string& title) {
    // The new name goes in "dest" as a full label id, built by FolderIdFor.
    Call("POST", std::string(kApi) + "rename-tag", {}, {{"s", id}, {"dest", FolderIdFor(title)}});
}

void TGReaderService::DeleteFolder(const std::string& id) {
    Call("POST", std::string(kApi) + "disable-tag", {}, {{"s", id}});
}

} // namespace tw
