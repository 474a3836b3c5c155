#include "codex/backup_history.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <system_error>

#include "common/guarded_write.h"
#include "common/json_file.h"
#include "common/settings.h"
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

std::optional<BackupEntry> entry_of(const fs::directory_entry& file) {
    std::smatch m;
    const auto name = utf8_of(file.path().filename());
    if (!std::regex_match(name, m, kNamePattern)) return std::nullopt;
    std::error_code ec;
    if (!file.is_regular_file(ec)) return std::nullopt;
    using namespace std::chrono;
    const auto num = [&](int i) { return std::stoi(m[i].str()); };
    const year_month_day ymd{year{num(1)}, month{static_cast<unsigned>(num(2))},
                             day{static_cast<unsigned>(num(3))}};
    if (!ymd.ok()) return std::nullopt;
    BackupEntry e;
    e.path = file.path();
    e.kind = m[9].str() == "auth.json" ? BackupKind::auth : BackupKind::config;
    e.time =
        sys_days{ymd} + hours{num(4)} + minutes{num(5)} + seconds{num(6)} + milliseconds{num(7)};
    e.size = file.file_size(ec);
    if (ec) e.size = 0;
    return e;
}

// Copies of every kind, newest first (by name, which is by time).
std::vector<BackupEntry> scan() {
    std::vector<BackupEntry> out;
    std::error_code ec;
    const auto dir = backup_directory();
    if (!fs::is_directory(dir, ec)) return out;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (auto e = entry_of(*it)) out.push_back(std::move(*e));
    }
    std::sort(out.begin(), out.end(), [](const BackupEntry& a, const BackupEntry& b) {
        return a.path.filename() > b.path.filename();
    });
    return out;
}

// Copies whose write was killed before its rename leave a temporary that no
// later write of that name will ever tidy: names are never used twice.
void remove_stale_copy_temporaries() noexcept {
    try {
        std::error_code ec;
        const auto dir = backup_directory();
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

// The first free name after the newest of the whole history. A clock set
// back must not put the new copy below older ones: the list would call it
// something other than number 1, and pruning would take it first.
fs::path next_name(const fs::path& dir, std::string_view kind_name) {
    Stamp next{std::chrono::floor<std::chrono::milliseconds>(Clock::now()), 0};
    const auto copies = scan();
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
    // A name taken by something the scan skips (not a regular file).
    for (;;) {
        const auto target = dir / path_from_utf8(name_of(next, kind_name));
        std::error_code ec;
        if (!fs::exists(target, ec) && !ec) return target;
        if (++next.seq > 9999) {
            next.time += std::chrono::milliseconds(1);
            next.seq = 0;
        }
    }
}

void prune(BackupKind kind, const fs::path& just_written) noexcept {
    remove_stale_copy_temporaries();
    try {
        std::size_t kept = 0;
        for (const auto& e : scan()) {
            if (e.kind != kind || e.path == just_written) continue;
            // The copy just written holds one of the places.
            if (++kept < kBackupsKeptPerKind) continue;
            std::error_code ec;
            fs::remove(e.path, ec);  // one left over is only one too many
        }
    } catch (...) {
    }
}

}  // namespace

std::string backup_time_utc(std::chrono::system_clock::time_point t) {
    return utc_millis_text(t, /*compact=*/false);
}

fs::path backup_directory() { return locations().CONFIG_DIR / "vexaro_backups"; }

std::string_view backup_kind_name(BackupKind kind) {
    return kind == BackupKind::auth ? "auth.json" : "config.toml";
}

fs::path backup_target(BackupKind kind) {
    const auto loc = locations();
    return kind == BackupKind::auth ? loc.AUTH_PATH : loc.CONFIG_PATH;
}

bool backup_target_owner_only(BackupKind kind) { return kind == BackupKind::auth; }

fs::path save_backup(BackupKind kind, std::string_view bytes) {
    const std::string kind_name(backup_kind_name(kind));
    // Held by every writer already; it also keeps two Vexaro processes
    // from picking the same free name, and pruning from another's new copy.
    std::optional<VexaroWriteLock> lock;
    fs::path target;
    try {
        lock.emplace();
        const auto dir = backup_directory();
        fs::create_directories(dir);
        // The copies of auth.json are sign-ins: not even their names for
        // others, also when the folder was made or changed by someone else.
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
        target = next_name(dir, kind_name);
        platform::write_file_atomic(target, bytes, /*owner_only=*/true);
    } catch (const std::exception& e) {
        throw BackupError("Không sao lưu được " + kind_name + " vào thư mục " +
                          utf8_of(backup_directory()) + " (" + e.what() + "). " + kind_name +
                          " được giữ nguyên, chưa ghi gì.");
    }
    prune(kind, target);
    return target;
}

std::optional<fs::path> backup_before_write(BackupKind kind,
                                            const std::optional<std::string>& current,
                                            std::string_view next) {
    if (!current || *current == next) return std::nullopt;
    return save_backup(kind, *current);
}

std::vector<BackupEntry> list_backups() { return scan(); }

std::string read_backup(const BackupEntry& entry) {
    std::optional<std::string> bytes;
    try {
        bytes = read_file(entry.path);
    } catch (const std::exception&) {
    }
    if (!bytes) throw BackupError("Không đọc được bản sao lưu: " + utf8_of(entry.path));
    return *bytes;
}

}  // namespace vexaro
