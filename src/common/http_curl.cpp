// The HTTPS client on libcurl: one shared connection cache, DNS cache and
// TLS session cache for the process, the system's proxy, and the limits of
// every request.
#include "common/http_curl.h"

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "common/log.h"
#include "common/text.h"
#include "platform/platform.h"

namespace vexaro {

namespace {

// The static proxy of Windows' Internet Options, when no proxy variable is
// set (libcurl reads those itself, and they win). A configuration script or
// auto-detection cannot be followed by libcurl: said once in the log.
std::optional<platform::SystemProxy> windows_proxy() {
    for (const char* name :
         {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
        if (const auto value = platform::env(name); value && !value->empty()) return std::nullopt;
    }
    std::optional<platform::SystemProxy> system;
    try {
        system = platform::system_proxy();
    } catch (...) {
        return std::nullopt;
    }
    if (!system) return std::nullopt;
    if (system->automatic && system->proxy.empty()) {
        static std::once_flag told;
        std::call_once(told, [] {
            log_warning(
                "Windows đang dùng proxy tự động (script cấu hình hoặc tự dò tìm), Vexaro không "
                "đọc được cách này. Nếu mạng cần proxy, hãy đặt biến môi trường HTTPS_PROXY.");
        });
    }
    if (system->proxy.empty()) return std::nullopt;
    return system;
}

using Clock = std::chrono::steady_clock;

// Bodies kept in memory are capped; only downloads stream, so a hostile
// server cannot make the program swallow gigabytes.
constexpr std::size_t kMaxBodyInMemory = 32u << 20;
constexpr long kBlockSize = 65536;

// CURL and CURLSH are both void, so each handle kind gets its own deleter.
struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ShareDeleter {
    void operator()(CURLSH* h) const { curl_share_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// Connections, TLS sessions and DNS answers shared by every request.
class SharedState {
  public:
    // Leaked on purpose: probe and update threads are detached and may be
    // mid-transfer, taking these locks, while the process runs its exit
    // handlers. Never destroyed, they stay valid until the process is gone.
    static SharedState& get() {
        static auto* instance = new SharedState;
        return *instance;
    }
    CURLSH* handle() const { return share_.get(); }

  private:
    SharedState() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        share_.reset(curl_share_init());
        curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &SharedState::lock);
        curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &SharedState::unlock);
        curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<SharedState*>(self)->mutexes_[slot(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<SharedState*>(self)->mutexes_[slot(data)].unlock();
    }
    static std::size_t slot(curl_lock_data data) {
        const auto i = static_cast<std::size_t>(data);
        return i < kSlots ? i : 0;
    }
    static constexpr std::size_t kSlots = 16;
    std::array<std::mutex, kSlots> mutexes_;
    std::unique_ptr<CURLSH, ShareDeleter> share_;
};

// State of one transfer that libcurl's callbacks write into. libcurl keeps a
// pointer to it, so it stays put for the whole transfer.
struct Transfer {
    Transfer(const HttpRequest& r, HttpResponse& out) : req(r), resp(out) {}
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    const HttpRequest& req;
    HttpResponse& resp;
    CURL* easy = nullptr;
    Clock::time_point started;
    Clock::time_point last_activity;
    HeaderList block_headers;
    bool block_has_location = false;
    bool final_headers_seen = false;
    bool stopped_after_headers = false;
    std::string abort_reason;
};

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

size_t on_header(char* data, size_t size, size_t nitems, void* userdata) {
    auto& t = *static_cast<Transfer*>(userdata);
    const size_t n = size * nitems;
    t.last_activity = Clock::now();
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {  // a new answer begins (after a redirect or 100)
        t.block_headers.clear();
        t.block_has_location = false;
        return n;
    }
    if (!line.empty()) {
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            auto name = to_lower_ascii(line.substr(0, colon));
            auto value = trim(line.substr(colon + 1));
            if (name == "location") t.block_has_location = true;
            t.block_headers.emplace_back(std::move(name), std::move(value));
        }
        return n;
    }
    // The blank line that ends a header block.
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return n;
    if (code >= 300 && code < 400 && t.block_has_location) return n;  // being followed
    t.final_headers_seen = true;
    t.resp.status = code;
    t.resp.headers = t.block_headers;
    t.resp.headers_ms = ms_since(t.started);
    if (t.req.stop_after_headers) {
        t.stopped_after_headers = true;
        return 0;  // abort: the body is not wanted
    }
    if (t.req.on_headers && !t.req.on_headers(t.resp)) {
        t.abort_reason = "aborted after headers";
        return 0;
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t nmemb, void* userdata) {
    auto& t = *static_cast<Transfer*>(userdata);
    const size_t n = size * nmemb;
    t.last_activity = Clock::now();
    if (t.req.body_sink) {
        if (!t.req.body_sink(std::string_view(data, n))) {
            if (t.abort_reason.empty()) t.abort_reason = "aborted while reading the body";
            return 0;
        }
        return n;
    }
    if (t.resp.body.size() + n > kMaxBodyInMemory) {
        t.abort_reason = "answer too large";
        return 0;
    }
    t.resp.body.append(data, n);
    return n;
}

int on_progress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(userdata);
    if (t.req.idle_timeout.count() > 0 &&
        ms_since(t.last_activity) > static_cast<double>(t.req.idle_timeout.count())) {
        t.abort_reason =
            "Read timed out after " + std::to_string(t.req.idle_timeout.count()) + " ms";
        return 1;
    }
    return 0;
}

class CurlChannel : public HttpTransport::Channel {
  public:
    explicit CurlChannel(HttpCookies cookies) : cookies_(cookies) { SharedState::get(); }
    HttpResponse send(const HttpRequest& req) override;
    HeaderList cookies() const override;

  private:
    HttpCookies cookies_;
    EasyPtr cookie_handle_;  // kept between requests: the cookie store lives in it
    mutable std::mutex mu_;
};

class CurlTransport : public HttpTransport {
  public:
    std::unique_ptr<Channel> open(HttpCookies cookies) override {
        return std::make_unique<CurlChannel>(cookies);
    }
};

HttpResponse CurlChannel::send(const HttpRequest& req) {
    auto& shared = SharedState::get();
    std::unique_lock lock(mu_);
    EasyPtr fresh;
    CURL* easy = nullptr;
    if (cookies_ == HttpCookies::own_store) {
        if (!cookie_handle_) {
            cookie_handle_.reset(curl_easy_init());
            curl_easy_setopt(cookie_handle_.get(), CURLOPT_COOKIEFILE, "");  // in memory only
        }
        easy = cookie_handle_.get();
        // Keep the cookies, forget the previous request's options.
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
        fresh.reset(curl_easy_init());
        easy = fresh.get();
    }

    HttpResponse resp;
    resp.url = req.url;
    if (!easy) {
        resp.error = "cannot create an HTTP handle";
        return resp;
    }
    Transfer t(req, resp);
    t.easy = easy;
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(easy, CURLOPT_SHARE, shared.handle());
    curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 30L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (auto ca = platform::env("SSL_CERT_FILE"); ca && !ca->empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca->c_str());
    } else if (platform::os() == platform::Os::windows) {
        // On Windows libcurl on OpenSSL has no CA file compiled in. Both the
        // roots built into the program (public roots a fresh Windows has not
        // fetched yet) and the system's store (roots a company installs).
        const auto bundle =
            builtin_ca_bundle_seam.get().value_or(std::string(platform::builtin_ca_bundle()));
        if (!bundle.empty()) {
            curl_blob blob{const_cast<char*>(bundle.data()), bundle.size(), CURL_BLOB_COPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        }
        curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    }
    std::string proxy, no_proxy;
    if (platform::os() == platform::Os::windows) {
        if (const auto system = windows_proxy()) {
            proxy = system->proxy;
            no_proxy = system->no_proxy;
            for (const char* name : {"NO_PROXY", "no_proxy"}) {
                if (const auto more = platform::env(name); more && !more->empty())
                    no_proxy += (no_proxy.empty() ? "" : ",") + *more;
            }
            curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
            curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str());
        }
    }
    if (proxy.empty()) {
        // A reused handle forgets an earlier request's proxy: the environment decides.
        curl_easy_setopt(easy, CURLOPT_PROXY, static_cast<const char*>(nullptr));
        curl_easy_setopt(easy, CURLOPT_NOPROXY, static_cast<const char*>(nullptr));
    }
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBlockSize);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);

