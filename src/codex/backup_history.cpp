#include "codex/backup_history.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <system_error>

#include "common/guarded_write.h"
#include "common/json_file.h"
#include "common/settings.h"
#include "common/text.h"
#include "platform/path_utf8.h"
#include "platform/platform.h"

namespace vexaro {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::system_clock;

// "20261215T142501123Z-0000.config.toml": the UTC time to the millisecond, a
// counter for copies of one millisecond, then the kind. Plain text order is
// time order, which the list and the pruning rely on.
const std::regex kNamePattern(
    R"(^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})(\d{3})Z-(\d{4})\.(config\.toml|auth\.json)$)");

// compact: "20261215T142501123Z" (a name's stamp); else ISO 8601 with separators.
std::string utc_millis_text(Clock::time_point t, bool compact) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(t);
    const auto day = floor<days>(ms);
    const year_month_day ymd{day};
    const hh_mm_ss hms{ms - day};
    char buf[40];
    std::snprintf(
        buf, sizeof buf,
        compact ? "%04d%02u%02uT%02d%02d%02d%03dZ" : "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
        static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
        static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
        static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
        static_cast<int>(hms.subseconds().count()));
    return buf;
}

std::string stamp_of(Clock::time_point t) { return utc_millis_text(t, /*compact=*/true); }

// A name's time and counter: "20261215T142501123Z" and 7 for "...Z-0007.auth.json".
struct Stamp {
    Clock::time_point time;
    int seq = 0;
};

std::string name_of(const Stamp& s, std::string_view kind_name) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%04d.", s.seq);
    return stamp_of(s.time) + suffix + std::string(kind_name);
}

// The years a name may carry. A name outside them was not given by a
// working clock (or was typed by hand), and its time would not even convert:
// the clock's nanoseconds end in 2262. Such a name is a stray, like any
// other file the history did not name, and never decides the next name.
constexpr int kFirstNameYear = 1970;
constexpr int kLastNameYear = 2199;

std::chrono::sys_days first_name_day() {
    using namespace std::chrono;
    return sys_days{year{kFirstNameYear} / January / 1};
}
std::chrono::sys_days after_last_name_day() {
    using namespace std::chrono;
    return sys_days{year{kLastNameYear + 1} / January / 1};
}

std::optional<BackupEntry> entry_of(const fs::directory_entry& file) {
    std::smatch m;
    const auto name = utf8_of(file.path().filename());
    if (!std::regex_match(name, m, kNamePattern)) return std::nullopt;
    std::error_code ec;
    if (!file.is_regular_file(ec)) return std::nullopt;
    using namespace std::chrono;
    const auto num = [&](int i) { return std::stoi(m[i].str()); };
    if (num(1) < kFirstNameYear || num(1) > kLastNameYear) return std::nullopt;
    const year_month_day ymd{year{num(1)}, month{static_cast<unsigned>(num(2))},
                             day{static_cast<unsigned>(num(3))}};
    if (!ymd.ok() || num(4) > 23 || num(5) > 59 || num(6) > 59) return std::nullopt;
    BackupEntry e;
    e.path = file.path();
    e.kind = m[9].str() == "auth.json" ? BackupKind::auth : BackupKind::config;
    e.time =
        sys_days{ymd} + hours{num(4)} + minutes{num(5)} + seconds{num(6)} + milliseconds{num(7)};
    e.size = file.file_size(ec);
    if (ec) e.size = 0;
    return e;
}

// Why the history will not use its folder, or nothing when it may. A link
// would take the sign-ins wherever it points (and a chmod would change that
// place); a folder of another user is one whose owner can read every copy.
std::optional<std::string> refused_folder(const fs::path& dir, const fs::file_status& st) {
    if (fs::is_symlink(st))
        return "thư mục sao lưu là một liên kết (symlink), Vexaro không ghi qua liên kết";
    if (!fs::is_directory(st)) return "đường dẫn thư mục sao lưu không phải là thư mục";
    if (platform::is_owned_by_current_user(dir) == false) {
        return "thư mục sao lưu thuộc về một người dùng khác (có thể đã được tạo khi chạy Vexaro "
               "bằng sudo), Vexaro không lưu bản sao đăng nhập vào đó";
    }
    return std::nullopt;
}

