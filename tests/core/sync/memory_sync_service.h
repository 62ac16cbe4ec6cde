// An ISyncService that keeps a service's state in memory, for the tests of accounts and the
// sync run: folders, subscriptions, items with their read marks and stars, a request count
// (every call is one request), failures on demand and a hook that runs inside a call (to make
// a change here while the sync waits for the service).
#pragma once

#include "sync/sync_service.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tw::test {

// Every overridden call except FolderIdFor, MaxItemsPerRequest and RequestCount goes through Call,
// so each counts as one request and runs the `during` hook before doing anything else.
class TMemorySyncService : public ISyncService {
public:
    std::vector<TRemoteFolder> folders;
    std::vector<TRemoteSubscription> subscriptions;
    // Ordered by id, so ItemIds walks the map in reverse to list the newest items first.
    std::map<std::int64_t, TRemoteItem> items; // by id; the id is also its arrival order
    // Only ItemIds' newer-than filter reads this; `published` plays no part in it.
    std::map<std::int64_t, std::int64_t> arrival; // id → seconds since 1970
    std::string password = "secret";
    // Login fails when this differs from `password`; a test sets it to act as a user who typed the
    // wrong password.
    std::string givenPassword = "secret";
    // Items and SetFlag throw Server for more ids than this, and MaxItemsPerRequest reports it so
    // callers split their batches.
    int maxItems = 250;
    int requests = 0;
    // SetFlag calls left before it fails; -1: never fails.
    int setFlagCallsBeforeFailure = -1;
    // The ids of each SetFlag call that succeeded, in call order.
    std::vector<std::vector<std::int64_t>> setFlagCalls;
    // Runs at the start of the named call ("SetFlag", "ItemIds:Unread", "Items", …).
    std::function<void(const std::string&)> during;

    void AddItem(std::int64_t id, const std::string& subscription, const std::string& title,
                 bool read = false, bool starred = false, std::int64_t at = 2000000000) {
        TRemoteItem item;
        item.id = id;
        item.subscriptionId = subscription;
        item.title = title;
        item.link = "https://example.org/" + std::to_string(id);
        item.content = "<p>Text of " + title + "</p>";
        item.published = 1700000000 + id;
        item.read = read;
        item.starred = starred;
        // Adding the same id again replaces the item and its arrival time.
        items[id] = item;
        arrival[id] = at;
    }

