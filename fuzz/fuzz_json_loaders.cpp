// The loaders of the program's own JSON files on any file content: the
// session store, the catalogue cache (through the effective profiles, with
// the tool server unreachable) and the official account store. The first
// byte picks the file; the rest is its content. Each must give its record
// or its fallback, never crash.
#include <cstdint>
#include <string_view>

#include "account/session.h"
#include "fuzz_support.h"
#include "official/official_auth.h"
#include "platform/platform.h"
#include "profiles/remote_config.h"

using namespace vexaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto dir = fuzz::codex_dir();
    const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::error_code ec;
    for (const char* name : {"zentavo_session.json", "server_config_cache.json",
                             "official_accounts.json", "auth.json"}) {
        std::filesystem::remove(dir / name, ec);
    }
    switch (data[0] % 4) {
        case 0: {
            platform::write_file_atomic(dir / "zentavo_session.json", content, true);
            const auto record = ZentavoSession::load();
            fuzz::check(record.is_object(), "session record is not an object");
            (void)ZentavoSession::get_effective_key();
            const auto effective = RemoteConfigManager::fetch_effective_profiles();
            fuzz::check(effective.find("official") != nullptr, "built-in catalogue lost official");
            break;
        }
        case 1: {
            platform::write_file_atomic(dir / "server_config_cache.json", content, true);
            const auto doc = RemoteConfigManager::fetch_server_config(ZentavoSession::load());
            fuzz::check(doc.is_object() && doc.contains("servers"), "catalogue without servers");
            const auto effective = RemoteConfigManager::fetch_effective_profiles();
            for (const auto& p : effective.profiles) {
                fuzz::check(!p.providers_block.empty(), "profile without block");
            }
            // A cache that cannot be used is left as it was.
            fuzz::check(read_file(dir / "server_config_cache.json") == std::string(content),
                        "cache file changed by a read");
            break;
        }
        case 2: {
            platform::write_file_atomic(dir / "official_accounts.json", content, true);
            const auto store = OfficialAuthManager::_read_store_file();
            fuzz::check(
                store.is_object() && store.contains("accounts") && store["accounts"].is_array(),
                "store without an accounts list");
            (void)OfficialAuthManager::get_active_account();
            break;
        }
        case 3: {
            // auth.json beside an empty store: the sign-in is recorded or not.
            platform::write_file_atomic(dir / "auth.json", content, true);
            (void)OfficialAuthManager::sync_with_current_auth_file();
            (void)OfficialAuthManager::get_active_account();
            break;
        }
    }
    return 0;
}
