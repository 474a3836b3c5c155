// Windows side of starting other programs: CreateProcessW with a command line
// the child splits back into the same items, pipes for captured output, and
// a job object that ends everything a limited run started.
#include "platform/process.h"

// windows.h first: the shell's headers below need it.
#include "platform/win_util.h"

#include <objbase.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <type_traits>

#include "platform/command_line_win.h"

namespace vexaro::platform {

using namespace win;

namespace {

struct AttributeListDeleter {
    void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
        if (list) ::DeleteProcThreadAttributeList(list);
    }
};

// Where a child's standard streams go; every handle here must be inheritable.
struct Redirect {
    HANDLE input;
    HANDLE output;  // standard output and standard error together
};

// The system folder (System32), where Windows' own tools live.
std::wstring system_directory() {
    if (const auto stubs = system_directory_seam.get()) return stubs->native();
    std::wstring dir(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const UINT n = ::GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
        if (n == 0) throw_last_error("GetSystemDirectoryW");
        if (n < dir.size()) {
            dir.resize(n);
            return dir;
        }
        dir.resize(n);
    }
    throw_error(ERROR_INSUFFICIENT_BUFFER, "GetSystemDirectoryW");
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The system folder's file for one of Windows' own tools; nullopt for any
// other name.
std::optional<std::wstring> system_tool_file(const std::wstring& wide) {
    static constexpr std::pair<const wchar_t*, const wchar_t*> kSystemTools[] = {
        {L"taskkill", L"taskkill.exe"}, {L"powershell", L"WindowsPowerShell\\v1.0\\powershell.exe"},
        {L"notepad", L"notepad.exe"},   {L"cmd", L"cmd.exe"},
        {L"wsl", L"wsl.exe"},
    };
    for (const auto& [tool, file] : kSystemTools) {
        if (same_name(wide, tool) || same_name(wide, std::wstring(tool) + L".exe"))
            return system_directory() + L"\\" + file;
    }
    return std::nullopt;
}

// The file a program name stands for. Windows' own tools come from the
// system folder by full path: a folder the user can write to early on PATH,
// or the folder Vexaro was started in, must not supply a taskkill.exe. Other
// bare names are looked up on PATH alone; CreateProcessW's own search would
// try the current folder and this program's folder first, so a codex.exe
// lying in an untrusted folder would run. Not found: ERROR_FILE_NOT_FOUND.
std::wstring program_file(const std::string& name) {
    const std::wstring wide = to_wide(name);
    if (wide.find_first_of(L"\\/:") != std::wstring::npos) return wide;
    if (auto tool = system_tool_file(wide)) return *tool;
    if (auto found = find_on_path(wide)) return *found;
    throw_error(ERROR_FILE_NOT_FOUND, name);
}

// job, when given, holds the child from its first instruction on: it starts
// suspended and runs only once it is in the job, so nothing it starts can
// slip out. A system that refuses the job still gets the child, unheld.
Handle spawn(const std::vector<std::string>& argv, DWORD flags, const Redirect* redirect,
             std::wstring* environment = nullptr, HANDLE job = nullptr) {
    if (argv.empty()) throw std::invalid_argument("empty command");
    std::wstring line = build_command_line(argv);
    const std::wstring application = program_file(argv[0]);

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = static_cast<DWORD>(sizeof info.StartupInfo);
    std::vector<std::uint64_t> list_storage;  // 8-byte aligned, as the list needs
    std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, AttributeListDeleter> list;
    HANDLE inherited[2] = {nullptr, nullptr};
    BOOL inherit = FALSE;
    if (redirect) {
        // Only these two handles go to the child: a pipe end leaked into a
        // process started at the same time by another thread would keep our
        // read from ever seeing its end.
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        list_storage.resize(size / sizeof(std::uint64_t) + 1);
        auto* raw = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
        if (!::InitializeProcThreadAttributeList(raw, 1, 0, &size)) throw_last_error(argv[0]);
        list.reset(raw);
        inherited[0] = redirect->input;
        inherited[1] = redirect->output;
        if (!::UpdateProcThreadAttribute(raw, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                         sizeof inherited, nullptr, nullptr)) {
            throw_last_error(argv[0]);
        }
        info.lpAttributeList = raw;
        info.StartupInfo.cb = static_cast<DWORD>(sizeof info);
        info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        info.StartupInfo.hStdInput = redirect->input;
        info.StartupInfo.hStdOutput = redirect->output;
        info.StartupInfo.hStdError = redirect->output;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
        inherit = TRUE;
    }

    PROCESS_INFORMATION pi{};
    if (environment) flags |= CREATE_UNICODE_ENVIRONMENT;
    if (job) flags |= CREATE_SUSPENDED;
    if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, inherit, flags,
                          environment ? environment->data() : nullptr, nullptr, &info.StartupInfo,
                          &pi)) {
        throw_last_error(argv[0]);
    }
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    if (job) {
        ::AssignProcessToJobObject(job, process.get());
        if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
            const DWORD err = ::GetLastError();
            ::TerminateProcess(process.get(), 1);
            throw_error(err, argv[0]);
        }
    }
    return process;
}

