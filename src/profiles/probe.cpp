/*
 * Looks a profile up in the snapshot it is handed, sends one timed request to its endpoint and
 * turns the outcome into a line for the user. An unknown id, `official` and an unusable endpoint
 * are answered before any network use.
 */
#include "profiles/probe.h"

#include <chrono>
#include <string>

#include "common/http.h"
#include "common/settings.h"
#include "common/text.h"
#include "profiles/remote_config.h"

namespace vexaro {

StatusResult ping_endpoint(const EffectiveProfiles& effective, const std::string& profile_id) {
    const ProfileView* profile = effective.find(profile_id);
    if (!profile) return status_result(false, "Không tồn tại");
    if (profile_id == "official") return status_result(true, "🟢 OpenAI OAuth (Sẵn sàng)");

    const auto& endpoint = profile->endpoint.text;
    // Reading only `text` suffices: a missing, null or non-text endpoint leaves it "".
    if (endpoint.empty() || !starts_with(endpoint, "http"))
        return status_result(false, "Cấu hình thiếu URL");

    HttpRequest req;
    req.url = endpoint;
    req.headers = {{"User-Agent", "Vexaro/" + std::string(CLIENT_VERSION)}};
    req.timeout = std::chrono::milliseconds(3500);
    req.stop_after_headers = true;  // the answer's arrival is what counts, not its body
    const auto resp = http_send(req);
    if (!resp.completed || resp.status == 0) return status_result(false, "🔴 Mất kết nối");

    const auto latency = std::to_string(round_half_even(resp.headers_ms));
    const auto code = std::to_string(resp.status);
    // Any HTTP status counts as reachable: 204 shows "OK 204", 401 shows "HTTP 401", both with ok
    // true.
    if (resp.status >= 200 && resp.status < 300) {
        return status_result(true, "🟢 " + latency + "ms (OK " + code + ")");
    }
    return status_result(true, "🟢 " + latency + "ms (HTTP " + code + ")");
}

}  // namespace vexaro
