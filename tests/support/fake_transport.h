#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/http.h"

namespace vexaro::test {

// A request as it left the program.
struct SentRequest {
    std::string method;
    std::string url;
    HeaderList headers;
    std::optional<std::string> body;
    // The value of a header, names compared without regard to case; "" when absent.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
    // The address without its query string.
    std::string path_url() const;
};

// What the fake answers to one method and address.
struct CannedAnswer {
    long status = 200;
    HeaderList headers;  // names in lower case, as the real transport gives them
    std::string body;
    // When set, the exchange fails with this reason and nothing else counts:
    // a server that cannot be reached.
    std::optional<std::string> failure;
};

// A transport that answers from a table and never touches the network.
// A request is looked up by method and whole address first, then by method
// and address without its query string; one found in neither fails as an
// unreachable server would. Every request is recorded, whatever it got.
// Cookies are not kept: clients asking for a store get an empty one.
class FakeTransport : public HttpTransport, public std::enable_shared_from_this<FakeTransport> {
  public:
    std::unique_ptr<Channel> open(HttpCookies cookies) override;

    void answer(const std::string& method, const std::string& url, CannedAnswer answer);
    // A 200 with a JSON body.
    void answer_json(const std::string& method, const std::string& url, const std::string& body,
                     long status = 200);
    void fail(const std::string& method, const std::string& url, const std::string& reason);
    void forget(const std::string& method, const std::string& url);

    std::vector<SentRequest> requests() const;
    // Requests whose address, without its query string, is url.
    std::vector<SentRequest> requests_to(const std::string& url) const;
    void clear_requests();

    HttpResponse respond(const HttpRequest& request);

  private:
    mutable std::mutex mu_;
    std::map<std::string, CannedAnswer> table_;
    std::vector<SentRequest> sent_;
};

}  // namespace vexaro::test
