#include "update/update_scripts.h"

#include <vector>

#include "common/settings.h"

namespace fs = std::filesystem;

namespace vexaro {

namespace {

// About a minute of one-second waits before the batch script gives up.
constexpr int kBatchAttempts = 60;

fs::path path_from_text(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string join_lines(const std::vector<std::string>& lines, std::string_view line_end) {
    std::string out;
    for (const auto& line : lines) {
        out += line;
        out += line_end;
    }
    return out;
}

}  // namespace

std::string path_text(const fs::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

UpdatePaths make_update_paths(const fs::path& current_exe, bool windows, bool exe_dir_writable,
                              const fs::path& temp_dir, long long timestamp) {
    UpdatePaths p;
    p.current_exe = current_exe;
    p.exe_dir = current_exe.parent_path();
    p.exe_name = path_text(current_exe.stem());
    p.ext = path_text(current_exe.extension());
    if (p.ext.empty() && windows) p.ext = ".exe";
    p.work_dir = exe_dir_writable ? p.exe_dir : temp_dir;
    p.timestamp = timestamp;
    const std::string ts = std::to_string(timestamp);
    p.temp_exe = p.work_dir / path_from_text("." + p.exe_name + "_new_" + ts + p.ext);
    p.backup_exe =
        p.work_dir / path_from_text(p.exe_name + "_backup_v" + std::string(CLIENT_VERSION) + p.ext);
    p.batch_script = p.work_dir / (".apply_update_" + ts + ".bat");
    p.sh_script = p.work_dir / (".apply_update_" + ts + ".sh");
    p.update_log_file = p.work_dir / "codex_update.log";
    return p;
}

std::optional<BundlePaths> find_app_bundle(const UpdatePaths& paths) {
    const fs::path macos_dir = paths.current_exe.parent_path();
    const fs::path contents = macos_dir.parent_path();
    const fs::path bundle = contents.parent_path();
    if (macos_dir.filename() != "MacOS" || contents.filename() != "Contents" ||
        bundle.extension() != ".app" || !bundle.has_parent_path()) {
        return std::nullopt;
    }
    const std::string stem = path_text(bundle.stem());
    BundlePaths b;
    b.bundle = bundle;
    b.backup_bundle = bundle.parent_path() /
                      path_from_text(stem + "_backup_v" + std::string(CLIENT_VERSION) + ".app");
    b.staging_dir = bundle.parent_path() /
                    path_from_text("." + stem + "_update_" + std::to_string(paths.timestamp));
    return b;
}

std::string sh_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::vector<std::pair<std::string, std::string>> batch_script_environment(
    const UpdatePaths& paths) {
    return {
        {"VEXARO_UPDATE_CURRENT_EXE", path_text(paths.current_exe)},
        {"VEXARO_UPDATE_NEW_EXE", path_text(paths.temp_exe)},
        {"VEXARO_UPDATE_BACKUP_EXE", path_text(paths.backup_exe)},
        {"VEXARO_UPDATE_LOG", path_text(paths.update_log_file)},
        {"VEXARO_UPDATE_SCRIPT", path_text(paths.batch_script)},
    };
}

std::string make_batch_script(const UpdatePaths&) {
    // The paths arrive in environment variables (batch_script_environment)
    // and are read with delayed expansion: the script text stays ASCII, so
    // the code page cmd.exe reads it in does not matter (a detached cmd.exe
    // may be unable to switch to UTF-8), and a value's %, &, ( ) and ' are
    // never parsed as batch syntax.
    const std::string cur = "\"!VEXARO_UPDATE_CURRENT_EXE!\"";
    const std::string tmp = "\"!VEXARO_UPDATE_NEW_EXE!\"";
    const std::string bak = "\"!VEXARO_UPDATE_BACKUP_EXE!\"";
    const std::string log = "\"!VEXARO_UPDATE_LOG!\"";
    const std::string attempts = std::to_string(kBatchAttempts);
    // timeout.exe ends at once without a console (this script has none) and
    // is missing from some systems; two echo requests are a second apart.
    const std::string wait_a_second = "ping -n 2 127.0.0.1 >nul";
    return join_lines(
        {
            "@echo off",
            "chcp 65001 >nul",
            "setlocal EnableDelayedExpansion",
            "echo [%date% %time%] === CODEX UPDATE BATCH STARTED === >> " + log,
            "echo Current EXE: " + cur + " >> " + log,
            "echo New EXE: " + tmp + " >> " + log,
            wait_a_second,
            "rem 1. Sao luu ban cu",
            "copy /y " + cur + " " + bak + " >> " + log + " 2>&1",
            "set /a tries=0",
            ":retry",
            "set /a tries+=1",
            "if !tries! gtr " + attempts + " goto giveup",
            "rem 2. Thay the bang file moi (nhanh chong ngay trong cung thu muc)",
            "move /y " + tmp + " " + cur + " >> " + log + " 2>&1",
            "if errorlevel 1 (",
            "    copy /y " + tmp + " " + cur + " >> " + log + " 2>&1",
            "    if errorlevel 1 (",
            "        echo [%date% %time%] Thay the chua thanh cong, doi 1 giay thu lai... >> " +
                log,
            "        " + wait_a_second,
            "        goto retry",
            "    )",
            "    del /f /q " + tmp + " >nul 2>&1",
            ")",
            // With delayed expansion a literal "!" is written "^^!" outside quotes.
            "echo [%date% %time%] Thay the file thanh cong^^! >> " + log,
            "echo [%date% %time%] Khoi chay ung dung: " + cur + " >> " + log,
            "rem 3. Ung dung la file thuc thi goc, khong co bien moi truong runtime nao can xoa",
            "start \"\" " + cur,
            "echo [%date% %time%] Update hoan tat. >> " + log,
            "del \"!VEXARO_UPDATE_SCRIPT!\" >nul 2>&1",
            "exit",
            ":giveup",
            "echo [%date% %time%] Thay the that bai sau " + attempts +
                " lan thu, chay lai ban cu: " + cur + " >> " + log,
            "del /f /q " + tmp + " >nul 2>&1",
            "start \"\" " + cur,
            "del \"!VEXARO_UPDATE_SCRIPT!\" >nul 2>&1",
            "exit",
        },
        "\r\n");
}

std::string make_shell_script(const UpdatePaths& paths) {
    const std::string cur = sh_quote(path_text(paths.current_exe));
    const std::string tmp = sh_quote(path_text(paths.temp_exe));
    const std::string bak = sh_quote(path_text(paths.backup_exe));
    return join_lines(
        {
            "#!/bin/bash",
            "sleep 1",
            "cp -f " + cur + " " + bak + " 2>/dev/null || true",
            // A folder that takes no new files may still hold a program file
            // the user can write: then the new bytes are copied over it.
            "mv -f " + tmp + " " + cur + " 2>/dev/null || { cp -f " + tmp + " " + cur +
                " && rm -f " + tmp + "; }",
            "chmod +x " + cur,
            "open " + cur + " 2>/dev/null || " + cur + " &",
            "rm -f \"$0\"",
        },
        "\n");
}

std::string make_bundle_shell_script(const UpdatePaths& paths, const BundlePaths& bundle) {
    return join_lines(
        {
            "#!/bin/bash",
            "sleep 1",
            // The script and the archive may sit inside the old bundle, which
            // is about to move; bash keeps reading a removed script.
            "rm -f \"$0\"",
            "app=" + sh_quote(path_text(bundle.bundle)),
            "backup=" + sh_quote(path_text(bundle.backup_bundle)),
            "staging=" + sh_quote(path_text(bundle.staging_dir)),
            "archive=" + sh_quote(path_text(paths.temp_exe)),
            "rm -rf \"$staging\"",
            "new_app=''",
            "if mkdir -p \"$staging\" && ditto -x -k \"$archive\" \"$staging\"; then",
            "    for candidate in \"$staging\"/*.app; do",
            "        if [ -d \"$candidate\" ]; then new_app=\"$candidate\"; break; fi",
            "    done",
            "fi",
            "rm -f \"$archive\"",
            // Any failure leaves the old bundle where it was.
            "if [ -n \"$new_app\" ]; then",
            "    rm -rf \"$backup\"",
            "    if mv -f \"$app\" \"$backup\"; then",
            "        mv -f \"$new_app\" \"$app\" || mv -f \"$backup\" \"$app\"",
            "    fi",
            "fi",
            "rm -rf \"$staging\"",
            "open \"$app\" 2>/dev/null || " + sh_quote(path_text(paths.current_exe)) + " &",
        },
        "\n");
}

}  // namespace vexaro
