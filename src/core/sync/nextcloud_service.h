// The Nextcloud News client: API v1-3 under "<Nextcloud>/index.php/apps/news/api/v1-3/" (the
// address people type is their Nextcloud's, "https://cloud.example.org/"; one that already
// ends in "api/v1-3/" is taken as it is), with Basic authentication on every request (an app
// password works as the password).
//
// The first sync lists every item (type 3 with read ones) in pages of batchSize, each page
// starting below the lowest id of the one before (offset); later syncs ask only for items
// changed since the last one (items/updated?lastModified=…). Items come with their contents,
// which are kept until Items asks for them. Read marks and stars go out with
// items/{read,unread,star,unstar}/multiple and a list of itemIds.
//
// Failures are as greader_service.h describes; a Nextcloud in maintenance mode (503) says so.
// Ids the service hands out are numbers and go into request paths only as such. No message
// carries the password. Not thread-safe: one sync thread uses one object.
#pragma once

#include "sync/greader_service.h"
#include "sync/sync_service.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tw {

class TNextcloudService : public ISyncService {
public:
    // Without `makeClient`, clients come from NewHttpClient("nextcloud").
    TNextcloudService(std::string baseAddress, std::string user, std::string password,
                      THttpClientFactory makeClient = {});
    ~TNextcloudService() override;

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

    // The most ids one multiple-item request carries.
    static constexpr int kMaxItemsPerRequest = 500;
    // The most items one page of a list asks for (each comes with its contents).
    static constexpr int kMaxBatchSize = 500;

private:
    struct TAnswer {
        long status = 0;
        std::string body;
    };
    // One request with Basic authentication; `json` is the body of a POST or PUT. Returns
    // the answer of a 2xx status; statuses the caller handles itself are passed in `accept`.
    TAnswer Send(const std::string& method, const std::string& endpoint,
                 const std::string& json = {}, std::initializer_list<long> accept = {});
    // An id the service gave, checked to be a number before it goes into a path.
    static const std::string& PathId(const std::string& id);

    std::string api_; // ends with "api/v1-3/"
    std::string user_;
    std::string password_;
    THttpClientFactory makeClient_;
    std::function<bool()> stopRequested_;
    std::map<std::int64_t, TRemoteItem> listed_; // items a list brought, by id
    std::vector<TRemoteFolder> folders_;
    bool foldersRead_ = false;
    int requestCount_ = 0;
};

} // namespace tw
