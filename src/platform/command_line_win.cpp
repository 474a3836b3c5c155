// Windows command lines: quoting for the C runtime and for cmd.exe, the PATH
// search, and the environment block.
#include "platform/command_line_win.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <string_view>

#include "platform/win_util.h"

namespace vexaro::platform::win {

namespace {

bool equals_ignoring_case(std::wstring_view a, std::wstring_view b) {
    if (a.size() > static_cast<std::size_t>(INT_MAX) ||
        b.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The C runtime's argument rules (shared by CommandLineToArgvW): backslashes
// are literal except before a quote, so those doubled, and quotes escaped.
void append_quoted_argument(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            // They precede the closing quote.
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

// The program name is read up to the next blank or between plain quotes, with
// no escapes at all.
void append_program_name(std::wstring& line, const std::wstring& program, const std::string& what) {
    if (program.find(L'"') != std::wstring::npos) throw_error(ERROR_INVALID_NAME, what);
    if (program.empty() || program.find_first_of(L" \t") != std::wstring::npos) {
        line += L'"' + program + L'"';
    } else {
        line += program;
    }
}

bool is_command_interpreter(const std::wstring& program) {
    const auto cut = program.find_last_of(L"\\/:");
    const std::wstring_view base =
        std::wstring_view(program).substr(cut == std::wstring::npos ? 0 : cut + 1);
    return equals_ignoring_case(base, L"cmd") || equals_ignoring_case(base, L"cmd.exe");
}

bool is_run_switch(const std::wstring& arg) {
    return equals_ignoring_case(arg, L"/c") || equals_ignoring_case(arg, L"/k");
}

// A switch such as /d, /q or /v:off: a slash, letters and at most a colon,
// nothing that needs quoting.
bool is_interpreter_switch(const std::wstring& arg) {
    if (arg.size() < 2 || arg[0] != L'/' || is_run_switch(arg)) return false;
    return std::all_of(arg.begin() + 1, arg.end(), [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L':';
    });
}

}  // namespace

std::wstring build_command_line(const std::vector<std::string>& argv) {
    std::wstring line;
    const std::wstring program = to_wide(argv[0]);
    append_program_name(line, program, argv[0]);

    // cmd.exe's own switches (/d, /v:off) come before /c or /k, as they are.
    std::size_t run = 1;
    if (is_command_interpreter(program)) {
        while (run < argv.size() && is_interpreter_switch(to_wide(argv[run]))) ++run;
    }
    if (run + 1 < argv.size() && is_command_interpreter(program) &&
        is_run_switch(to_wide(argv[run]))) {
        // cmd.exe ignores the C runtime's rules: it takes the rest after /c as
        // one command and drops its outermost pair of quotes. Quoting each item
        // plainly and wrapping the lot in one more pair keeps blanks, & ( ) ^ |
        // inside a path (a user folder such as "C:\Users\A & B") intact. It has
        // no escape for a quote inside quotes, and still expands %NAME%.
        for (std::size_t i = 1; i <= run; ++i) {
            line += L' ';
            line += to_wide(argv[i]);
        }
        line += L" \"";
        for (std::size_t i = run + 1; i < argv.size(); ++i) {
            const std::wstring arg = to_wide(argv[i]);
            if (arg.find(L'"') != std::wstring::npos)
                throw_error(ERROR_INVALID_PARAMETER, argv[0] + " " + argv[i]);
            if (i > run + 1) line += L' ';
            if (arg.empty() || arg.find_first_of(L" \t&()[]{}^=;!'+,`~<>|") != std::wstring::npos) {
                line += L'"' + arg + L'"';
            } else {
                line += arg;
            }
        }
        line += L'"';
        return line;
    }

    for (std::size_t i = 1; i < argv.size(); ++i) {
        line += L' ';
        append_quoted_argument(line, to_wide(argv[i]));
    }
    return line;
}

std::optional<std::wstring> find_on_path(const std::wstring& program) {
    if (program.empty() || program.find_first_of(L"\\/:") != std::wstring::npos)
        return std::nullopt;
    const std::wstring file =
        program.find(L'.') == std::wstring::npos ? program + L".exe" : program;
    const auto path = env_wide(L"PATH");
    if (!path) return std::nullopt;
    std::size_t start = 0;
    while (start <= path->size()) {
        auto end = path->find(L';', start);
        if (end == std::wstring::npos) end = path->size();
        std::wstring dir = path->substr(start, end - start);
        start = end + 1;
        dir.erase(std::remove(dir.begin(), dir.end(), L'"'), dir.end());
        // Relative entries ("." among them) would name the current folder.
        const bool full = (dir.size() >= 3 && dir[1] == L':' && is_separator(dir[2])) ||
                          (dir.size() >= 2 && is_separator(dir[0]) && is_separator(dir[1]));
        if (!full) continue;
        if (!is_separator(dir.back())) dir += L'\\';
        const std::wstring candidate = dir + file;
        const DWORD attrs = ::GetFileAttributesW(candidate.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY))
            return candidate;
    }
    return std::nullopt;
}

std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::wstring> entries;
    if (wchar_t* strings = ::GetEnvironmentStringsW()) {
        for (const wchar_t* p = strings; *p; p += std::wcslen(p) + 1) entries.emplace_back(p);
        ::FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : extra) {
        const std::wstring wide_name = to_wide(name);
        // Names compare without case; "=C:" style entries start with '='.
        std::erase_if(entries, [&](const std::wstring& e) {
            const auto eq = e.find(L'=', 1);
            return eq != std::wstring::npos &&
                   equals_ignoring_case(std::wstring_view(e).substr(0, eq), wide_name);
        });
        entries.push_back(wide_name + L"=" + to_wide(value));
    }
    std::wstring block;
    for (const auto& e : entries) {
        block += e;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

}  // namespace vexaro::platform::win
