/*
 * Keeps secrets by (name, scope) in the desktop keyring through libsecret, falling back to an
 * in-process map that lasts only for the session. One process-wide state under a single mutex
 * decides whether the keyring is asked: it is skipped when TIDEWIRE_SECRET_STORE is "memory", when
 * SetSecretStoreMemoryOnly turned it off, or after a keyring call failed. Lookups check the
 * session map before the keyring, so a value kept in memory shadows the keyring.
 */
#include "platform/secret_store.h"

#include <cstdlib>
#include <cstring>
#include <libsecret/secret.h>
#include <map>
#include <mutex>
#include <utility>

namespace tw {

namespace {

struct SecretState {
    std::mutex lock;
    bool memoryOnly = false;
    bool keyringFailed = false;
    bool environmentRead = false;
    // Secrets the keyring did not take, keyed (name, scope).
    std::map<std::pair<std::string, std::string>, std::string> session;
};

SecretState& State() {
    static SecretState state;
    return state;
}

const SecretSchema* Schema() {
    // Built once with two string attributes; each call below passes name and then scope, matching
    // these attributes.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.tidewire.Secret";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "name";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "scope";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// Called with the lock held.
bool KeyringUsable(SecretState& state) {
    // The environment is read on the first call only, so changing the variable later has no
    // effect; SetSecretStoreMemoryOnly marks it as read, so an explicit setting is not overridden.
    if (!state.environmentRead) {
        state.environmentRead = true;
        const char* mode = std::getenv("TIDEWIRE_SECRET_STORE");
        if (mode && std::strcmp(mode, "memory") == 0)
            state.memoryOnly = true;
    }
    return !state.memoryOnly && !state.keyringFailed;
}

// A keyring that fails once is not asked again during the session: each failed call can
// wait for the session bus, and the answer will not change.
void NoteFailure(SecretState& state, GError* error) {
    if (error) {
        state.keyringFailed = true;
        g_error_free(error);
    }
}

} // namespace

SecretStorage StoreSecret(std::string_view name, std::string_view scope, std::string_view secret) {
    SecretState& state = State();
    std::lock_guard guard(state.lock);
    auto key = std::make_pair(std::string(name), std::string(scope));
    if (KeyringUsable(state)) {
        const std::string label = "Tidewire " + key.first;
        const std::string password(secret);
        GError* error = nullptr;
        const gboolean stored = secret_password_store_sync(
            Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr, &error,
            "name", key.first.c_str(), "scope", key.second.c_str(), nullptr);
        if (stored && !error) {
            // Drops an older memory copy, because lookups check memory first and would otherwise
            // miss the keyring value.
            state.session.erase(key);
            return SecretStorage::Keyring;
        }
        NoteFailure(state, error);
        // Set even when the store failed without an error, so later calls go straight to memory.
        state.keyringFailed = true;
    }
    state.session[key] = std::string(secret);
    return SecretStorage::SessionOnly;
}

std::optional<std::string> LookupSecret(std::string_view name, std::string_view scope) {
    SecretState& state = State();
    std::lock_guard guard(state.lock);
    auto key = std::make_pair(std::string(name), std::string(scope));
    if (auto it = state.session.find(key); it != state.session.end())
        return it->second;
    if (!KeyringUsable(state))
        return std::nullopt;
    GError* error = nullptr;
    // A null result means no item was found or the call failed; a failure also disables the
    // keyring through NoteFailure.
    gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "name", key.first.c_str(),
                                               "scope", key.second.c_str(), nullptr);
    NoteFailure(state, error);
    if (!found)
        return std::nullopt;
    std::string result(found);
    // The returned password is freed with libsecret's own function.
    secret_password_free(found);
    return result;
}

void ClearSecret(std::string_view name, std::string_view scope) {
    SecretState& state = State();
    std::lock_guard guard(state.lock);
    auto key = std::make_pair(std::string(name), std::string(scope));
    state.session.erase(key);
    if (!KeyringUsable(state))
        return;
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "name", key.first.c_str(), "scope",
                               key.second.c_str(), nullptr);
    NoteFailure(state, error);
}

void SetSecretStoreMemoryOnly(bool memoryOnly) {
    SecretState& state = State();
    std::lock_guard guard(state.lock);
    state.environmentRead = true;
    state.memoryOnly = memoryOnly;
    // Turning memory-only off also forgets an earlier failure, so the keyring is tried again.
    if (!memoryOnly)
        state.keyringFailed = false;
}

bool SecretStoreUsesKeyring() {
    SecretState& state = State();
    std::lock_guard guard(state.lock);
    return KeyringUsable(state);
}

} // namespace tw
