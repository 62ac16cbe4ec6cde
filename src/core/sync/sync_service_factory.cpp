// Which service object speaks for an account, by its kind.
#include "sync/accounts.h"

namespace tw {

std::unique_ptr<ISyncService> NewSyncService(const TAccount& account, const std::string& password,
                                             const TSyncServiceOptions& options) {
    (void)password;
    (void)options;
    // The Google Reader API client joins here.
    throw TSyncError(TSyncError::Kind::NotTheApi,
                     "this build cannot speak to services of the kind " + account.Kind);
}

} // namespace tw
