// POSIX side of the single window (Linux and macOS): a Unix-domain socket in
// a user-private folder, guarded by a lock file. The lock, not the socket,
// says who holds the address: the system lets go of it when its holder ends
// however it ends, so a socket left by a crash is simply replaced.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/posix_util.h"
#include "platform/system.h"

namespace vexaro::platform {

namespace {

using posix::Fd;
using posix::set_cloexec;

constexpr char kRequest[] = "show\n";
constexpr char kAnswer[] = "ok\n";
// How long either side waits for the other's few bytes: a hung holder must
// not hang a start.
constexpr int kWaitMs = 5000;

// A folder nobody but this user may enter, made if need be.
bool private_folder(const std::string& dir, bool create) {
    if (create && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool fill_address(const std::string& address, sockaddr_un& out) {
    std::memset(&out, 0, sizeof out);
    out.sun_family = AF_UNIX;
    if (address.empty() || address.size() >= sizeof out.sun_path) return false;
    std::memcpy(out.sun_path, address.c_str(), address.size());
    return true;
}

int stream_socket() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    set_cloexec(fd);
#ifdef SO_NOSIGPIPE
    // macOS has no MSG_NOSIGNAL: a peer gone away must not end the program.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return fd;
}

bool send_all(int fd, const char* text) {
#ifdef MSG_NOSIGNAL
    const int flags = MSG_NOSIGNAL;
#else
    const int flags = 0;
#endif
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::send(fd, text, left, flags);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until a newline, the peer's end or kWaitMs without a byte.
std::string read_line(int fd) {
    std::string line;
    while (line.size() < 64) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kWaitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line.push_back(c);
        if (c == '\n') break;
    }
    return line;
}

class PosixOwner final : public InstanceOwner {
  public:
    PosixOwner(std::string address, int lock_fd, int listen_fd, int wake_read, int wake_write,
               std::function<void()> on_request)
        : address_(std::move(address)), on_request_(std::move(on_request)) {
        lock_.fd = lock_fd;
        listen_.fd = listen_fd;
        wake_read_.fd = wake_read;
        wake_write_.fd = wake_write;
        thread_ = std::thread([this] { serve(); });
    }
    ~PosixOwner() override {
        const char stop = 'x';
        while (::write(wake_write_.fd, &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
        // Still ours: the lock is held until the descriptors close below.
        ::unlink(address_.c_str());
    }
    PosixOwner(const PosixOwner&) = delete;
    PosixOwner& operator=(const PosixOwner&) = delete;

  private:
    void serve() {
        for (;;) {
            pollfd p[2] = {{listen_.fd, POLLIN, 0}, {wake_read_.fd, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (p[1].revents != 0) return;
            if ((p[0].revents & POLLIN) == 0) continue;
            Fd client;
            client.fd = ::accept(listen_.fd, nullptr, nullptr);
            if (client.fd < 0) continue;
            set_cloexec(client.fd);
            if (read_line(client.fd) != kRequest) continue;
            if (on_request_) {
                try {
                    on_request_();
                } catch (...) {
                    // The hand-over is a nicety; the listener keeps going.
                }
            }
            send_all(client.fd, kAnswer);
        }
    }

    std::string address_;
    std::function<void()> on_request_;
    Fd lock_;
    Fd listen_;
    Fd wake_read_;
    Fd wake_write_;
    std::thread thread_;
};

}  // namespace

std::string instance_address(const std::string& name) {
    const std::string file = "vexaro-" + name + ".sock";
    std::string dir;
    if (const auto runtime = env("XDG_RUNTIME_DIR");
        runtime && !runtime->empty() && (*runtime)[0] == '/' && private_folder(*runtime, false)) {
        dir = *runtime;
    } else {
        dir = temp_directory().string();
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        dir += "/vexaro-" + std::to_string(::getuid());
        if (!private_folder(dir, true)) return "";
    }
    const std::string address = dir + "/" + file;
    sockaddr_un probe{};
    return fill_address(address, probe) ? address : "";
}

InstanceClaim claim_instance(const std::string& address, std::function<void()> on_request) {
    InstanceClaim claim;
    sockaddr_un sa{};
    if (!fill_address(address, sa)) {
        claim.error = "địa chỉ không dùng được: '" + address + "'";
        return claim;
    }
    auto failed = [&claim](const char* what) {
        claim.error = std::string(what) + ": " + std::strerror(errno);
        return std::move(claim);
    };
    Fd lock;
    lock.fd = ::open((address + ".lock").c_str(), O_RDWR | O_CREAT, S_IRUSR | S_IWUSR);
    if (lock.fd < 0) return failed("open lock");
    set_cloexec(lock.fd);
    while (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            claim.status = InstanceClaim::Status::another_running;
            return claim;
        }
        return failed("flock");
    }
    // The lock is ours, so whatever socket is there was left by a holder
    // that has ended.
    ::unlink(address.c_str());
    Fd listener;
    listener.fd = stream_socket();
    if (listener.fd < 0) return failed("socket");
    if (::bind(listener.fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        return failed("bind");
    }
    ::chmod(address.c_str(), S_IRUSR | S_IWUSR);
    if (::listen(listener.fd, 8) != 0) return failed("listen");
    int wake[2] = {-1, -1};
    if (::pipe(wake) != 0) return failed("pipe");
    set_cloexec(wake[0]);
    set_cloexec(wake[1]);
    claim.owner = std::make_unique<PosixOwner>(address, lock.fd, listener.fd, wake[0], wake[1],
                                               std::move(on_request));
    lock.fd = -1;
    listener.fd = -1;
    claim.status = InstanceClaim::Status::owner;
    return claim;
}

bool notify_running_instance(const std::string& address) {
    sockaddr_un sa{};
    if (!fill_address(address, sa)) return false;
    Fd fd;
    fd.fd = stream_socket();
    if (fd.fd < 0) return false;
    // Nobody there (no socket, or one left by a crash) refuses at once.
    if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return false;
    return send_all(fd.fd, kRequest) && read_line(fd.fd) == kAnswer;
}

}  // namespace vexaro::platform
