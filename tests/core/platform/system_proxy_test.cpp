// The system proxy read from the environment.
#include "platform/system_proxy.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace tw {
namespace {

// The four variables are cleared before and after each test, so values from the environment or
// from another test cannot change ReadSystemProxy's answer.
class SystemProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kNames)
            ::unsetenv(name);
    }
    void TearDown() override { SetUp(); }
    static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy",
                                             "HTTPS_PROXY"};
};

// Normalising trims whitespace, drops the scheme, drops user info up to the last '@' (as
// "user:p@ss@host" shows) and drops any path or query. What is left is host[:port]; an empty value
// or a bare scheme gives "".
TEST(NormaliseProxyVariable, ReducesUrlsToHostAndPort) {
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {
        {"proxy:3128", "proxy:3128"},
        {"  proxy.example.org:8080 \n", "proxy.example.org:8080"},
        {"http://proxy:3128", "proxy:3128"},
        {"http://proxy:3128/", "proxy:3128"},
        {"http://user@host:8080/", "host:8080"},
        {"https://user:p@ss@host:443/path?x=1", "host:443"},
        {"socks5://10.0.0.1:1080", "10.0.0.1:1080"},
        {"http://proxy/", "proxy"},
        {"", ""},
        {"http://", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseProxyVariable(c.value), c.expected) << c.value;
}

// A value made only of spaces counts as no proxy.
TEST_F(SystemProxyTest, NoVariableMeansTheProxyIsOff) {
    EXPECT_EQ(ReadSystemProxy(), std::nullopt);
    ::setenv("http_proxy", "   ", 1);
    EXPECT_EQ(ReadSystemProxy(), std::nullopt);
}

// Each setenv adds a variable of higher rank. The winner moves from https_proxy to HTTP_PROXY to
// http_proxy, and the result is normalised each time.
TEST_F(SystemProxyTest, LowerCaseHttpVariableComesFirst) {
    ::setenv("https_proxy", "secure:443", 1);
    EXPECT_EQ(ReadSystemProxy(), "secure:443");
    ::setenv("HTTP_PROXY", "http://upper:81/", 1);
    EXPECT_EQ(ReadSystemProxy(), "upper:81");
    ::setenv("http_proxy", "http://user@lower:80/", 1);
    EXPECT_EQ(ReadSystemProxy(), "lower:80");
}

} // namespace
} // namespace tw
