// POSIX side of writing files whole (Linux and macOS). Only POSIX.1-2008
// calls; the renames that only Linux has live in atomic_rename.cpp, so that
// scripts/checks/posix_strict.sh can compile this file without the GNU
// extensions.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/atomic_rename.h"
#include "platform/files_detail.h"
#include "platform/path_utf8.h"
#include "platform/posix_util.h"

namespace vexaro::platform {

using posix::Fd;
using posix::throw_errno;

std::filesystem::path absolute_path(const std::filesystem::path& path) {
    return std::filesystem::absolute(path).lexically_normal();
}

bool is_writable_directory(const std::filesystem::path& dir) {
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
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

bool is_link(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::error_code restrict_to_owner(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {errno, std::generic_category()};
    if (S_ISLNK(st.st_mode)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    const mode_t mode = S_ISDIR(st.st_mode) ? S_IRWXU : (S_IRUSR | S_IWUSR);
    if (::chmod(path.c_str(), mode) != 0) return {errno, std::generic_category()};
    return {};
}

std::optional<std::string> detail::read_if_exists(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw_errno(errno, "open " + path.string());
    }
    Fd file{fd};
    if (const auto hook = while_reading_seam.get()) hook(path);
    std::string out;
    char buf[65536];
    for (;;) {
        const auto n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            throw_errno(errno, "read " + path.string());
        }
    }
    return out;
}

namespace {

// What the rename of a checked write found.
enum class Replace { done, changed, unsupported };

// Renames tmp over target only if target held `expected` when it was
// replaced: an atomic swap of the two names hands back the displaced file to
// look at, and a displaced file that was not the expected one goes back.
Replace replace_if_expected(const std::string& tmp, const std::string& target,
                            const std::optional<std::string>& expected, std::string_view bytes) {
    using detail::read_if_exists;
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

bool detail::write_checked(const std::filesystem::path& path, std::string_view bytes,
                           bool owner_only,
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
            replaced = detail::still_holds(target, *expected)
                           ? replace_if_expected(tmpl, target.string(), *expected, bytes)
                           : Replace::changed;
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

// A write killed between creating its temporary file and renaming it leaves
// the temporary behind. Only old ones go: a fresh one may belong to another
// process that is writing the same file right now.
void remove_stale_temporaries(const std::filesystem::path& target) noexcept {
    namespace fs = std::filesystem;
    try {
        const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
        const std::string prefix = "." + utf8_of(target.filename()) + ".tmp-";
        const auto now = fs::file_time_type::clock::now();
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = utf8_of(it->path().filename());
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
                continue;
            std::error_code entry_ec;
            if (!it->is_regular_file(entry_ec)) continue;
            const auto written = it->last_write_time(entry_ec);
            if (entry_ec || now - written < detail::kStaleTemporaryAge) continue;
            fs::remove(it->path(), entry_ec);
        }
    } catch (...) {
        // Tidying up never gets in the way of the write that asked for it.
    }
}

}  // namespace vexaro::platform
