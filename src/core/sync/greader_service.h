// The Google Reader API client: FreshRSS (base address ".../api/greader.php"), Miniflux,
// TheOldReader, BazQux and other services that speak it (the site root as base address).
//
// It logs in with ClientLogin, sends "Authorization: GoogleLogin auth=…" on every later
// request, and fetches the edit token before the first request that changes something (every
// POST carries it as T). A token the service no longer takes (a 400 or 401 answer to a POST
// sent with a token kept from before) is fetched again and that request repeated once; a 401
// to a reading request logs in again once. Item ids go out in decimal, the form every service
// reads, except negative ones, which go in the long tag form of their 64 bits.
//
// Failures are TSyncError: Auth for a refused login, Network when no answer came, NotTheApi
// for a 404, an HTML page or an answer the parser cannot read, Server for other error
// statuses, Stopped when the stop check ended a transfer. No message carries the password or
// the tokens.
//
// Not thread-safe: one sync thread uses one object.
#pragma once

#include "sync/sync_service.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class THttpClient;

// Makes the HTTP client of one request; nullptr when none can be made.
using THttpClientFactory = std::function<std::unique_ptr<THttpClient>()>;

class TGReaderService : public ISyncService {
public:
    // `baseAddress`: what "accounts/ClientLogin" and "reader/api/0/…" are appended to, with or
    // without a trailing "/". Without `makeClient`, clients come from NewHttpClient("greader")
    // (the settings' proxy, size and time limits).
    TGReaderService(std::string baseAddress, std::string user, std::string password,
                    THttpClientFactory makeClient = {});
    ~TGReaderService() override;

    void SetStopCheck(std::function<bool()> stopRequested) override;

    void Login() override;
    std::vector<TRemoteFolder> Folders() override;
    std::vector<TRemoteSubscription> Subscriptions() override;
    TItemIdPage ItemIds(TItemStream stream, std::int64_t newerThan, int count,
                        const std::string& continuation) override;
    std::vector<TRemoteItem> Items(std::span<const std::int64_t> ids) override;
    int MaxItemsPerRequest() const override { return kMaxItemsPerRequest; }
    void SetFlag(std::span<const std::int64_t> ids, TItemFlag flag, bool on) override;
    std::string Subscribe(const std::string& url, const std::string& title,
                          const std::string& folderId) override;
    void RenameSubscription(const std::string& id, const std::string& title) override;
    void MoveSubscription(const std::string& id, const std::string& fromFolderId,
                          const std::string& toFolderId) override;
    void Unsubscribe(const std::string& id) override;
    std::string FolderIdFor(const std::string& title) override;
    void RenameFolder(const std::string& id, const std::string& title) override;
    void DeleteFolder(const std::string& id) override;
    int RequestCount() const override { return requestCount_; }

    // The most ids one contents or edit-tag request carries.
    static constexpr int kMaxItemsPerRequest = 250;

    // An item id as it goes into a request ("i=…").
    static std::string ItemIdParameter(std::int64_t id);

private:
    using TFormFields = std::vector<std::pair<std::string, std::string>>;
    struct TAnswer {
        long status = 0;
        std::string body;
        std::string contentType;
    };

    // One request of the API after logging in (and, for a POST, with the edit token), with the
    // token and login retries; the answer has a 2xx status and is not an HTML page.
    std::string Call(const std::string& method, std::string_view endpoint,
                     const TFormFields& query, const TFormFields& form);
    TAnswer Send(const std::string& method, const std::string& url, const std::string& body,
                 bool authorized);
    void FetchToken();
    // Throws the TSyncError an answer stands for, if any.
    void CheckAnswer(const TAnswer& answer, bool login) const;
    std::string Url(std::string_view endpoint, const TFormFields& query) const;
    [[noreturn]] void ThrowNotTheApi(const std::string& detail) const;
    void EditSubscription(const TFormFields& fields);

    std::string base_; // ends with "/"
    std::string user_;
    std::string password_;
    THttpClientFactory makeClient_;
    std::function<bool()> stopRequested_;
    std::string auth_;  // empty until logged in
    std::string token_; // empty until fetched
    int requestCount_ = 0;
};

} // namespace tw
