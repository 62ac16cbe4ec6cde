// The request helper of the JSON sync services.
#include "sync/sync_http.h"

namespace tw {

TSyncHttpAnswer SendSyncRequest(const THttpClientFactory& makeClient,
                                const std::function<bool()>& stopRequested,
                                const THttpRequest& request, const std::string& where) {
    // Checked before a client is made, so a stopped sync costs no connection and no request.
    if (stopRequested && stopRequested())
        throw TSyncError(TSyncError::Kind::Stopped, "the sync was stopped");
    std::unique_ptr<THttpClient> client = makeClient();
    // A factory that returns null is reported as a network failure naming `where`.
    if (!client)
        throw TSyncError(TSyncError::Kind::Network, "cannot start a request to " + where);
    // The client gets the same check to consult during the transfer; without one it is not set.
    if (stopRequested)
        client->SetStopCheck(stopRequested);
    try {
        THttpResponse response = client->Perform(request);
        return {response.status, std::move(response.body)};
    } catch (const THttpError& error) {
        // A transfer abandoned by the stop check becomes Stopped, and any other transfer failure
        // becomes Network. The HTTP status is never judged here.
        if (error.Stopped())
            throw TSyncError(TSyncError::Kind::Stopped, "the sync was stopped");
        throw TSyncError(TSyncError::Kind::Network,
                         std::string("the server did not answer: ") + error.what());
    }
}

bool LooksLikeHtmlPage(std::string_view body) {
    if (body.starts_with("\xef\xbb\xbf"))
        body.remove_prefix(3);
    // An empty or all-blank body has no first character and counts as not HTML.
    const size_t first = body.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && body[first] == '<';
}

std::string Base64Text(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Four digits for every started group of three bytes: 5 bytes reserve 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                               (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                               static_cast<unsigned char>(bytes[i + 2]);
        text += kDigits[(value >> 18) & 63];
        text += kDigits[(value >> 12) & 63];
        text += kDigits[(value >> 6) & 63];
        text += kDigits[value & 63];
    }
    // One or two bytes are left over. Two leftover bytes give three digits and one '=', and one
    // byte gives two digits and "==".
    if (i < bytes.size()) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        text += kDigits[(value >> 18) & 63];
        text += kDigits[(value >> 12) & 63];
        text += i + 1 < bytes.size() ? kDigits[(value >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

} // namespace tw
