// The secret store's session fallback (the keyring itself is never touched by tests).
#include "platform/secret_store.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

class SecretStoreTest : public ::testing::Test {
protected:
    // Turning on memory-only mode before every test keeps all stores and lookups in the session
    // map, so each StoreSecret below reports SessionOnly.
    void SetUp() override { SetSecretStoreMemoryOnly(true); }
};

// A secret is keyed by name and scope together. One name under two scopes holds two values,
// storing again replaces the value, and clearing one scope leaves the other in place.
TEST_F(SecretStoreTest, MemoryStoreKeepsSecretsPerNameAndScope) {
    EXPECT_FALSE(SecretStoreUsesKeyring());
    EXPECT_EQ(StoreSecret("ProxyPass", "/home/a/", "one"), SecretStorage::SessionOnly);
    EXPECT_EQ(StoreSecret("ProxyPass", "/home/b/", "two"), SecretStorage::SessionOnly);
    EXPECT_EQ(LookupSecret("ProxyPass", "/home/a/"), "one");
    EXPECT_EQ(LookupSecret("ProxyPass", "/home/b/"), "two");
    EXPECT_EQ(LookupSecret("Other", "/home/a/"), std::nullopt);

    EXPECT_EQ(StoreSecret("ProxyPass", "/home/a/", "replaced"), SecretStorage::SessionOnly);
    EXPECT_EQ(LookupSecret("ProxyPass", "/home/a/"), "replaced");

    ClearSecret("ProxyPass", "/home/a/");
    EXPECT_EQ(LookupSecret("ProxyPass", "/home/a/"), std::nullopt);
    EXPECT_EQ(LookupSecret("ProxyPass", "/home/b/"), "two");
}

// An empty secret comes back as an empty string, not nullopt, so empty and absent stay distinct.
TEST_F(SecretStoreTest, EmptySecretIsKeptAsEmpty) {
    StoreSecret("Empty", "/s/", "");
    EXPECT_EQ(LookupSecret("Empty", "/s/"), "");
}

} // namespace
} // namespace tw