// The old SE_ERR_* codes, for when ShellExecuteExW leaves no last error.
DWORD shell_error(INT_PTR code) {
    switch (code) {
        case SE_ERR_FNF:
        case SE_ERR_PNF:
        case SE_ERR_ACCESSDENIED:
        case SE_ERR_OOM:
            return static_cast<DWORD>(code);  // the same numbers as the Win32 errors
        case SE_ERR_SHARE:
            return ERROR_SHARING_VIOLATION;
        case SE_ERR_DDETIMEOUT:
        case SE_ERR_DDEFAIL:
        case SE_ERR_DDEBUSY:
            return ERROR_DDE_FAIL;
        case SE_ERR_DLLNOTFOUND:
            return ERROR_DLL_NOT_FOUND;
        default:
            return ERROR_NO_ASSOCIATION;
    }
}

// The ends a captured child gets: output into a pipe the parent alone reads,
// input from NUL (a hidden child must not sit waiting for a keyboard).
struct CapturePipes {
    Handle read_end;   // the parent's
    Handle write_end;  // the child's output, inherited
    Handle null_input;
};

CapturePipes make_capture_pipes() {
    SECURITY_ATTRIBUTES sa{static_cast<DWORD>(sizeof sa), nullptr, TRUE};
    HANDLE read_raw = nullptr;
    HANDLE write_raw = nullptr;
    // Room for a chatty child's output between two of the parent's polls.
    if (!::CreatePipe(&read_raw, &write_raw, &sa, 64 * 1024)) throw_last_error("pipe");
    CapturePipes pipes{Handle(read_raw), Handle(write_raw), Handle()};
    ::SetHandleInformation(read_raw, HANDLE_FLAG_INHERIT, 0);
    pipes.null_input = adopt(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!pipes.null_input) throw_last_error("NUL");
    return pipes;
}

// Reads what the pipe holds now without blocking, keeping at most `cap`
// bytes in `out` and dropping the rest; false once every writer is gone.
bool drain_available(HANDLE pipe, std::string& out, std::size_t cap) {
    char buf[4096];
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    while (available > 0) {
        DWORD got = 0;
        const DWORD want = std::min<DWORD>(available, static_cast<DWORD>(sizeof buf));
        if (!::ReadFile(pipe, buf, want, &got, nullptr) || got == 0) return false;
        if (out.size() < cap) out.append(buf, std::min<std::size_t>(cap - out.size(), got));
        available -= got;
    }
    return true;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, bool capture_output) {
    if (argv.empty()) throw std::invalid_argument("empty command");
    ProcessResult result;
    // No console window flashes up for taskkill and friends.
    const DWORD flags = CREATE_NO_WINDOW;

    if (!capture_output) {
        Handle process = spawn(argv, flags, nullptr);
        ::WaitForSingleObject(process.get(), INFINITE);
        DWORD code = 0;
        result.exit_code = ::GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
        return result;
    }

    auto [read_end, write_end, null_input] = make_capture_pipes();

    const Redirect redirect{null_input.get(), write_end.get()};
    Handle process = spawn(argv, flags, &redirect);
    write_end.reset();
    null_input.reset();

    // Read until every writer is gone, or until the child has ended and its
    // output is drained: something it started (PowerShell's Start-Process)
    // may hold the pipe open for as long as it lives.
    auto read_available = [&] {
        return drain_available(read_end.get(), result.output, std::string::npos);
    };
    for (;;) {
        if (!read_available()) break;  // broken pipe: all output is in
        if (::WaitForSingleObject(process.get(), 10) == WAIT_OBJECT_0) {
            read_available();
            break;
        }
    }
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    result.exit_code = ::GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
    return result;
}