    const auto connect_limit = req.connect_timeout.count() > 0 ? req.connect_timeout : req.timeout;
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));

    SlistPtr headers;
    bool has_expect = false;
    for (const auto& [k, v] : req.headers) {
        const auto line = k + ": " + v;
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
        if (to_lower_ascii(k) == "expect") has_expect = true;
    }
    if (!has_expect) headers.reset(curl_slist_append(headers.release(), "Expect:"));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());

    if (req.method == "POST") {
        const std::string& body = req.body ? *req.body : std::string();
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else if (req.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }

    t.started = Clock::now();
    t.last_activity = t.started;
    const CURLcode rc = curl_easy_perform(easy);
    resp.total_ms = ms_since(t.started);

    if (rc == CURLE_OK || t.stopped_after_headers) {
        resp.completed = true;
        if (!t.final_headers_seen) {
            long code = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
            resp.status = code;
        }
    } else {
        resp.completed = false;
        if (!t.abort_reason.empty()) {
            resp.error = t.abort_reason;
        } else if (errbuf[0] != '\0') {
            resp.error = errbuf;
        } else {
            resp.error = curl_easy_strerror(rc);
        }
        if (rc == CURLE_TOO_MANY_REDIRECTS) resp.error = "Exceeded 30 redirects.";
    }
    // The cookie handle is reused; it must not keep pointers to this call's data.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    return resp;
}

HeaderList CurlChannel::cookies() const {
    HeaderList out;
    std::lock_guard lock(mu_);
    if (!cookie_handle_) return out;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(cookie_handle_.get(), CURLINFO_COOKIELIST, &list) != CURLE_OK) {
        return out;
    }
    SlistPtr owned(list);
    for (auto* item = list; item; item = item->next) {
        // Netscape format: domain, tailmatch, path, secure, expires, name, value.
        std::string_view line(item->data);
        std::vector<std::string_view> fields;
        std::size_t start = 0;
        while (true) {
            const auto tab = line.find('\t', start);
            fields.push_back(
                line.substr(start, tab == std::string_view::npos ? line.npos : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        if (fields.size() >= 7) out.emplace_back(std::string(fields[5]), std::string(fields[6]));
    }
    return out;
}

}  // namespace

std::shared_ptr<HttpTransport> make_curl_transport() { return std::make_shared<CurlTransport>(); }

}  // namespace vexaro
