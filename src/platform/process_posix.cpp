// POSIX side of starting other programs (Linux and macOS). Only POSIX.1-2008
// calls: scripts/checks/posix_strict.sh compiles this file without the GNU
// extensions so a Linux-only call cannot slip in.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/posix_util.h"
#include "platform/system.h"

extern char** environ;

namespace vexaro::platform {

using posix::Fd;
using posix::set_cloexec;
using posix::throw_errno;

namespace {

std::vector<char*> to_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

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

ProcessResult run_process(const std::vector<std::string>& argv, bool capture_output) {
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

    ProcessResult result;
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

std::optional<ProcessResult> run_process_limited(const std::vector<std::string>& argv,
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
    auto give_up = [&]() -> std::optional<ProcessResult> {
        reaper.kill_and_reap();
        return std::nullopt;
    };

    ProcessResult result;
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

std::optional<int> run_process_waiting_at_most(const std::vector<std::string>& argv,
                                               std::chrono::milliseconds limit) {
    Fd null_fd{::open("/dev/null", O_WRONLY | O_CLOEXEC)};
    const pid_t pid = spawn(argv, null_fd.fd, false);
    null_fd.reset();
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR) return -1;
        if (clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Left to finish by itself; reaped in the background so it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return std::nullopt;
}

std::vector<ProcessEntry> process_table() {
    if (const auto table = process_table_seam.get()) return table();
    return {};
}

unsigned long current_process_id() { return static_cast<unsigned long>(::getpid()); }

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
