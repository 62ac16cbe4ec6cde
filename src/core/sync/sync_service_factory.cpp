// Which service object speaks for an account, by its kind.
#include "sync/accounts.h"
#include "sync/greader_service.h"
#include "sync/nextcloud_service.h"
#include "sync/ttrss_service.h"

namespace tw {

// The password is passed in separately from the account and goes only to the service's
// constructor.
std::unique_ptr<ISyncService> NewSyncService(const TAccount& account, const std::string& password,
                                             const TSyncServiceOptions& options) {
    std::unique_ptr<ISyncService> service;
    if (account.Kind == kGReaderKind)
        service = std::make_unique<TGReaderService>(account.Url, account.User, password);
    else if (account.Kind == kTtrssKind)
        service = std::make_unique<TTtrssService>(account.Url, account.User, password);
    else if (account.Kind == kNextcloudKind)
        service = std::make_unique<TNextcloudService>(account.Url, account.User, password);
    else
        throw Error("this build cannot sync accounts of the kind " + account.Kind);
    // The stop check is set once here, before any call, so even Login's first request consults it.
    if (options.stop)
        service->SetStopCheck(options.stop);
    return service;
}

} // namespace tw
