/*
 * Checks how the server catalogue is fetched, cached and replaced when the server gives nothing
 * usable. A fetch prefers an acceptable answer, then the cache file, then the built-in document,
 * and tests tell these apart mostly by the notice or version they get back. Most cases set the
 * answer in a fake transport, save a session, call fetch_server_config and look at the result, the
 * cache or the requests sent. Cases about timeouts, certificates, proxies and redirects run
 * against real local sockets instead.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account/session.h"
#include "common/settings.h"
#include "platform/system.h"
#include "profiles/remote_config.h"
#include "support/fake_transport.h"
#include "support/service_fixture.h"

namespace vexaro {
namespace {

using test::FakeToolServer;
using test::ToolServerTest;

constexpr const char* kToolBase = "https://tools.example";
// Has to stay kToolBase plus the path that the fetch appends. The query is left out: requests
// really go to this URL with ?platform=windows added, and the fake transport still finds them by
// this shorter form.
constexpr const char* kCatalogueUrl = "https://tools.example/api/sync/config";

// Only the notice differs from the sample the server sends, so the notice alone shows whether a
// document came from the cache.
void write_cached_catalogue(const test::Sandbox& sandbox, const std::string& notice) {
    auto doc = FakeToolServer::sample_catalogue();
    doc["notice"] = notice;
    sandbox.write("server_config_cache.json", dump_pretty(doc));
}

// The tool server's answers come from a table: the rules about what is
// accepted, cached and sent need no TLS server.
class CatalogueTest : public test::SandboxTest {
  protected:
    // Tests that say nothing about the server get a 200 answer with the sample catalogue. The base
    // URL must be set before the first fetch, or the request would not match the address in the
    // answer table.
    CatalogueTest() : net(sandbox.fake_transport()) {
        sandbox.set_env("VEXARO_TOOL_SERVER_BASE", kToolBase);
        serve(200, FakeToolServer::sample_catalogue().dump());
    }
    // Tests call this again after the constructor has, and count on the later answer replacing the
    // earlier one.
    void serve(long status, const std::string& body) {
        net.answer_json("GET", kCatalogueUrl, body, status);
    }
    // A failure to connect, with neither status nor body, unlike the refused answers given through
    // serve().
    void make_tool_server_unreachable() { net.fail("GET", kCatalogueUrl, "Failed to connect"); }
    std::vector<test::SentRequest> fetches() const { return net.requests_to(kCatalogueUrl); }
    void write_cache(const std::string& notice) { write_cached_catalogue(sandbox, notice); }
    // Starts from the default record each time and replaces top-level keys only, so keys from an
    // earlier case do not linger. The record is saved, and the test reads it back through
    // ZentavoSession::load().
    void sign_in(Json changes) {
        auto record = ZentavoSession::default_record();
        for (auto& [k, v] : changes.items()) record[k] = v;
        ZentavoSession::save(record);
    }

    test::FakeTransport& net;
};

// Over real HTTPS: what only a TLS server and a real client can show.
class CatalogueHttpsTest : public ToolServerTest {};

TEST_F(CatalogueTest, UnreachableServerWithoutCacheGivesBuiltInDocument) {
    make_tool_server_unreachable();
    const auto doc = RemoteConfigManager::fetch_server_config(ZentavoSession::load());
    EXPECT_EQ(doc["version"], "2.2.0");
    EXPECT_EQ(doc["notice"], "Chế độ Offline dự phòng");
    ASSERT_EQ(doc["servers"].size(), 1u);
    EXPECT_EQ(doc["servers"]["official"]["name"], "ChatGPT Gốc (OAuth)");
    EXPECT_EQ(doc["servers"]["official"]["model"], "gpt-5.6-terra");
    // The built-in document is not written to disk, so a later fetch cannot take it for something
    // the server sent.
    EXPECT_FALSE(sandbox.read("server_config_cache.json"));
}

TEST_F(CatalogueTest, AcceptedDocumentIsReturnedAndCachedWhole) {
    const auto doc = RemoteConfigManager::fetch_server_config(ZentavoSession::load());
    EXPECT_EQ(doc, FakeToolServer::sample_catalogue());
    // The server sends the compact dump() form, while the cache holds the indented form, so the
    // file is compared with dump_pretty and not with the bytes served.
    EXPECT_EQ(sandbox.read("server_config_cache.json").value(), dump_pretty(doc));
    EXPECT_EQ(test::mode_of(locations().REMOTE_CONFIG_CACHE), 0600u);

    const auto reqs = fetches();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].url, std::string(kCatalogueUrl) + "?platform=windows");
    EXPECT_EQ(reqs[0].header("User-Agent"), "Vexaro/2.2");
    EXPECT_FALSE(reqs[0].has_header("Authorization")) << "signed out with no keys";
    EXPECT_FALSE(reqs[0].has_header("X-User-Name"));

    // The same document again, over a cache whose mode was loosened by hand.
    std::filesystem::permissions(locations().REMOTE_CONFIG_CACHE,
                                 std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    RemoteConfigManager::fetch_server_config(ZentavoSession::load());
    // The content is the same as before, so this holds only if the mode is set again even for an
    // unchanged document.
    EXPECT_EQ(test::mode_of(locations().REMOTE_CONFIG_CACHE), 0600u);
    EXPECT_EQ(sandbox.read("server_config_cache.json").value(), dump_pretty(doc));
}

// Each case drops the key that won the one before: with all three the header is "Bearer tok",
// without auth_token it is "Bearer act", then the manual key is used. With no key at all, a
// signed-in user is named in X-User-Name. The manual key " man" gives "Bearer  man" with two
// spaces, which shows that keys are sent untrimmed.
TEST_F(CatalogueTest, CredentialHeaderFollowsTokenThenActiveThenManualKey) {
    struct Case {
        Json session;
        const char* header;
        const char* value;
    } cases[] = {
        {{{"auth_token", "tok"}, {"active_token_key", "act"}, {"manual_token_key", "man"}},
         "Authorization",
         "Bearer tok"},
        {{{"active_token_key", "act"}, {"manual_token_key", "man"}}, "Authorization", "Bearer act"},
        {{{"manual_token_key", " man"}}, "Authorization", "Bearer  man"},
        {{{"logged_in", true}, {"username", "an"}}, "X-User-Name", "an"},
    };
    for (const auto& c : cases) {
        sign_in(c.session);
        // Without this the requests of earlier cases would add up and the count of one would fail
        // from the second case on.
        net.clear_requests();
        RemoteConfigManager::fetch_server_config(ZentavoSession::load());
        const auto reqs = fetches();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].header(c.header), c.value) << c.session.dump();
    }
}

TEST_F(CatalogueTest, KeyHoldingLineBreaksIsNeverSent) {
    // A line break in a header value would end that header and start another. The NUL case gives
    // its length, 3 + 1 + 15 = 19, because a string built from the bare literal would stop at the
    // NUL and hold just "tok".
    const Json sessions[] = {
        {{"manual_token_key", "man\r\nX-Injected: yes"}},
        {{"active_token_key", "act\nX-Injected: yes"}},
        {{"auth_token", std::string("tok\0X-Injected: yes", 19)}},
        {{"logged_in", true}, {"username", "an\rX-Injected: yes"}},
    };
    for (const auto& session : sessions) {
        sign_in(session);
        net.clear_requests();
        // Refused like an unreachable server, before any transport: the built-in document.
        EXPECT_EQ(RemoteConfigManager::fetch_server_config(ZentavoSession::load()),
                  default_profiles())
            << session.dump();
        // Looks at requests to any address, not only to the catalogue.
        EXPECT_TRUE(net.requests().empty()) << session.dump();
    }
    // Read once after the loop: the three key sessions account for the Authorization warning and
    // the username session for the X-User-Name one. The log may name the header but not show its
    // value.
    const auto log = sandbox.log_text();
    EXPECT_NE(log.find("[WARNING] HTTP: header Authorization holds a line break or NUL"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("header X-User-Name holds"), std::string::npos) << log;
    EXPECT_EQ(log.find("X-Injected"), std::string::npos) << "the value stays out of the log";
}

TEST_F(CatalogueTest, UnusableAnswersFallBackToCacheWithoutRewritingIt) {
    write_cache("từ cache");
    const auto cache_before = sandbox.read("server_config_cache.json").value();
    // The 401 carries a perfectly good body, so the status alone must rule it out. The 200 answers
    // fail on content: no servers, an array at the top, servers as an array, broken JSON, and a
    // byte that is not valid UTF-8 inside an otherwise acceptable document.
    const std::pair<int, std::string> answers[] = {
        {401, FakeToolServer::sample_catalogue().dump()},
        {500, "<html>oops</html>"},
        {200, R"({"version": "1"})"},
        {200, R"([{"servers": {}}])"},
        {200, R"({"servers": ["official"]})"},
        {200, "{broken"},
        {200, std::string("{\"servers\": {}, \"notice\": \"\xff\"}")},
    };
    for (const auto& [status, body] : answers) {
        serve(status, body);
        const auto doc = RemoteConfigManager::fetch_server_config(ZentavoSession::load());
        EXPECT_EQ(doc["notice"], "từ cache") << status << " " << body;
        EXPECT_EQ(sandbox.read("server_config_cache.json").value(), cache_before);
    }
}

TEST_F(CatalogueTest, BrokenCacheFallsBackToBuiltIn) {
    make_tool_server_unreachable();
    // One cache that does not parse, one whose servers is not an object and one with an array at
    // the top. Each must lead on to the built-in document rather than to an error.
    for (const char* cache : {"{broken", R"({"servers": 3})", "[]"}) {
        sandbox.write("server_config_cache.json", cache);
        EXPECT_EQ(RemoteConfigManager::fetch_server_config(ZentavoSession::load())["version"],
                  "2.2.0");
        EXPECT_EQ(sandbox.read("server_config_cache.json").value(), cache) << "left as it is";
    }
}

// An empty servers object differs from a missing one: the first is a valid answer, the second is
// refused in the test of unusable answers.
TEST_F(CatalogueTest, EmptyServersIsAcceptedAndCached) {
    serve(200, R"({"servers": {}})");
    EXPECT_TRUE(
        RemoteConfigManager::fetch_server_config(ZentavoSession::load())["servers"].empty());
    // The empty list has to reach the effective profiles as it is, not be filled up with the
    // built-in ones.
    EXPECT_TRUE(RemoteConfigManager::fetch_effective_profiles().profiles.empty());
    EXPECT_EQ(sandbox.read("server_config_cache.json").value(), "{\n  \"servers\": {}\n}");
}

TEST_F(CatalogueHttpsTest, SilentServerFallsBackWithinTimeout) {
    write_cached_catalogue(sandbox, "từ cache");
    // The connection itself works here, so it is the wait for an answer that the client has to
    // give up before it turns to the cache.
    tool.set_catalogue_hang(true);
    EXPECT_EQ(RemoteConfigManager::fetch_server_config(ZentavoSession::load())["notice"],
              "từ cache");
}

TEST_F(CatalogueHttpsTest, UntrustedCertificateCountsAsUnreachable) {
    FakeToolServer impostor(test::untrusted_pki());
    // Started before its base URL is read, and the variable then points the client away from the
    // fixture's own server. With no cache on disk, a rejected certificate must end in the built-in
    // document.
    impostor.start();
    sandbox.set_env("VEXARO_TOOL_SERVER_BASE", impostor.base_url());
    EXPECT_EQ(RemoteConfigManager::fetch_server_config(ZentavoSession::load())["version"], "2.2.0");
    EXPECT_FALSE(sandbox.read("server_config_cache.json"));
}

// On Windows no CA file is set: the roots built into the program are
// trusted, and (together with them) the system's store. The tool server's
// authority stands in for a public root here, so whether the built-in roots
// were used shows in whether the catalogue arrives.
TEST_F(CatalogueHttpsTest, OnWindowsTheBuiltInRootsAreTrusted) {
    platform::os_seam.set(platform::Os::windows);
    // Removes the CA file setting, which could otherwise make the server trusted whatever the
    // built-in bundle holds.
    sandbox.set_env("SSL_CERT_FILE", std::nullopt);
    builtin_ca_bundle_seam.set(std::string("no roots"));
    EXPECT_EQ(RemoteConfigManager::fetch_server_config(ZentavoSession::load())["version"], "2.2.0")
        << "an authority nobody trusts: the built-in fallback";

    // Only the bundle changes between the two fetches, so the catalogue arriving now is due to the
    // built-in roots.
    builtin_ca_bundle_seam.set(test::read_bytes(test::test_pki().ca_cert));
    EXPECT_EQ(RemoteConfigManager::fetch_server_config(ZentavoSession::load()),
              FakeToolServer::sample_catalogue());
}

// A proxy stand-in on the loopback: records each request line it gets and
// turns the tunnel down, so the client ends at once.
class RecordingProxy {
  public:
    // The port is left at 0 so that the system picks a free one, and getsockname reads it back.
    // The socket is listening before the constructor returns, so a client may connect at once,
    // even if the thread has not reached accept yet.
    RecordingProxy() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            // ASSERT macros cannot be used in a constructor, so the failure is recorded and
            // construction goes on. The thread then ends at its first failed accept and can still
            // be joined.
            ADD_FAILURE() << "no loopback socket";
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                std::string head;
                char c = 0;
                // Reads up to the blank line that ends the request head, or stops when the client
                // closes early.
                while (head.find("\r\n\r\n") == std::string::npos && ::read(client, &c, 1) == 1)
                    head += c;
                {
                    // The line is stored before the answer is written, so by the time a client has
                    // seen the 403 and its fetch has returned, lines() already includes the
                    // request.
                    std::lock_guard lock(mu_);
                    lines_.push_back(head.substr(0, head.find("\r\n")));
                }
                const std::string no = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
                (void)!::write(client, no.data(), no.size());
                ::close(client);
            }
        });
    }
    // The thread normally sits in accept. On Linux, shutdown makes that call fail, which ends the
    // loop, so the join must come after it or it would wait forever.
    ~RecordingProxy() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Hands out a copy made under the lock, because the proxy thread may append at any time.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mu_);
        return lines_;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
    // Declared before the mutex and the list it uses, which is fine because it is started in the
    // constructor body, when all members exist, and joined before any is destroyed.
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

// On Windows the static proxy of Internet Options is used when no proxy
// variable is set; a variable wins, and the bypass list goes direct.
TEST_F(CatalogueHttpsTest, OnWindowsTheSystemProxyIsUsedUnlessAVariableIsSet) {
    platform::os_seam.set(platform::Os::windows);
    RecordingProxy proxy;
    platform::SystemProxy setting{proxy.address(), "", false};
    // Captures the setting by reference, so the later changes to no_proxy apply to the next fetch
    // without setting the seam again.
    platform::system_proxy_seam.set([&] { return std::optional(setting); });
    const auto host = "127.0.0.1:" + std::to_string(tool.port());
    auto fetch = [] { (void)RemoteConfigManager::fetch_server_config(ZentavoSession::load()); };
    // A running total over the whole test, so an unchanged count means that the last fetch did not
    // get through.
    auto reached = [&] { return tool.requests_to("/api/sync/config").size(); };

    fetch();
    EXPECT_EQ(proxy.lines(), std::vector<std::string>{"CONNECT " + host + " HTTP/1.1"});
    EXPECT_EQ(reached(), 0u) << "the proxy turned the tunnel down";

    setting.no_proxy = "localhost,127.0.0.1,::1";
    fetch();
    EXPECT_EQ(reached(), 1u) << "the bypass list goes direct";
    EXPECT_EQ(proxy.lines().size(), 1u);

    // The bypass list is cleared so that it cannot explain the result. Had the system's proxy been
    // used, it would hold two lines; had the fetch gone direct, the server would have seen two
    // requests.
    setting.no_proxy.clear();
    sandbox.set_env("HTTPS_PROXY", "http://127.0.0.1:1");
    fetch();
    EXPECT_EQ(reached(), 1u) << "the variable's proxy, which nothing serves";
    EXPECT_EQ(proxy.lines().size(), 1u) << "the variable wins over the system's setting";
}

TEST(WindowsProxySettingTest, InLibcurlsTerms) {
    // A plain proxy is taken as it is. In a list by scheme the https entry wins, then http in any
    // case, and ftp or socks alone give no proxy. In the bypass list <local> becomes the three
    // loopback names, "*.corp.example" loses its star, " intranet " its spaces, "10.*" is dropped
    // and a lone "*" is kept.
    const struct {
        const char* proxy;
        const char* bypass;
        const char* want_proxy;
        const char* want_no_proxy;
    } cases[] = {
        {"proxy.corp:8080", "", "proxy.corp:8080", ""},
        {"http=web:80;https=secure:443;ftp=f:21", "", "secure:443", ""},
        {"ftp=f:21;HTTP=web:80", "", "web:80", ""},
        {"socks=s:1080", "", "", ""},
        {"proxy:3128", "<local>;*.corp.example; intranet ;10.*;*", "proxy:3128",
         "localhost,127.0.0.1,::1,.corp.example,intranet,*"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        const auto got = platform::proxy_from_windows_setting(c.proxy, c.bypass, false);
        EXPECT_EQ(got.proxy, c.want_proxy) << c.proxy;
        EXPECT_EQ(got.no_proxy, c.want_no_proxy) << c.bypass;
    }
}

TEST_F(CatalogueHttpsTest, RedirectToAnotherHostIsFollowed) {
    test::FakeHttpsServer front;
    // The same tool server under another host name and port than the front server. The query is
    // written out because the redirect target is used as a complete URL.
    const auto target =
        "https://localhost:" + std::to_string(tool.port()) + "/api/sync/config?platform=windows";
    front.server().Get("/api/sync/config", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(target);
    });
    front.start();
    sandbox.set_env("VEXARO_TOOL_SERVER_BASE", front.base_url());
    // The front server only redirects, so the sample catalogue can have come from the tool server
    // alone.
    EXPECT_EQ(RemoteConfigManager::fetch_server_config(ZentavoSession::load()),
              FakeToolServer::sample_catalogue());
}

}  // namespace
}  // namespace vexaro
