// Secrets of the program (the proxy password, stored accounts) live in the user's keyring,
// reached through libsecret. When no keyring answers, a secret is kept in memory for this
// session only; the result of StoreSecret says so, and the caller tells the user. Secrets
// never go to a file of the program.
//
// A secret is found by its name and a scope (the home folder it belongs to), so two profiles
// of the same user keep separate secrets.
//
// Tests and machines that must not touch a keyring force the memory store with
// SetSecretStoreMemoryOnly(true) or TIDEWIRE_SECRET_STORE=memory in the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw {

enum class SecretStorage {
    Keyring,     // kept by the user's keyring
    SessionOnly, // no keyring: kept in memory until the program ends
};

// Keeps `secret` under (`name`, `scope`), replacing an earlier one.
SecretStorage StoreSecret(std::string_view name, std::string_view scope, std::string_view secret);
// The secret kept under (`name`, `scope`), or std::nullopt when there is none.
std::optional<std::string> LookupSecret(std::string_view name, std::string_view scope);
// Forgets the secret, from the keyring and from memory.
void ClearSecret(std::string_view name, std::string_view scope);

// Forces (or lifts) the memory-only store. Lifting it also forgets that the keyring failed.
void SetSecretStoreMemoryOnly(bool memoryOnly);
// False when the memory store is forced or the keyring has failed during this session.
bool SecretStoreUsesKeyring();

} // namespace tw