std::optional<ProcessResult> run_process_limited(const std::vector<std::string>& argv,
                                                 std::chrono::milliseconds limit) {
    if (argv.empty()) throw std::invalid_argument("empty command");
    auto [read_end, write_end, null_input] = make_capture_pipes();

    // npm installs command-line tools as "name.cmd", which only the command
    // interpreter runs; a bare name without an .exe tries that form too.
    std::vector<std::string> command = argv;
    const std::wstring wide_name = to_wide(argv[0]);
    // A system tool missing from the system folder stays missing: a
    // "wsl.cmd" on PATH must not stand in for it.
    if (wide_name.find_first_of(L"\\/:.") == std::wstring::npos && !system_tool_file(wide_name) &&
        !find_on_path(wide_name)) {
        if (const auto script = find_on_path(wide_name + L".cmd")) {
            // Without the user's AutoRun, whose output would pass for the
            // tool's, and with '!' in a path left alone.
            command = {"cmd.exe", "/d", "/v:off", "/c", to_utf8(*script)};
            command.insert(command.end(), argv.begin() + 1, argv.end());
        }
    }
    // The child goes into a job that ends everything in it once its last
    // handle closes: npm's "codex.cmd" runs under cmd.exe, and ending only
    // cmd.exe would leave node.exe running.
    Handle job = adopt(::CreateJobObjectW(nullptr, nullptr));
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                       static_cast<DWORD>(sizeof limits))) {
            job.reset();
        }
    }
    const Redirect redirect{null_input.get(), write_end.get()};
    Handle process = spawn(command, CREATE_NO_WINDOW, &redirect, nullptr, job.get());
    write_end.reset();
    null_input.reset();

    // Until the child has ended on its own, leaving this scope in any way
    // (the time limit, or a throw on the way) ends it and all it started.
    struct Ender {
        HANDLE job;
        HANDLE process;
        bool done = false;
        void end() {
            if (job) ::TerminateJobObject(job, 1);
            ::TerminateProcess(process, 1);  // in case the job was refused
            ::WaitForSingleObject(process, 5000);
            done = true;
        }
        ~Ender() {
            if (!done) end();
        }
    } ender{job.get(), process.get()};

    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    ProcessResult result;
    auto read_available = [&] {
        return drain_available(read_end.get(), result.output, limited_output_cap);
    };
    for (;;) {
        const bool open = read_available();
        if (::WaitForSingleObject(process.get(), open ? 10 : 0) == WAIT_OBJECT_0) {
            ender.done = true;
            read_available();
            break;
        }
        if (::GetTickCount64() >= deadline) {
            ender.end();
            return std::nullopt;
        }
        if (!open) ::Sleep(10);
    }
    DWORD code = 0;
    result.exit_code = ::GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
    return result;
}

std::optional<int> run_process_waiting_at_most(const std::vector<std::string>& argv,
                                               std::chrono::milliseconds limit) {
    // A hidden console of its own: its output goes nowhere anyone sees.
    Handle process = spawn(argv, CREATE_NO_WINDOW, nullptr);
    const auto ms = std::clamp<long long>(limit.count(), 0, 0x7FFFFFFE);
    if (::WaitForSingleObject(process.get(), static_cast<DWORD>(ms)) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    return ::GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
}

std::vector<ProcessEntry> process_table() {
    if (const auto table = process_table_seam.get()) return table();
    std::vector<ProcessEntry> entries;
    Handle snapshot = adopt(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) throw_last_error("CreateToolhelp32Snapshot");
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
        entries.push_back(
            {entry.th32ProcessID, entry.th32ParentProcessID, to_utf8(entry.szExeFile)});
    }
    return entries;
}

unsigned long current_process_id() { return ::GetCurrentProcessId(); }

namespace {

// A console of its own that is never shown (CREATE_NO_WINDOW), so closing
// ours does not end it; its own process group, so no Ctrl+C aimed at ours
// reaches it. Not DETACHED_PROCESS: a batch script with no console at all
// makes every console program it runs (chcp, each ping of a wait) open a
// window of its own, while a hidden console is shared by all of them.
DWORD detached_flags(bool new_group) {
    return new_group ? (CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP) : 0;
}

}  // namespace

void start_detached(const std::vector<std::string>& argv, bool new_group) {
    spawn(argv, detached_flags(new_group), nullptr);  // the handle closes here; nobody waits
}

void start_detached(const std::vector<std::string>& argv, bool new_group,
                    const std::vector<std::pair<std::string, std::string>>& extra_env) {
    const DWORD flags = detached_flags(new_group);
    std::wstring block = environment_block(extra_env);
    spawn(argv, flags, nullptr, &block);
}

void open_with_default_handler(const std::string& target) {
    const std::wstring wide = to_wide(target);
    // Shell extensions behind the default action may need COM on this thread.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = static_cast<DWORD>(sizeof info);
    // NOASYNC: the hand-over completes before this returns, even on a thread
    // that ends right after; FLAG_NO_UI: a failure is reported, not shown.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = wide.c_str();
    info.nShow = SW_SHOWNORMAL;
    const BOOL ok = ::ShellExecuteExW(&info);
    DWORD err = ::GetLastError();
    if (SUCCEEDED(com)) ::CoUninitialize();
    if (ok) return;
    if (err == ERROR_SUCCESS) err = shell_error(reinterpret_cast<INT_PTR>(info.hInstApp));
    throw_error(err, target);
}

}  // namespace vexaro::platform
