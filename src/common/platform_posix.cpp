// POSIX side of the platform layer (Linux and macOS). Only POSIX.1-2008
// calls, plus the few both systems share (flock, and _NSGetExecutablePath on
// macOS): scripts/checks/posix_strict.sh compiles this file without the GNU
// extensions so a Linux-only call cannot slip in.
#include "common/platform.h"
#include "common/platform_posix_rename.h"
#include "common/test_hooks.h"

#include <cxxabi.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

extern char** environ;

namespace vexaro::platform {

namespace {

std::vector<char*> to_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

[[noreturn]] void throw_errno(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

// Closes a pipe end once, however the scope is left.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

}  // namespace

Os os() {
    if (const auto pretended = test_hook(&TestHooks::os)) return *pretended;
#ifdef __APPLE__
    return Os::macos;
#else
    return Os::linux_other;
#endif
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::string home_directory() {
    if (auto h = env("HOME"); h && !h->empty()) return *h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return ".";
}

std::filesystem::path temp_directory() {
    std::error_code ec;
    auto p = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : p;
}

bool is_writable_directory(const std::filesystem::path& dir) {
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path executable_path() {
#ifdef __APPLE__
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buf(size, '\0');
    if (_NSGetExecutablePath(buf.data(), &size) == 0) {
        std::error_code ec;
        auto p = std::filesystem::canonical(buf.c_str(), ec);
        if (!ec) return p;
    }
    return {};
#else
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
#endif
}

namespace {

// Where execvp would find the program. Looked up before fork, so that the
// child calls nothing but async-signal-safe functions.
std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const std::string path = env("PATH").value_or("/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto colon = std::min(path.find(':', start), path.size());
        std::string dir = path.substr(start, colon - start);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = colon + 1;
    }
    return {};
}

// The highest descriptor a child has to close: the highest one open now, with
// room for those other threads open before the fork (descriptors are handed
// out lowest first, so new ones land just above).
int highest_descriptor_to_close() {
    int highest = -1;
    if (DIR* dir = ::opendir("/dev/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd != own && fd > highest) {
                highest = static_cast<int>(fd);
            }
        }
        ::closedir(dir);
        if (highest >= 0) return highest + 64;
    }
    const long limit = ::sysconf(_SC_OPEN_MAX);
    return limit > 0 && limit < 1 << 20 ? static_cast<int>(limit) : 1 << 16;
}

void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// Starts argv[0] with fork and exec. The child keeps only its three standard
// streams: output_fd, when given, becomes standard output and error;
// detach gives it a session of its own (no controlling terminal) and the
// null device as all three streams. Throws std::system_error when the
// program cannot be started.
pid_t spawn(const std::vector<std::string>& argv, int output_fd, bool detach,
            char** envp = environ) {
    if (argv.empty()) throw std::invalid_argument("empty command");
    const std::string program = find_program(argv[0]);
    if (program.empty()) throw_errno(ENOENT, argv[0]);
    auto args = to_argv(argv);
    const int close_up_to = highest_descriptor_to_close();

    // The child reports a failed exec through this pipe; a successful exec
    // closes it, and the parent reads nothing.
    int report[2];
    if (::pipe(report) != 0) throw_errno(errno, "pipe");
    Fd report_read{report[0]}, report_write{report[1]};
    set_cloexec(report[0]);
    set_cloexec(report[1]);

    const pid_t pid = ::fork();
    if (pid < 0) throw_errno(errno, "fork");
    if (pid == 0) {
        if (detach) {
            ::setsid();
            const int null_fd = ::open("/dev/null", O_RDWR);
            if (null_fd >= 0) {
                ::dup2(null_fd, STDIN_FILENO);
                ::dup2(null_fd, STDOUT_FILENO);
                ::dup2(null_fd, STDERR_FILENO);
            }
        }
        if (output_fd >= 0) {
            ::dup2(output_fd, STDOUT_FILENO);
            ::dup2(output_fd, STDERR_FILENO);
        }
        // Our sockets and files must not outlive us in the child (a
        // dashboard's listening socket would keep the port taken).
        for (int fd = 3; fd <= close_up_to; ++fd) {
            if (fd != report[1]) ::close(fd);
        }
        ::execve(program.c_str(), args.data(), envp);
        const int err = errno;
        [[maybe_unused]] auto n = ::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    report_write.reset();
    int err = 0;
    ssize_t got = 0;
    do {
        got = ::read(report_read.fd, &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof err)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw_errno(err, argv[0]);
    }
    return pid;
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv, bool capture_output) {
    Fd read_end, write_end;
    if (capture_output) {
        int fds[2];
        if (::pipe(fds) != 0) throw_errno(errno, "pipe");
        read_end.fd = fds[0];
        write_end.fd = fds[1];
        set_cloexec(fds[0]);
        set_cloexec(fds[1]);
    }
    const pid_t pid = spawn(argv, write_end.fd, false);
    write_end.reset();

    CommandResult result;
    if (capture_output) {
        char buf[4096];
        for (;;) {
            const auto n = ::read(read_end.fd, buf, sizeof buf);
            if (n > 0) {
                result.output.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::optional<CommandResult> run_command_limited(const std::vector<std::string>& argv,
                                                 std::chrono::milliseconds limit) {
    int fds[2];
    if (::pipe(fds) != 0) throw_errno(errno, "pipe");
    Fd read_end{fds[0]}, write_end{fds[1]};
    set_cloexec(fds[0]);
    set_cloexec(fds[1]);
    // A session of its own makes the child lead a process group, so a stuck
    // script goes together with whatever it started.
    const pid_t pid = spawn(argv, write_end.fd, /*detach=*/true);
    write_end.reset();

    // Until the child is reaped, leaving this scope in any way (the time
    // limit, or a throw on the way) takes its whole group down and reaps it,
    // so neither a stray process nor a zombie is left behind.
    struct Reaper {
        pid_t pid;
        bool reaped = false;
        int status = 0;
        void kill_and_reap() {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            reaped = true;
        }
        ~Reaper() {
            if (!reaped) kill_and_reap();
        }
    } reaper{pid};

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + limit;
    auto remaining_ms = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        return left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 60'000)) : 0;
    };
    auto give_up = [&]() -> std::optional<CommandResult> {
        reaper.kill_and_reap();
        return std::nullopt;
    };

    CommandResult result;
    char buf[4096];
    for (;;) {
        pollfd p{read_end.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remaining_ms());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return give_up();
        const auto n = ::read(read_end.fd, buf, sizeof buf);
        if (n > 0) {
            const auto room = limited_output_cap - result.output.size();
            result.output.append(buf, std::min(room, static_cast<std::size_t>(n)));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    // The output is closed; the child may still linger before it exits.
    for (;;) {
        const pid_t done = ::waitpid(pid, &reaper.status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            reaper.reaped = true;
            break;
        }
        if (remaining_ms() == 0) return give_up();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int status = reaper.status;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::optional<bool> is_owner_only(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

std::optional<bool> is_owned_by_current_user(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_uid == ::geteuid();
}

void start_detached(const std::vector<std::string>& argv, bool new_group) {
    const pid_t pid = spawn(argv, -1, new_group);
    // Reap it in the background so a long-lived process leaves no zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

void open_with_default_handler(const std::string& target) {
#ifdef __APPLE__
    start_detached({"open", target}, false);
#else
    start_detached({"xdg-open", target}, false);
#endif
}

void exit_now(int code) { std::_Exit(code); }

void sleep_for(std::chrono::milliseconds d) {
    if (const auto fn = test_hook(&TestHooks::sleep)) {
        fn(d);
    } else {
        std::this_thread::sleep_for(d);
    }
}

namespace {

// The file's bytes; nullopt when it does not exist. Other errors throw: an
// unreadable file must never pass for a missing one.
std::optional<std::string> read_if_exists(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw_errno(errno, "open " + path);
    }
    Fd file{fd};
    std::string out;
    char buf[65536];
    for (;;) {
        const auto n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            throw_errno(errno, "read " + path);
        }
    }
    return out;
}

// What the rename of a checked write found.
enum class Replace { done, changed, unsupported };

// Renames tmp over target only if target held `expected` when it was
// replaced: an atomic swap of the two names hands back the displaced file to
// look at, and a displaced file that was not the expected one goes back.
Replace replace_if_expected(const std::string& tmp, const std::string& target,
                            const std::optional<std::string>& expected, std::string_view bytes) {
    using detail::rename_exchange;
    using detail::rename_noreplace;
    if (!expected) {
        const int err = rename_noreplace(tmp.c_str(), target.c_str());
        if (err == 0) return Replace::done;
        if (err == EEXIST) return Replace::changed;
        if (err == EINVAL || err == ENOSYS) return Replace::unsupported;
        throw_errno(err, "rename " + target);
    }
    if (const int err = rename_exchange(tmp.c_str(), target.c_str()); err != 0) {
        if (err == EINVAL || err == ENOSYS) return Replace::unsupported;
        // Gone since the check: it changed.
        if (err == ENOENT) return Replace::changed;
        throw_errno(err, "rename " + target);
    }
    if (read_if_exists(tmp) == expected) return Replace::done;
    // Another program wrote between the check and the swap: its file goes
    // back. Should it have written yet again after the swap (from our
    // bytes, which it could see for that instant), that newer file is the
    // one kept; what it wrote the first time is then lost, the one case
    // left, which needs two of its writes within microseconds.
    if (rename_exchange(tmp.c_str(), target.c_str()) == 0 &&
        read_if_exists(tmp) != std::optional<std::string>(std::string(bytes))) {
        (void)rename_exchange(tmp.c_str(), target.c_str());
    }
    return Replace::changed;
}

}  // namespace

namespace {

// expected: nothing for a plain write; otherwise the content the file must
// still hold (nullopt: must not exist) to be replaced.
bool write_checked(const std::filesystem::path& path, std::string_view bytes, bool owner_only,
                   const std::optional<std::optional<std::string>>& expected) {
    namespace fs = std::filesystem;
    // Follow a link (a config kept in a dotfiles repository) to the real file.
    fs::path target = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(target, ec)) break;
        auto next = fs::read_symlink(target, ec);
        if (ec) break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");

    mode_t mode = S_IRUSR | S_IWUSR;
    if (!owner_only) {
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
    }

    std::string tmpl = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw_errno(errno, "mkstemp " + tmpl);
    Fd file{fd};
    auto fail = [&](const std::string& what) {
        const int err = errno;
        file.reset();
        ::unlink(tmpl.c_str());
        throw_errno(err, what);
    };
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const auto n = ::write(file.fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write " + target.string());
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fchmod(file.fd, mode) != 0) fail("chmod " + target.string());
    if (::fsync(file.fd) != 0) fail("fsync " + target.string());
    if (::close(file.fd) != 0) {
        file.fd = -1;
        fail("close " + target.string());
    }
    file.fd = -1;
    Replace replaced = Replace::unsupported;
    if (expected) {
        try {
            const auto hook = test_hook(&TestHooks::before_replace);
            if (hook) hook(target, false);
            // Content, not time stamps: a rewrite within the clock's
            // resolution keeps the time, and a touch changes nothing.
            if (read_if_exists(target.string()) != *expected) {
                replaced = Replace::changed;
            } else {
                if (hook) hook(target, true);
                replaced = replace_if_expected(tmpl, target.string(), *expected, bytes);
            }
        } catch (...) {
            ::unlink(tmpl.c_str());
            throw;
        }
        if (replaced == Replace::changed) {
            ::unlink(tmpl.c_str());
            return false;
        }
    }
    if (replaced == Replace::done) {
        ::unlink(tmpl.c_str());  // the displaced file, after a swap
    } else if (::rename(tmpl.c_str(), target.c_str()) != 0) {
        fail("rename " + target.string());
    }
    // Make the rename itself durable.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    remove_stale_temporaries(target);
    return true;
}

}  // namespace

void write_file_atomic(const std::filesystem::path& path, std::string_view bytes, bool owner_only) {
    (void)write_checked(path, bytes, owner_only, std::nullopt);
}

bool write_file_atomic_if(const std::filesystem::path& path, std::string_view bytes,
                          bool owner_only, const std::optional<std::string>& expected) {
    return write_checked(path, bytes, owner_only,
                         std::optional<std::optional<std::string>>(expected));
}

FileLock::FileLock(const std::filesystem::path& lock_path) : handle_(-1) {
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) throw_errno(errno, "open " + lock_path.string());
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int err = errno;
            ::close(fd);
            throw_errno(err, "flock " + lock_path.string());
        }
    }
    handle_ = fd;
}

FileLock::~FileLock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing releases the lock
}

MappedFile::MappedFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_errno(errno, "open " + path.string());
    Fd file{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw_errno(errno, "stat " + path.string());
    size_ = static_cast<std::size_t>(st.st_size);
    if (size_ == 0) return;  // nothing to map; an empty view
    // Shared, so dropped pages come back from the file itself, never as zeros.
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) throw_errno(errno, "mmap " + path.string());
    ::posix_madvise(p, size_, POSIX_MADV_SEQUENTIAL);
    data_ = static_cast<const char*>(p);
    handle_ = std::exchange(file.fd, -1);  // kept for drop_resident_pages
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void MappedFile::drop_resident_pages() const noexcept {
    // POSIX has no call that empties a range of the resident set (and glibc's
    // POSIX_MADV_DONTNEED does nothing), so the same file is mapped afresh
    // over the same addresses: one mmap call, so a reader on another thread
    // sees the old pages or the new ones, never a hole, and the new mapping
    // starts with nothing resident.
    if (!data_) return;
    ::mmap(const_cast<char*>(data_), size_, PROT_READ, MAP_SHARED | MAP_FIXED,
           static_cast<int>(handle_), 0);
}

std::string_view line_end() { return os() == Os::windows ? "\r\n" : "\n"; }

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

namespace {
// The terminal's settings while a hidden answer is being read, so that an
// interrupt ending the process puts echo back on the user's terminal.
termios g_saved_terminal{};
volatile std::sig_atomic_t g_terminal_saved = 0;
}  // namespace

std::optional<std::string> read_line(bool echo) {
    termios old_attr{};
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    const bool hide = !echo && terminal && ::tcgetattr(STDIN_FILENO, &old_attr) == 0;
    if (hide) {
        g_saved_terminal = old_attr;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_terminal_saved = 1;
        termios quiet = old_attr;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (hide) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_attr);
        g_terminal_saved = 0;
    }
    if (!got) {
        // Ctrl-D on a terminal ends one answer, not the terminal: the next
        // question reads afresh. Both the stream and the C stdin beneath it
        // keep an end-of-file mark.
        if (terminal && !std::cin.bad()) {
            std::cin.clear();
            std::clearerr(stdin);
        }
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string readable_type_name(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? demangled.get() : type.name();
}

void prepare_console() {}

namespace {
// Written by the handler, so it lives in static storage with a fixed size.
char g_interrupt_message[256];
std::size_t g_interrupt_message_len = 0;

void on_interrupt(int) {
    if (g_terminal_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    if (g_interrupt_message_len > 0) {
        [[maybe_unused]] auto n =
            ::write(STDOUT_FILENO, g_interrupt_message, g_interrupt_message_len);
    }
    ::_exit(0);
}
}  // namespace

void set_interrupt_exit(const std::optional<std::string>& message) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (!message) {
        action.sa_handler = SIG_DFL;
        ::sigaction(SIGINT, &action, nullptr);
        return;
    }
    action.sa_handler = SIG_IGN;  // no handler runs while the message changes
    ::sigaction(SIGINT, &action, nullptr);
    g_interrupt_message_len = std::min(message->size(), sizeof g_interrupt_message);
    std::memcpy(g_interrupt_message, message->data(), g_interrupt_message_len);
    action.sa_handler = &on_interrupt;
    ::sigaction(SIGINT, &action, nullptr);
}

void start_detached(const std::vector<std::string>& argv, bool new_group,
                    const std::vector<std::pair<std::string, std::string>>& extra_env) {
    if (argv.empty()) throw std::invalid_argument("empty command");
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const bool replaced = std::any_of(extra_env.begin(), extra_env.end(), [&](const auto& kv) {
            return entry.size() > kv.first.size() && entry.substr(0, kv.first.size()) == kv.first &&
                   entry[kv.first.size()] == '=';
        });
        if (!replaced) entries.emplace_back(entry);
    }
    for (const auto& [name, value] : extra_env) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = spawn(argv, -1, new_group, envp.data());
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace vexaro::platform
