#include "gui/gui_entry.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>

#include <QApplication>

#include "common/preferences.h"
#include "gui/desktop_gui.h"
#include "gui/prompts.h"
#include "gui/single_window.h"
#include "gui/theme.h"
#include "gui/translations.h"
#include "platform/path_utf8.h"
#include "platform/platform.h"
#include "platform/single_instance.h"

namespace vexaro {

namespace {

bool non_empty_env(const char* name) {
    const auto v = platform::env(name);
    return v && !v->empty();
}

}  // namespace

namespace {

// Qt ends the process with a box of its own when the Windows plugin is not
// where it looks (a package unpacked in part, a DLL removed by a cleaner);
// the start-up's fallback explains it in the program's words instead.
void ensure_windows_plugin() {
    const auto qpa = platform::env("QT_QPA_PLATFORM");
    if (qpa && !qpa->empty() && qpa->rfind("windows", 0) != 0) return;
    if (non_empty_env("QT_PLUGIN_PATH") || non_empty_env("QT_QPA_PLATFORM_PLUGIN_PATH")) return;
    const auto plugin = platform::executable_path().parent_path() / "platforms" / "qwindows.dll";
    std::error_code ec;
    if (std::filesystem::exists(plugin, ec)) return;
    throw std::runtime_error("Thiếu tệp " + utf8_of(plugin) +
                             " của Qt, không thể mở giao diện Desktop. "
                             "Hãy giải nén lại toàn bộ gói Vexaro vào một thư mục.");
}

}  // namespace

// Qt ends the process when its platform plugin cannot connect, so a missing
// display has to be found before the application object exists.
void ensure_display_available() { ensure_display_available(platform::os()); }

void ensure_display_available(platform::Os os) {
    if (os == platform::Os::windows) {
        ensure_windows_plugin();
        return;
    }
    if (os != platform::Os::linux_other) return;
    if (const auto qpa = platform::env("QT_QPA_PLATFORM")) {
        if (qpa->rfind("offscreen", 0) == 0 || qpa->rfind("minimal", 0) == 0) return;
    }
    if (non_empty_env("WAYLAND_DISPLAY")) return;
    const auto display = platform::env("DISPLAY");
    if (!display || display->empty()) {
        throw std::runtime_error(
            "Không tìm thấy màn hình đồ họa (biến môi trường DISPLAY và WAYLAND_DISPLAY đều chưa "
            "được đặt), không thể mở giao diện Desktop.");
    }
    // A local display whose server has gone away: its socket is missing.
    std::smatch m;
    static const std::regex local(R"(^(unix)?:(\d+)(\.\d+)?$)");
    if (std::regex_match(*display, m, local)) {
        std::error_code ec;
        const std::filesystem::path socket = "/tmp/.X11-unix/X" + m[2].str();
        if (!std::filesystem::exists(socket, ec)) {
            throw std::runtime_error("Không kết nối được màn hình đồ họa " + *display +
                                     " (máy chủ X không chạy), không thể mở giao diện Desktop.");
        }
    }
}

namespace {

QApplication& application() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    if (QCoreApplication::instance()) {
        throw std::runtime_error("Ứng dụng đã khởi tạo một vòng sự kiện không có giao diện.");
    }
    ensure_display_available();
    // One per process, kept to the end: the console menu may open the window
    // again, and background threads post to it until the process ends.
    // Fusion, one look on every system under the window's own style sheet,
    // is asked for before the application exists, so no native style is
    // ever made: Windows' would fight the dark theme (and faults under Wine).
    static int argc = 3;
    static char name[] = "vexaro";
    static char style_option[] = "-style";
    static char style[] = "fusion";
    static char* argv[] = {name, style_option, style, nullptr};
    auto* app = new QApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);
    install_vietnamese_toolkit_texts();
    use_dark_frames(*app);
    return *app;
}

}  // namespace

void run_desktop_gui(std::function<void()> start_dashboard) {
    // Read once before the window exists: its thread reads no file.
    const bool keep_in_tray = read_preferences().values.keep_in_tray;
    // Shared with the window's workers, which may still run as this returns.
    const auto single =
        std::make_shared<SingleWindow>([] { return platform::instance_address("window"); });
    // A window left running in the tray takes this start's place.
    if (keep_in_tray && !single->claim_or_hand_over()) return;
    QApplication& app = application();
    DesktopGuiOptions options{std::move(start_dashboard), keep_in_tray, {}};
    // Turned on meanwhile: later starts find this window from then on.
    options.keep_in_tray_stored = [single](bool on) {
        if (on) single->claim();
    };
    DesktopGui gui(std::move(options));
    single->attach(&gui);
    gui.on_closed = [] { QCoreApplication::exit(0); };
    // The first synchronisation now ends inside the event loop; its failure
    // still ends the window and reaches the caller.
    std::optional<std::string> failure;
    gui.on_start_failed = [&failure](const std::string& message) {
        failure = message;
        QCoreApplication::exit(1);
    };
    gui.show();
    app.exec();
    if (failure) throw std::runtime_error(*failure);
}

void show_error_box(const std::string& title, const std::string& text) {
    application();
    prompts().error(nullptr, title, text);
}

}  // namespace vexaro