// Copies of every kind, newest first (by name, which is by time). No folder
// is no history; a folder that cannot be listed, or one refused_folder turns
// down, throws: an empty list would hide it from the user and the health check.
std::vector<BackupEntry> scan(const CodexHome& home) {
    std::vector<BackupEntry> out;
    std::error_code ec;
    const auto dir = backup_directory(home);
    const auto st = fs::symlink_status(dir, ec);
    if (ec && st.type() != fs::file_type::not_found) throw fs::filesystem_error("stat", dir, ec);
    if (!fs::exists(st)) return out;
    if (const auto why = refused_folder(dir, st)) throw std::runtime_error(*why);
    fs::directory_iterator it(dir, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (auto e = entry_of(*it)) out.push_back(std::move(*e));
    }
    if (ec) throw fs::filesystem_error("directory_iterator", dir, ec);
    std::sort(out.begin(), out.end(), [](const BackupEntry& a, const BackupEntry& b) {
        return a.path.filename() > b.path.filename();
    });
    return out;
}

// Copies whose write was killed before its rename leave a temporary that no
// later write of that name will ever tidy: names are never used twice.
void remove_stale_copy_temporaries(const CodexHome& home) noexcept {
    try {
        std::error_code ec;
        const auto dir = backup_directory(home);
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const auto name = utf8_of(it->path().filename());
            const auto tmp = name.find(".tmp-");
            if (name.size() < 2 || name[0] != '.' || tmp == std::string::npos) continue;
            const auto target = name.substr(1, tmp - 1);
            if (std::regex_match(target, kNamePattern))
                platform::remove_stale_temporaries(dir / path_from_utf8(target));
        }
    } catch (...) {
    }
}

// The folder, made when missing and closed to everyone but the user; throws
// (with the reason in words) when it cannot be used.
fs::path prepared_folder(const CodexHome& home) {
    const auto dir = backup_directory(home);
    std::error_code ec;
    auto st = fs::symlink_status(dir, ec);
    if (ec && st.type() != fs::file_type::not_found) throw fs::filesystem_error("stat", dir, ec);
    if (!fs::exists(st)) {
        fs::create_directories(dir);
        st = fs::symlink_status(dir);
    }
    if (const auto why = refused_folder(dir, st)) throw std::runtime_error(*why);
    // The copies of auth.json are sign-ins: not even their names for
    // others, also when the folder was made or changed by someone else.
    // (On Windows a protected ACL, which the copies inherit.)
    ec = platform::restrict_to_owner(dir);
    if (ec) {
        throw std::runtime_error(
            "không đặt được quyền chỉ chủ tài khoản (700) cho thư mục sao lưu: " + ec.message());
    }
    return dir;
}

// The newest copy of that kind when it holds exactly `bytes`.
std::optional<fs::path> same_as_newest(const std::vector<BackupEntry>& copies, BackupKind kind,
                                       std::string_view bytes) {
    const auto newest = std::find_if(copies.begin(), copies.end(),
                                     [&](const BackupEntry& e) { return e.kind == kind; });
    if (newest == copies.end() || newest->size != bytes.size()) return std::nullopt;
    try {
        if (read_backup(*newest) == bytes) return newest->path;
    } catch (const BackupError&) {
        // Unreadable: a new copy it is.
    }
    return std::nullopt;
}

