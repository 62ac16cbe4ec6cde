// Fuzz target: any bytes as the update server's answer: the version and digest read from
// it, and the version compared with ours both ways. A digest, when one is taken, is 64
// lower-case hex digits; no version is newer than itself.
#include "feeds/version_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tw::TServerAnswer answer = tw::ParseServerAnswer(text);
    if (!answer.sha256.empty() &&
        (answer.sha256.size() != 64 ||
         answer.sha256.find_first_not_of("0123456789abcdef") != std::string_view::npos))
        std::abort();
    if (tw::IsNewerVersion(answer.version, answer.version))
        std::abort();
    const int forth = tw::CompareVersions(answer.version, tw::kProgramVersion);
    const int back = tw::CompareVersions(tw::kProgramVersion, answer.version);
    if ((forth > 0) != (back < 0) || (forth == 0) != (back == 0))
        std::abort();
    tw::IsNewerVersion(answer.version);
    tw::CompareVersions(text, text);
    return 0;
}
