#include "support/process_env.h"

#include <windows.h>

#include <cstdlib>
#include <string_view>

#include "platform/system.h"

namespace vexaro::test {

namespace {

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

}  // namespace

void set_process_env(const std::string& name, const std::optional<std::string>& value) {
    const std::wstring w_name = wide(name);
    // The C runtime keeps a copy of its own, which getenv and Qt read; an
    // empty value there means "removed", so the system's copy is set after it
    // to hold an empty value exactly.
    ::_wputenv((w_name + L"=" + (value ? wide(*value) : std::wstring())).c_str());
    ::SetEnvironmentVariableW(w_name.c_str(), value ? wide(*value).c_str() : nullptr);
}

std::optional<std::string> process_env(const std::string& name) {
    return platform::env(name.c_str());
}

std::vector<std::string> process_env_names() {
    std::vector<std::string> names;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (!block) return names;
    for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) {
        const std::wstring_view entry(e);
        // Entries such as "=C:=C:\dir" keep the drives' folders; not variables.
        if (entry.starts_with(L'=')) continue;
        names.push_back(narrow(entry.substr(0, entry.find(L'='))));
    }
    ::FreeEnvironmentStringsW(block);
    return names;
}

char path_list_separator() { return ';'; }

}  // namespace vexaro::test