// The first free name after the newest of the whole history. A clock set
// back must not put the new copy below older ones: the list would call it
// something other than number 1, and pruning would take it first.
fs::path next_name(const fs::path& dir, const std::vector<BackupEntry>& copies,
                   std::string_view kind_name) {
    Stamp next{std::chrono::floor<std::chrono::milliseconds>(Clock::now()), 0};
    // A clock beyond the years a name may carry names nothing the list would
    // show: start from the first of them and go after the newest copy.
    if (next.time < first_name_day() || next.time >= after_last_name_day())
        next.time = first_name_day();
    if (!copies.empty()) {
        std::smatch m;
        const auto newest_name = utf8_of(copies.front().path.filename());
        std::regex_match(newest_name, m, kNamePattern);
        const Stamp newest{copies.front().time, std::stoi(m[8].str())};
        if (next.time <= newest.time) {
            next = newest;
            if (++next.seq > 9999) {
                next.time += std::chrono::milliseconds(1);
                next.seq = 0;
            }
        }
    }
    if (next.time >= after_last_name_day())
        throw std::runtime_error("lịch sử sao lưu đã có bản mang tên của năm " +
                                 std::to_string(kLastNameYear) + ", không đặt được tên mới");
    // A name taken by something the scan skips (not a regular file).
    for (;;) {
        const auto target = dir / path_from_utf8(name_of(next, kind_name));
        std::error_code ec;
        const auto st = fs::symlink_status(target, ec);
        if (ec && st.type() != fs::file_type::not_found)
            throw fs::filesystem_error("stat", target, ec);
        if (!fs::exists(st)) return target;
        if (++next.seq > 9999) {
            next.time += std::chrono::milliseconds(1);
            next.seq = 0;
        }
    }
}

[[noreturn]] void throw_not_kept(const CodexHome& home, const std::string& kind_name,
                                 const std::string& why) {
    throw BackupError("Không sao lưu được " + kind_name + " vào thư mục " +
                      utf8_of(backup_directory(home)) + " (" + why + "). " + kind_name +
                      " được giữ nguyên, chưa ghi gì.");
}

}  // namespace

std::string backup_time_utc(std::chrono::system_clock::time_point t) {
    return utc_millis_text(t, /*compact=*/false);
}

fs::path backup_directory() { return backup_directory(main_codex_home()); }

fs::path backup_directory(const CodexHome& home) { return home.backup_dir(); }

std::string_view backup_kind_name(BackupKind kind) {
    return kind == BackupKind::auth ? "auth.json" : "config.toml";
}

fs::path backup_target(BackupKind kind) { return backup_target(main_codex_home(), kind); }

fs::path backup_target(const CodexHome& home, BackupKind kind) {
    return kind == BackupKind::auth ? home.dir / "auth.json" : home.config_path();
}

bool backup_target_owner_only(BackupKind kind) { return kind == BackupKind::auth; }

fs::path save_backup(BackupKind kind, std::string_view bytes) {
    return save_backup(main_codex_home(), kind, bytes);
}

fs::path save_backup(const CodexHome& home, BackupKind kind, std::string_view bytes) {
    const std::string kind_name(backup_kind_name(kind));
    if (bytes.size() > kBackupMaxBytes) {
        throw_not_kept(home, kind_name,
                       "file nặng " + group_thousands(static_cast<long long>(bytes.size())) +
                           " byte, vượt giới hạn " + std::string(kBackupMaxText) +
                           " của lịch sử sao lưu");
    }
    try {
        // Held by every writer already; it also keeps two Vexaro processes
        // from picking the same free name.
        VexaroWriteLock lock(home);
        const auto dir = prepared_folder(home);
        const auto copies = scan(home);
        if (auto same = same_as_newest(copies, kind, bytes)) return *same;
        const auto target = next_name(dir, copies, kind_name);
        platform::write_file_atomic(target, bytes, /*owner_only=*/true);
        return target;
    } catch (const BackupError&) {
        throw;
    } catch (const std::exception& e) {
        throw_not_kept(home, kind_name, e.what());
    }
}