    void Login() override {
        Call("Login");
        if (givenPassword != password)
            throw TSyncError(TSyncError::Kind::Auth, "wrong user name or password");
    }
    std::vector<TRemoteFolder> Folders() override {
        Call("Folders");
        return folders;
    }
    std::vector<TRemoteSubscription> Subscriptions() override {
        Call("Subscriptions");
        return subscriptions;
    }
    TItemIdPage ItemIds(TItemStream stream, std::int64_t newerThan, int count,
                        const std::string& continuation) override {
        // The hook name includes the stream, so a test can act on one stream only.
        Call(stream == TItemStream::All      ? "ItemIds:All"
             : stream == TItemStream::Unread ? "ItemIds:Unread"
                                             : "ItemIds:Starred");
        std::vector<std::int64_t> ids;
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            const TRemoteItem& item = it->second;
            if (stream == TItemStream::Unread && item.read)
                continue;
            if (stream == TItemStream::Starred && !item.starred)
                continue;
            // A newerThan of zero or less turns the filter off; otherwise only arrivals strictly
            // after it pass. The lookup uses operator[], so an item put into `items` without an
            // arrival counts as arriving at 0.
            if (newerThan > 0 && arrival[item.id] <= newerThan)
                continue;
            ids.push_back(item.id);
        }
        // The continuation is a decimal index into the filtered list, which is rebuilt on every
        // call. Example: 45 ids with a count of 20 give ids[0..20) and "20", then ids[20..40) and
        // "40", then 5 ids and no continuation.
        const std::size_t start = continuation.empty() ? 0 : std::stoul(continuation);
        TItemIdPage page;
        const std::size_t end = std::min(ids.size(), start + static_cast<std::size_t>(count));
        // The start is clamped, so a continuation past the end gives an empty page instead of an
        // invalid range.
        page.ids.assign(ids.begin() + static_cast<std::ptrdiff_t>(std::min(start, ids.size())),
                        ids.begin() + static_cast<std::ptrdiff_t>(end));
        if (end < ids.size())
            page.continuation = std::to_string(end);
        return page;
    }
    std::vector<TRemoteItem> Items(std::span<const std::int64_t> ids) override {
        Call("Items");
        if (static_cast<int>(ids.size()) > maxItems)
            throw TSyncError(TSyncError::Kind::Server, "too many ids");
        std::vector<TRemoteItem> found;
        // Unknown ids are skipped, and the rest are returned in the order asked for.
        for (const std::int64_t id : ids)
            if (auto it = items.find(id); it != items.end())
                found.push_back(it->second);
        return found;
    }
    int MaxItemsPerRequest() const override { return maxItems; }
    void SetFlag(std::span<const std::int64_t> ids, TItemFlag flag, bool on) override {
        Call("SetFlag");
        if (static_cast<int>(ids.size()) > maxItems)
            throw TSyncError(TSyncError::Kind::Server, "too many ids");
        // With a count of 2, two calls succeed and the third throws; a failing call changes and
        // records nothing, and with the count at 0 every later call fails too.
        if (setFlagCallsBeforeFailure == 0)
            throw TSyncError(TSyncError::Kind::Network, "the server did not answer");
        if (setFlagCallsBeforeFailure > 0)
            --setFlagCallsBeforeFailure;
        setFlagCalls.emplace_back(ids.begin(), ids.end());
        for (const std::int64_t id : ids) {
            if (auto it = items.find(id); it != items.end())
                (flag == TItemFlag::Read ? it->second.read : it->second.starred) = on;
        }
    }
    std::string Subscribe(const std::string& url, const std::string& title,
                          const std::string& folderId) override {
        Call("Subscribe");
        // The id is "feed/" plus the URL, an empty title falls back to the URL, and no site
        // address is kept.
        TRemoteSubscription subscription{"feed/" + url, title.empty() ? url : title, url, "", {}};
        if (!folderId.empty())
            subscription.folderIds.push_back(folderId);
        subscriptions.push_back(subscription);
        // An unknown folder id creates that folder, titled with the part after the last '/', so
        // "user/-/label/Tech" gives "Tech".
        if (!folderId.empty() && !Folder(folderId))
            folders.push_back({folderId, folderId.substr(folderId.rfind('/') + 1)});
        return subscription.id;
    }
    void RenameSubscription(const std::string& id, const std::string& title) override {
        Call("RenameSubscription");
        // An unknown id throws Server through Subscription.
        Subscription(id).title = title;
    }
    void MoveSubscription(const std::string& id, const std::string& from,
                          const std::string& to) override {
        Call("MoveSubscription");
        auto& ids = Subscription(id).folderIds;
        // Every copy of `from` is removed; an empty `to` means the subscription only leaves the
        // folder.
        ids.erase(std::remove(ids.begin(), ids.end(), from), ids.end());
        if (!to.empty())
            ids.push_back(to);
    }
    void Unsubscribe(const std::string& id) override {
        Call("Unsubscribe");
        // The lookup comes first, so an unknown id throws Server instead of silently erasing
        // nothing.
        Subscription(id);
        std::erase_if(subscriptions, [&](const TRemoteSubscription& s) { return s.id == id; });
    }
    // No request is counted and no hook runs: the id is built from the title alone.
    std::string FolderIdFor(const std::string& title) override {
        return "user/-/label/" + title;
    }
    void RenameFolder(const std::string& id, const std::string& title) override {
        Call("RenameFolder");
        const std::string newId = FolderIdFor(title);
        for (TRemoteFolder& folder : folders)
            if (folder.id == id)
                folder = {newId, title};
        // Subscriptions that pointed at the old id are moved to the renamed folder's new id.
        for (TRemoteSubscription& subscription : subscriptions)
            std::replace(subscription.folderIds.begin(), subscription.folderIds.end(), id, newId);
    }
    void DeleteFolder(const std::string& id) override {
        Call("DeleteFolder");
        std::erase_if(folders, [&](const TRemoteFolder& f) { return f.id == id; });
        // Subscriptions only leave the deleted folder; none of them is removed.
        for (TRemoteSubscription& subscription : subscriptions)
            std::erase(subscription.folderIds, id);
    }
    int RequestCount() const override { return requests; }

    // Used by the edit calls to find a subscription; an unknown id throws Server.
    TRemoteSubscription& Subscription(const std::string& id) {
        for (TRemoteSubscription& subscription : subscriptions)
            if (subscription.id == id)
                return subscription;
        throw TSyncError(TSyncError::Kind::Server, "no subscription " + id);
    }
    // The pointer points into `folders` and is invalidated when that vector grows.
    const TRemoteFolder* Folder(const std::string& id) const {
        for (const TRemoteFolder& folder : folders)
            if (folder.id == id)
                return &folder;
        return nullptr;
    }

private:
    void Call(const std::string& name) {
        // The count goes up before the hook runs, so a call whose hook throws still counts as a
        // request.
        ++requests;
        if (during)
            during(name);
    }
};

} // namespace tw::test
