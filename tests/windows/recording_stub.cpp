// Stands in for taskkill, powershell, notepad and the browser under Wine:
// appends one line per call to the file named by VEXARO_STUB_LOG, holding the
// program's own name and each argument as the program received it, separated
// by tabs, in UTF-8 ("planted " first when a file named PLANTED lies beside
// it). Prints what a file NAME.out beside it holds, if there is one (a test's
// stand-in for a tool's answer, e.g. codex --version, byte for byte), and
// ends with the number a file NAME.exit beside it holds (0 without one).
// Never does what the real tool would.
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

}  // namespace

int main() {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring name = self;
    const std::wstring folder = name.substr(0, name.find_last_of(L"\\/") + 1);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    if (name.size() > 4) name.resize(name.size() - 4);  // ".exe"
    // A copy lying where no system tool may be taken from says so.
    const bool planted =
        ::GetFileAttributesW((folder + L"PLANTED").c_str()) != INVALID_FILE_ATTRIBUTES;

    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::string line = (planted ? "planted " : "") + utf8(name.c_str());
    for (int i = 1; argv && i < argc; ++i) {
        line += '\t';
        line += utf8(argv[i]);
    }
    line += "\n";

    wchar_t log[32768] = {};
    if (::GetEnvironmentVariableW(L"VEXARO_STUB_LOG", log, 32768) != 0) {
        // Appends whole lines: concurrent callers each add their own.
        HANDLE h = ::CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            ::CloseHandle(h);
        }
    }

    // Recorded first, so a caller that reads the answer finds the call logged.
    HANDLE answer = ::CreateFileW((folder + name + L".out").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (answer != INVALID_HANDLE_VALUE) {
        char buf[4096];
        DWORD got = 0;
        HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        while (::ReadFile(answer, buf, sizeof buf, &got, nullptr) && got > 0) {
            DWORD put = 0;
            ::WriteFile(out, buf, got, &put, nullptr);
        }
        ::CloseHandle(answer);
    }
    HANDLE status = ::CreateFileW((folder + name + L".exit").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (status == INVALID_HANDLE_VALUE) return 0;
    char digits[16] = {};
    DWORD got = 0;
    ::ReadFile(status, digits, sizeof digits - 1, &got, nullptr);
    ::CloseHandle(status);
    return std::atoi(digits);
}
