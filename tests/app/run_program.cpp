/*
 * Runs a program as a child process and collects what it prints, either through three pipes or on
 * a pseudo-terminal. The pipe form does its work in one call: spawn, a poll loop that feeds the
 * input while draining both outputs, then waitpid. The terminal form keeps the child between
 * calls: the constructor forks it, and read_until and wait add what they read to the same seen_
 * text. Its exit status is collected in reap alone, so pid_ and exit_code_ change together.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utmp.h>
#include <cerrno>
#include <thread>

extern char** environ;

namespace vexaro::test {

ProgramRun run_program(const std::string& path, const std::vector<std::string>& args,
                       const std::string& input, std::chrono::seconds timeout) {
    // Close-on-exec keeps the child from inheriting the pipe ends as they are; dup2 gives it plain
    // copies as 0, 1 and 2. A child holding the write end of its own input would never see that
    // input end.
    int in_pipe[2], out_pipe[2], err_pipe[2];
    ::pipe2(in_pipe, O_CLOEXEC);
    ::pipe2(out_pipe, O_CLOEXEC);
    ::pipe2(err_pipe, O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ProgramRun run;
    if (::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        run.err = "spawn failed";
        return run;
    }
    // The parent gives up its copies of the child's ends: while it held a write end of an output
    // pipe, read would never report the end. Ignoring SIGPIPE turns a write to a child that has
    // gone into an error instead of ending the test process.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ::signal(SIGPIPE, SIG_IGN);

    std::size_t written = 0;
    int in_fd = in_pipe[1];
    // With no input the pipe is closed at once, so the child reads end of file; -1 marks it closed
    // from here on.
    if (input.empty()) {
        ::close(in_fd);
        in_fd = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool out_open = true, err_open = true;
    // Ends when both outputs have reached end of file, whether or not all the input was taken.
    while (out_open || err_open) {
        std::vector<pollfd> fds;
        if (out_open) fds.push_back({out_pipe[0], POLLIN, 0});
        if (err_open) fds.push_back({err_pipe[0], POLLIN, 0});
        if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
        // Taken anew in each round, so the timeout bounds the whole run and not each wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // After an interrupted wait revents are still 0, so the loop below skips each entry and
        // the next round polls again.
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (const auto& p : fds) {
            if (!p.revents) continue;
            if (p.fd == in_fd) {
                const auto n = ::write(in_fd, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // Closing after the last byte is what gives the child its end of file. A failed
                // write, as when the child has closed its input, gives up the rest.
                if (n < 0 || written == input.size()) {
                    ::close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buf[8192];
            const auto n = ::read(p.fd, buf, sizeof buf);
            auto& target = p.fd == out_pipe[0] ? run.out : run.err;
            if (n > 0) {
                target.append(buf, static_cast<std::size_t>(n));
            } else {
                (p.fd == out_pipe[0] ? out_open : err_open) = false;
            }
        }
    }
    if (in_fd >= 0) ::close(in_fd);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 stands for death by a signal, which includes the kill at the deadline.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TerminalRun::TerminalRun(const std::string& path, const std::vector<std::string>& args) {
    // On failure pid_ stays -1, so reap reports the program as ended and wait returns -1.
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // argv is ready before the fork, so the child only sets up its terminal and executes. execv
    // returns only when it fails; _exit then leaves without running the exit handlers copied from
    // the test process.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(master_);
        // A session of its own with the terminal as its controlling one, so
        // Ctrl-C reaches it as it would at a real terminal.
        ::login_tty(slave_);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
}

bool TerminalRun::reap(bool block) {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, block ? 0 : WNOHANG) != pid_) return false;
    // Forgetting the id stops a second waitpid, and keeps the destructor from killing a process
    // that has since been given the same number.
    pid_ = -1;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

TerminalRun::~TerminalRun() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

bool TerminalRun::read_until(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Searches everything seen so far, so text that was read by an earlier call matches at once.
    while (seen_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || master_ < 0) return false;
        pollfd p{master_, POLLIN, 0};
        // Waits in slices of 200 ms because slave_ is kept open here: the program's end causes no
        // hang-up on master_, so it has to be asked for through reap.
        if (::poll(&p, 1, 200) <= 0) {
            // Gone and nothing more to read: the text will not come.
            if (reap(false)) return false;
            continue;
        }
        char buf[4096];
        const auto n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return false;
        seen_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

void TerminalRun::type(std::string_view keys) {
    while (!keys.empty()) {
        const auto n = ::write(master_, keys.data(), keys.size());
        if (n <= 0) return;
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool TerminalRun::wait_for_echo(bool on) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (((settings().c_lflag & ECHO) != 0) != on) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

termios TerminalRun::settings() const {
    termios attr{};
    ::tcgetattr(slave_, &attr);
    return attr;
}

int TerminalRun::wait() {
    reap(true);
    // Whatever it printed last.
    pollfd p{master_, POLLIN, 0};
    char buf[4096];
    // A zero wait takes only what is already in the terminal. Waiting for end of file would not
    // work while slave_ is open.
    while (::poll(&p, 1, 0) > 0) {
        const auto n = ::read(master_, buf, sizeof buf);
        if (n <= 0) break;
        seen_.append(buf, static_cast<std::size_t>(n));
    }
    return exit_code_;
}

}  // namespace vexaro::test
