// The Tiny Tiny RSS client: its JSON API under "<installation>/api/" (the address people type
// is the installation's, "https://host/tt-rss/"; one that already ends in "api/" is taken as
// it is). Every request is a POST of a JSON object naming the operation and carrying the
// session id the login handed out; an answer "NOT_LOGGED_IN" (the session ended) logs in
// again once and repeats the request.
//
// New items are listed by id: getHeadlines of all articles with since_id (the highest id the
// account keeps, told by SetNewestKnownItem) in pages of 200, with their contents, which are
// kept until Items asks for them; ids the listing did not bring are read with getArticle.
// The list comes in rising order of ids, so a sync stopped half-way has kept a run of the
// lowest ones and the next since_id misses nothing. Read marks and stars go out with
// updateArticle, many ids at once.
//
// The API cannot rename or move a feed nor make, rename or delete a category: those edits
// fail with a TSyncError that says to make them in Tiny Tiny RSS itself. Failures are as
// greader_service.h describes; an installation that has the API switched off for the user
// says so ("API access is disabled for this user"). No message carries the password or the
// session id. Not thread-safe: one sync thread uses one object.
#pragma once

#include "sync/greader_service.h"
#include "sync/sync_service.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tw {

class TTtrssService : public ISyncService {
public:
    // Without `makeClient`, clients come from NewHttpClient("ttrss").
    TTtrssService(std::string baseAddress, std::string user, std::string password,
                  THttpClientFactory makeClient = {});
    ~TTtrssService() override;

    void SetStopCheck(std::function<bool()> stopRequested) override;
    void SetNewestKnownItem(std::int64_t id) override { newestKnown_ = id; }

    void Login() override;
    std::vector<TRemoteFolder> Folders() override;
    std::vector<TRemoteSubscription> Subscriptions() override;
    TItemIdPage ItemIds(TItemStream stream, std::int64_t newerThan, int count,
                        const std::string& continuation) override;
    std::vector<TRemoteItem> Items(std::span<const std::int64_t> ids) override;
    int MaxItemsPerRequest() const override { return kPageSize; }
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

    // The API level the installation gave at the login (0 before).
    int ApiLevel() const { return apiLevel_; }

    // The most headlines one getHeadlines answer holds (the installation's own cap).
    static constexpr int kPageSize = 200;

private:
    // The fields of one operation; every value goes as JSON text, which the API reads for
    // numbers and yes/no fields alike.
    using TFields = std::vector<std::pair<std::string, std::string>>;
    // One operation with "op" and "sid" added; the answer's text once its status is 0.
    std::string Call(const std::string& operation, const TFields& fields);
    std::string Post(const std::string& operation, const TFields& fields, bool withSession);
    [[noreturn]] void ThrowFor(const std::string& code) const;

    std::string api_; // the API's address, ending in "api/"
    std::string user_;
    std::string password_;
    THttpClientFactory makeClient_;
    std::function<bool()> stopRequested_;
    std::string session_; // empty until logged in
    int apiLevel_ = 0;
    std::int64_t newestKnown_ = 0;
    std::map<std::int64_t, TRemoteItem> listed_; // items the last listing brought, by id
    std::vector<TRemoteFolder> folders_;
    bool foldersRead_ = false;
    int requestCount_ = 0;
};

} // namespace tw
