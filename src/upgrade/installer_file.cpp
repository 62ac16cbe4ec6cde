// The private installer folder and the installer's digest (see installer_file.h).
#include "installer_file.h"

#include "app/vendor_values.h"
#include "feeds/http_client.h"
#include "platform/errors.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace tw {

namespace {

// Each byte becomes two lowercase hex digits, high nibble first: byte 0x3a gives "3a", so a
// 32-byte SHA-256 digest gives 64 characters.
std::string ToHex(const unsigned char* bytes, unsigned length) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0f];
    }
    return text;
}

// A deleter so that unique_ptr frees the digest context on every way out, a thrown Error included.
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

std::string InstallerFolder() {
    const std::string folder = XdgCacheHome() + "tidewire/upgrade/";
    if (!ForceDirectories(folder))
        throw Error("Cannot create the folder " + folder);
    // The trailing '/' is cut off before lstat because, with it, the last component would be
    // resolved through a symbolic link.
    struct stat info {};
    // lstat: a symbolic link planted in the folder's place is not followed.
    if (::lstat(folder.substr(0, folder.size() - 1).c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        throw Error("The folder " + folder + " does not belong to this user");
    // Ownership and type are checked before chmod. Any group or other bit narrows the folder to
    // 0700: 0755 & 0077 is 0055, not 0, so it is changed, while a folder already at 0700 is left
    // as it is.
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        throw Error("Cannot make the folder " + folder + " private: " + std::strerror(errno));
    return folder;
}

std::string InstallerPath() {
    return InstallerFolder() + std::string(kInstallerFileName);
}

// One call hashes the whole buffer; OpenSSL sets `length`, which is 32 for SHA-256.
std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw Error("SHA-256 is not available");
    return ToHex(digest, length);
}

// The file is hashed in 64 KiB chunks, so even an installer near kMaxInstallerBytes is never held
// in memory here.
std::optional<std::string> Sha256OfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw Error("SHA-256 is not available");
    char buffer[64 * 1024];
    // The last read reaches end of file and sets failbit, but gcount still holds the partial
    // chunk, so that chunk is hashed before the loop stops.
    while (in) {
        in.read(buffer, sizeof buffer);
        if (in.gcount() > 0)
            EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(in.gcount()));
    }
    // End of file with failbit is the normal end; only badbit means a read error.
    if (in.bad())
        return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return ToHex(digest, length);
}

// Integer division rounds down: 204799 bytes gives 199 KB. A missing path, a folder or any other
// file that is not regular gives 0.
int64_t InstallerSizeKB(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<int64_t>(info.st_size) / 1024;
}

// The file is written first and then made executable; when chmod fails the file has already been
// written, and the Error still reports the failure.
void SaveInstaller(const std::string& path, std::string_view bytes) {
    WriteFileAtomically(path, std::string(bytes));
    if (::chmod(path.c_str(), 0700) != 0)
        throw Error("Cannot make " + path + " executable: " + std::strerror(errno));
}

// An empty expected digest gives Missing without reading the file; an unreadable file gives
// Differs.
TDigestCheck CheckInstallerDigest(const std::string& path, const std::string& expectedSha256) {
    if (expectedSha256.empty())
        return TDigestCheck::Missing;
    const auto actual = Sha256OfFile(path);
    return actual && *actual == expectedSha256 ? TDigestCheck::Match : TDigestCheck::Differs;
}

// The stored value may be text or a number, and a number is turned into its decimal text. Any
// other kind falls back to `defaultValue`. Only SilentAbort is caught here.
std::string ReadExchangeText(std::string_view name, const std::string& defaultValue) {
    try {
        const TVendorValue value = ReadVendorValue("Exchange", name, defaultValue);
        if (const auto* text = std::get_if<std::string>(&value))
            return *text;
        if (const auto* number = std::get_if<int64_t>(&value))
            return std::to_string(*number);
    } catch (const SilentAbort&) {
        // The key store's message has been shown.
    }
    return defaultValue;
}

void WriteExchangeText(std::string_view name, const std::string& text) {
    try {
        WriteVendorValue("Exchange", name, text);
    } catch (const SilentAbort&) {
        // The key store's message has been shown; the update goes on without the value.
    }
}

TServerAnswer QueryInstallerRelease() {
    auto client = NewHttpClient("upgrade");
    if (!client)
        throw Error("The HTTP client cannot be set up");
    return QueryUpdateServer(*client, true);
}

// The size test comes first, so for a small or missing file the key store is never read; a file of
// 150 KB gives false at once.
bool CanReuseInstaller(const std::string& path, const std::string& version,
                       const std::string& sha256) {
    if (InstallerSizeKB(path) < kReuseMinKB)
        return false;
    // An installer of this version is used again only while it still matches the digest.
    return version == ReadExchangeText("dVersion", "000") &&
           CheckInstallerDigest(path, sha256) == TDigestCheck::Match;
}

std::string
DownloadInstaller(const std::string& address, const std::function<bool()>& stop,
                  const std::function<void(int64_t received, int64_t total)>& progress) {
    auto client = NewHttpClient("upgrade");
    if (!client)
        throw Error("The HTTP client cannot be set up");
    // The client stops taking body bytes beyond this cap, so a larger answer is never held in
    // memory whole.
    client->SetMaxBodyBytes(kMaxInstallerBytes);
    // The window shows the progress and the user can stop it: a large installer on a slow
    // line may take its time, above the speed floor.
    client->SetTimeLimitSeconds(0);
    client->SetStopCheck(stop);
    client->SetProgress(progress);
    return client->Get(address).body;
}

} // namespace tw
