/*
 * Serves canned HTTP answers from memory. Each opened channel forwards its requests to respond()
 * on the transport that made it, which records the request, copies the matching answer out of the
 * table and plays it back the way a server would: status and headers, then the body. The table and
 * the record share one mutex, so tests can change answers or read the record while the program is
 * sending.
 */
#include "support/fake_transport.h"

#include <algorithm>

#include "common/text.h"

namespace vexaro::test {

namespace {

std::string key_of(const std::string& method, const std::string& url) { return method + " " + url; }

// Without a '?', find() gives npos and substr() returns the whole address.
std::string without_query(const std::string& url) { return url.substr(0, url.find('?')); }

class FakeChannel : public HttpTransport::Channel {
  public:
    explicit FakeChannel(std::shared_ptr<FakeTransport> owner) : owner_(std::move(owner)) {}
    HttpResponse send(const HttpRequest& request) override { return owner_->respond(request); }
    HeaderList cookies() const override { return {}; }

  private:
    // Shared ownership keeps the transport alive for as long as a client holds a channel.
    std::shared_ptr<FakeTransport> owner_;
};

}  // namespace

std::string SentRequest::header(std::string_view name) const {
    const auto wanted = to_lower_ascii(name);
    for (const auto& [k, v] : headers) {
        // The first match wins when a header was sent more than once.
        if (to_lower_ascii(k) == wanted) return v;
    }
    return "";
}

bool SentRequest::has_header(std::string_view name) const {
    const auto wanted = to_lower_ascii(name);
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return to_lower_ascii(h.first) == wanted; });
}

std::string SentRequest::path_url() const { return without_query(url); }

std::unique_ptr<HttpTransport::Channel> FakeTransport::open(HttpCookies) {
    // shared_from_this() throws unless a shared_ptr already owns the transport, so it can't live
    // on the stack.
    return std::make_unique<FakeChannel>(shared_from_this());
}

void FakeTransport::answer(const std::string& method, const std::string& url, CannedAnswer answer) {
    std::lock_guard lock(mu_);
    // A second answer for the same method and address replaces the first.
    table_[key_of(method, url)] = std::move(answer);
}

void FakeTransport::answer_json(const std::string& method, const std::string& url,
                                const std::string& body, long status) {
    answer(method, url, {status, {{"content-type", "application/json"}}, body, std::nullopt});
}

void FakeTransport::fail(const std::string& method, const std::string& url,
                         const std::string& reason) {
    answer(method, url, {0, {}, "", reason});
}

void FakeTransport::forget(const std::string& method, const std::string& url) {
    std::lock_guard lock(mu_);
    table_.erase(key_of(method, url));
}

std::vector<SentRequest> FakeTransport::requests() const {
    std::lock_guard lock(mu_);
    return sent_;
}

std::vector<SentRequest> FakeTransport::requests_to(const std::string& url) const {
    std::vector<SentRequest> out;
    std::lock_guard lock(mu_);
    for (const auto& r : sent_) {
        // The recorded address has lost its query here, so a url passed in with a '?' matches
        // nothing.
        if (r.path_url() == url) out.push_back(r);
    }
    return out;
}

void FakeTransport::clear_requests() {
    std::lock_guard lock(mu_);
    sent_.clear();
}

HttpResponse FakeTransport::respond(const HttpRequest& request) {
    // The answer is copied out so the lock can be released before the callbacks run. The mutex
    // isn't recursive: a callback that calls answer() or requests() would deadlock if it were
    // still held.
    std::optional<CannedAnswer> found;
    {
        std::lock_guard lock(mu_);
        sent_.push_back({request.method, request.url, request.headers, request.body});
        auto it = table_.find(key_of(request.method, request.url));
        if (it == table_.end())
            it = table_.find(key_of(request.method, without_query(request.url)));
        if (it != table_.end()) found = it->second;
    }
    HttpResponse resp;
    resp.url = request.url;
    if (!found) {
        resp.error = "Failed to connect: no answer for " + request.method + " " + request.url;
        return resp;
    }
    if (found->failure) {
        resp.error = *found->failure;
        return resp;
    }
    resp.status = found->status;
    resp.headers = found->headers;
    // The callbacks see what they would see from a server: headers first,
    // then the body in blocks, each able to stop the transfer.
    if (request.stop_after_headers) {
        // Counts as a completed exchange although the body is dropped and on_headers is not
        // called.
        resp.completed = true;
        return resp;
    }
    // At this point resp holds the status and headers but no body yet.
    if (request.on_headers && !request.on_headers(resp)) {
        resp.error = "aborted after headers";
        return resp;
    }
    if (request.body_sink) {
        constexpr std::size_t kBlock = 65536;
        // A body of 150000 bytes arrives as blocks of 65536, 65536 and 18928. An empty body never
        // calls the sink.
        for (std::size_t at = 0; at < found->body.size(); at += kBlock) {
            if (!request.body_sink(std::string_view(found->body).substr(at, kBlock))) {
                resp.error = "aborted while reading the body";
                return resp;
            }
        }
    } else {
        // Filled only when there is no sink; otherwise the sink is the one place the body goes.
        resp.body = found->body;
    }
    resp.completed = true;
    return resp;
}

}  // namespace vexaro::test
