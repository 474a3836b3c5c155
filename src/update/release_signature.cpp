#include "update/release_signature.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <openssl/evp.h>

#include "common/text.h"
#include "platform/platform.h"

namespace vexaro {

namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct EncodeCtxDeleter {
    void operator()(EVP_ENCODE_CTX* c) const { EVP_ENCODE_CTX_free(c); }
};

constexpr std::size_t kSignatureSize = 64;
constexpr std::size_t kPublicKeySize = 32;

// Hands the pages of a mapping that the verifier has read back to the file
// cache every few milliseconds while it runs. OpenSSL verifies Ed25519 in one
// call over the whole message, so without this a 256 MiB release would sit
// in the resident set until the call ends.
class PageTrimmer {
  public:
    explicit PageTrimmer(const platform::MappedFile& file)
        : thread_([this, &file] {
              std::unique_lock lock(mu_);
              while (!cv_.wait_for(lock, std::chrono::milliseconds(2), [this] { return stop_; })) {
                  file.drop_resident_pages();
              }
          }) {}
    ~PageTrimmer() {
        {
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // The thread holds a pointer to this object.
    PageTrimmer(const PageTrimmer&) = delete;
    PageTrimmer& operator=(const PageTrimmer&) = delete;

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
    }
    // Some encoders leave the "=" padding off.
    if (compact.size() % 4 == 1) return std::nullopt;
    while (compact.size() % 4 != 0) compact += '=';
    if (compact.empty()) return std::nullopt;
    std::unique_ptr<EVP_ENCODE_CTX, EncodeCtxDeleter> ctx(EVP_ENCODE_CTX_new());
    if (!ctx) return std::nullopt;
    std::string out(compact.size() / 4 * 3 + 3, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int n = 0;
    int tail = 0;
    EVP_DecodeInit(ctx.get());
    if (EVP_DecodeUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(compact.data()),
                         static_cast<int>(compact.size())) < 0) {
        return std::nullopt;
    }
    if (EVP_DecodeFinal(ctx.get(), dst + n, &tail) != 1) return std::nullopt;
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

std::optional<std::string> decode_release_signature(std::string_view body) {
    // 64 raw bytes can never be base64 of 64 bytes (that takes 88 characters).
    if (body.size() == kSignatureSize) return std::string(body);
    auto decoded = decode_base64(trim_view(body));
    if (!decoded || decoded->size() != kSignatureSize) return std::nullopt;
    return decoded;
}

bool verify_file_signature(const std::filesystem::path& file, std::string_view signature,
                           std::string_view public_key) {
    if (signature.size() != kSignatureSize || public_key.size() != kPublicKeySize) return false;
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
        public_key.size()));
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    const platform::MappedFile mapped(file);
    const auto bytes = mapped.bytes();
    PageTrimmer trimmer(mapped);
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size()) == 1;
}

}  // namespace vexaro
