// Windows side of the WSL look-up: the registry's record of the
// distributions (HKCU\Software\Microsoft\Windows\CurrentVersion\Lxss), which
// starts nothing, and wsl.exe's list of those running.
#include "platform/wsl.h"

#include "platform/win_util.h"

#include <chrono>
#include <exception>
#include <memory>
#include <system_error>

#include "common/log.h"
#include "platform/process.h"
#include "platform/wsl_detail.h"

namespace vexaro::platform {

using namespace win;

namespace {

constexpr const wchar_t* kLxss = L"Software\\Microsoft\\Windows\\CurrentVersion\\Lxss";

// wsl.exe answers at once when its service runs, and within seconds while
// the service starts; one that takes longer is stuck.
constexpr auto kListLimit = std::chrono::seconds(15);

struct KeyCloser {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// A REG_SZ value of key\subkey; nullopt when absent or of another type.
std::optional<std::wstring> string_value(HKEY key, const wchar_t* subkey, const wchar_t* name) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD size = 0;
        if (::RegGetValueW(key, subkey, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        const LSTATUS status =
            ::RegGetValueW(key, subkey, name, RRF_RT_REG_SZ, nullptr, value.data(), &size);
        if (status == ERROR_MORE_DATA) continue;  // grown between the two calls
        if (status != ERROR_SUCCESS) return std::nullopt;
        value.resize(size / sizeof(wchar_t));
        while (!value.empty() && value.back() == L'\0') value.pop_back();
        return value;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> dword_value(HKEY key, const wchar_t* subkey, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (::RegGetValueW(key, subkey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool same_key_name(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::string error_text(LSTATUS status) {
    return std::error_code(static_cast<int>(status), windows_category()).message();
}

std::vector<WslRegistration> read_record() {
    HKEY raw = nullptr;
    const LSTATUS opened = ::RegOpenKeyExW(HKEY_CURRENT_USER, kLxss, 0, KEY_READ, &raw);
    if (opened == ERROR_FILE_NOT_FOUND) return {};  // WSL never set up for this user
    if (opened != ERROR_SUCCESS) {
        log_warning("Không đọc được danh sách bản Linux của WSL trong registry: " +
                    error_text(opened));
        return {};
    }
    const Key lxss(raw);
    const auto default_id = string_value(lxss.get(), nullptr, L"DefaultDistribution");
    std::vector<WslRegistration> out;
    for (DWORD index = 0;; ++index) {
        wchar_t id[256];  // a key's name is at most 255 characters
        DWORD length = static_cast<DWORD>(std::size(id));
        const LSTATUS status =
            ::RegEnumKeyExW(lxss.get(), index, id, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) {
            log_warning("Không đọc được danh sách bản Linux của WSL trong registry: " +
                        error_text(status));
            return {};
        }
        // A distribution being installed has no name yet.
        const auto name = string_value(lxss.get(), id, L"DistributionName");
        if (!name || name->empty()) continue;
        WslRegistration registration;
        registration.name = to_utf8(*name);
        registration.is_default = default_id && same_key_name(*default_id, {id, length});
        registration.default_uid = dword_value(lxss.get(), id, L"DefaultUid");
        out.push_back(std::move(registration));
    }
    return out;
}

}  // namespace

std::optional<std::string> wsl_distribution_of(const std::filesystem::path& path) {
    return detail::wsl_distribution_in(to_utf8(path.native()));
}

std::vector<WslRegistration> detail::registrations_of_system() {
    try {
        return read_record();
    } catch (const std::exception& e) {
        log_warning(std::string("Không đọc được danh sách bản Linux của WSL trong registry: ") +
                    e.what());
        return {};
    }
}

std::vector<std::string> detail::running_of_system() {
    try {
        const auto listed = run_process_limited({"wsl", "-l", "--running", "-q"}, kListLimit);
        if (!listed) {
            log_warning("wsl.exe không trả lời danh sách bản Linux đang chạy sau " +
                        std::to_string(kListLimit.count()) + " giây");
            return {};
        }
        // With none running it says so in a sentence and fails; WSL not yet
        // installed also fails, with its instructions.
        if (listed->exit_code != 0) return {};
        return wsl_names_in_list(listed->output);
    } catch (const std::system_error& e) {
        // No wsl.exe in the system folder: WSL is not part of this Windows.
        const int code = e.code().value();
        if (e.code().category() == windows_category() &&
            (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) {
            return {};
        }
        log_warning(std::string("Không chạy được wsl.exe: ") + e.what());
    } catch (const std::exception& e) {
        log_warning(std::string("Không chạy được wsl.exe: ") + e.what());
    }
    return {};
}

}  // namespace vexaro::platform