void prune_backups(BackupKind kind, const std::vector<fs::path>& keep) noexcept {
    try {
        prune_backups(main_codex_home(), kind, keep);
    } catch (...) {
    }
}

void prune_backups(const CodexHome& home, BackupKind kind,
                   const std::vector<fs::path>& keep) noexcept {
    remove_stale_copy_temporaries(home);
    try {
        VexaroWriteLock lock(home);
        const auto copies = scan(home);
        const auto kept_anyway = [&](const BackupEntry& e) {
            return std::find(keep.begin(), keep.end(), e.path) != keep.end();
        };
        // The copies that must stay hold their places first; the newest of
        // the others fill what is left.
        std::size_t kept = 0;
        for (const auto& e : copies) kept += e.kind == kind && kept_anyway(e);
        for (const auto& e : copies) {
            if (e.kind != kind || kept_anyway(e)) continue;
            if (++kept <= kBackupsKeptPerKind) continue;
            std::error_code ec;
            fs::remove(e.path, ec);  // one left over is only one too many
        }
    } catch (...) {
    }
}

std::optional<fs::path> backup_before_write(BackupKind kind,
                                            const std::optional<std::string>& current,
                                            std::string_view next) {
    return backup_before_write(main_codex_home(), kind, current, next);
}

std::optional<fs::path> backup_before_write(const CodexHome& home, BackupKind kind,
                                            const std::optional<std::string>& current,
                                            std::string_view next) {
    if (!current || *current == next) return std::nullopt;
    return save_backup(home, kind, *current);
}

BackedUpWrite rewrite_with_backup(
    BackupKind kind,
    const std::function<std::optional<std::string>(const std::optional<std::string>&)>& rewrite,
    const std::vector<fs::path>& keep) {
    return rewrite_with_backup(main_codex_home(), kind, rewrite, keep);
}

BackedUpWrite rewrite_with_backup(
    const CodexHome& home, BackupKind kind,
    const std::function<std::optional<std::string>(const std::optional<std::string>&)>& rewrite,
    const std::vector<fs::path>& keep) {
    std::optional<fs::path> copy;
    const bool replaced = rewrite_file_guarded(
        backup_target(home, kind), backup_target_owner_only(kind), backup_kind_name(kind),
        [&](const std::optional<std::string>& current) -> std::optional<std::string> {
            copy.reset();
            auto next = rewrite(current);
            if (next) copy = backup_before_write(home, kind, current, *next);
            return next;
        });
    if (replaced) {
        auto kept = keep;
        if (copy) kept.push_back(*copy);
        prune_backups(home, kind, kept);
    }
    return {replaced, replaced ? copy : std::nullopt};
}

std::vector<BackupEntry> list_backups() { return list_backups(main_codex_home()); }

std::vector<BackupEntry> list_backups(const CodexHome& home) {
    try {
        return scan(home);
    } catch (const std::exception& e) {
        throw BackupError("Không đọc được thư mục sao lưu " + utf8_of(backup_directory(home)) +
                          " (" + e.what() + ").");
    }
}

std::string read_backup(const BackupEntry& entry) {
    const auto too_large = [&](std::uintmax_t size) {
        return BackupError("Bản sao lưu " + utf8_of(entry.path.filename()) + " nặng " +
                           group_thousands(static_cast<long long>(size)) + " byte, vượt giới hạn " +
                           std::string(kBackupMaxText) +
                           " nên Vexaro không đọc và không khôi phục nó.");
    };
    std::error_code ec;
    const auto size = fs::file_size(entry.path, ec);
    if (!ec && size > kBackupMaxBytes) throw too_large(size);
    std::optional<std::string> bytes;
    try {
        bytes = read_file(entry.path);
    } catch (const std::exception&) {
    }
    if (!bytes) throw BackupError("Không đọc được bản sao lưu: " + utf8_of(entry.path));
    if (bytes->size() > kBackupMaxBytes) throw too_large(bytes->size());
    return *bytes;
}

}  // namespace vexaro
