// What the reader needs from a sync service, whatever language the service speaks. One
// implementation per kind of service (greader_service.h speaks the Google Reader API,
// ttrss_service.h Tiny Tiny RSS's, nextcloud_service.h Nextcloud News'); account_sync.h runs a
// sync over it.
//
// Every call is one or a few HTTP requests and throws TSyncError when it fails. Calls run on
// the sync's own thread, never on the interface thread.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tw {

// Why a call to a service failed. The message is for people and names what went wrong
// ("wrong user name or password", "the server did not answer: …", "the address does not
// serve the Google Reader API (got an HTML page)").
class TSyncError : public Error {
public:
    enum class Kind {
        Auth,      // the service refused the user name or password
        Network,   // no answer (refused, unreachable, timed out)
        NotTheApi, // an answer that is not the API: an HTML page, a 404, text it cannot read
        Server,    // the API answered with an error status
        Stopped,   // the user stopped the sync
    };
    TSyncError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}
    Kind GetKind() const { return kind_; }

private:
    Kind kind_;
};

// A folder of the service (Google Reader: a label, "user/-/label/Tech").
struct TRemoteFolder {
    std::string id;
    std::string title;
};

// A subscription of the service.
struct TRemoteSubscription {
    std::string id;      // Google Reader: "feed/" + the feed's address
    std::string title;
    std::string url;     // the feed's address
    std::string htmlUrl; // the site's address; may be empty
    std::vector<std::string> folderIds; // may be empty (top level of the account)
};

// One item as the service gives it. `id` is the service's item id as a number: Google Reader
// sends it both as a decimal number and as "tag:google.com,2005:reader/item/<16 hex digits>"
// (the same 64 bits), and both read to the same value.
struct TRemoteItem {
    std::int64_t id = 0;
    std::string subscriptionId;
    std::string title;
    std::string link;
    std::string author;
    std::string content; // HTML: the full text, else the summary
    std::string summary; // HTML: the short text when the service gives one; may equal content
    std::string enclosure; // the first enclosure's address; empty when none
    std::vector<std::string> categories;
    std::int64_t published = 0; // seconds since 1970, UTC
    bool read = false;
    bool starred = false;
};

// Which items a list of ids is asked for.
enum class TItemStream {
    All,     // every item of every subscription
    Unread,  // the unread ones
    Starred, // the starred ones
};

// One page of item ids; `continuation` is empty on the last page.
struct TItemIdPage {
    std::vector<std::int64_t> ids;
    std::string continuation;
};

enum class TItemFlag { Read, Starred };

class ISyncService {
public:
    virtual ~ISyncService() = default;

    // Consulted before each request and at least once a second while one runs; returning
    // true abandons the transfer and the call throws TSyncError of kind Stopped.
    virtual void SetStopCheck(std::function<bool()> stopRequested) { (void)stopRequested; }

    // The highest item id the account keeps from this service, told before the list of new
    // items is asked for. A service that lists new items by id rather than by time (Tiny Tiny
    // RSS) lists only those above it; the others need not look at it.
    virtual void SetNewestKnownItem(std::int64_t id) { (void)id; }

    // Checks the user name and password and keeps what the service hands out for the next
    // calls. Every other call logs in first when that has not happened yet.
    virtual void Login() = 0;

    virtual std::vector<TRemoteFolder> Folders() = 0;
    virtual std::vector<TRemoteSubscription> Subscriptions() = 0;

    // Ids of `stream`, newest first; with `newerThan` above 0 only items the service got
    // after that time (seconds since 1970). At most `count` ids a page.
    virtual TItemIdPage ItemIds(TItemStream stream, std::int64_t newerThan, int count,
                                const std::string& continuation) = 0;
    // The items with these ids, at most MaxItemsPerRequest() of them.
    virtual std::vector<TRemoteItem> Items(std::span<const std::int64_t> ids) = 0;
    virtual int MaxItemsPerRequest() const = 0;

    // Sets or clears a flag on the items, at most MaxItemsPerRequest() of them.
    virtual void SetFlag(std::span<const std::int64_t> ids, TItemFlag flag, bool on) = 0;

    // Subscription edits. Subscribe returns the new subscription's id; `folderId` empty for
    // the account's top level.
    virtual std::string Subscribe(const std::string& url, const std::string& title,
                                  const std::string& folderId) = 0;
    virtual void RenameSubscription(const std::string& id, const std::string& title) = 0;
    virtual void MoveSubscription(const std::string& id, const std::string& fromFolderId,
                                  const std::string& toFolderId) = 0;
    virtual void Unsubscribe(const std::string& id) = 0;
    // Folders: the id of the folder named `title` (services that name folders by title make
    // one when a subscription is put in it; others make it here, which may take a request),
    // renaming one, deleting one (its subscriptions go to the top level).
    virtual std::string FolderIdFor(const std::string& title) = 0;
    virtual void RenameFolder(const std::string& id, const std::string& title) = 0;
    virtual void DeleteFolder(const std::string& id) = 0;

    // How many HTTP requests this object has made so far.
    virtual int RequestCount() const = 0;
};

} // namespace tw
