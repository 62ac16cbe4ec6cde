// One HTTP request of a sync service, as the Tiny Tiny RSS and Nextcloud News clients send
// them: the stop check before and during the transfer, a client from the service's factory,
// and the failures of the transfer itself as TSyncError (Stopped, Network). What the answer
// means is the caller's to judge. Also the two small helpers those clients share.
#pragma once

#include "feeds/http_client.h"
#include "sync/greader_service.h"

#include <functional>
#include <string>
#include <string_view>

namespace tw {

struct TSyncHttpAnswer {
    long status = 0;
    std::string body;
};

// Sends `request`; `where` names the service in messages (its base address).
TSyncHttpAnswer SendSyncRequest(const THttpClientFactory& makeClient,
                                const std::function<bool()>& stopRequested,
                                const THttpRequest& request, const std::string& where);

// True when the body starts (after a byte-order mark and blanks) with "<": a login page,
// an error page or a site, never a JSON answer.
bool LooksLikeHtmlPage(std::string_view body);

// Standard base64 with padding, for an "Authorization: Basic" header.
std::string Base64Text(std::string_view bytes);

} // namespace tw
