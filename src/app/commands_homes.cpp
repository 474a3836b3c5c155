// The commands about linked homes: further agent folders that follow every
// change made to the main one.
#include <ostream>

#include "app/command_support.h"
#include "codex/config_parser.h"
#include "codex/detect.h"
#include "common/preferences.h"
#include "common/settings.h"
#include "ops/linked_homes.h"
#include "platform/path_utf8.h"
#include "profiles/remote_config.h"

namespace vexaro::commands {

int cmd_homes_list(std::ostream& out) {
    const auto read = read_preferences();
    if (read.warning) out << "⚠️ " << *read.warning << "\n";
    if (read.values.linked_homes.empty()) {
        out << "Chưa có thư mục Codex liên kết nào. Thêm bằng: vexaro homes add ĐƯỜNG_DẪN"
            << std::endl;
        return kCommandDone;
    }
    const auto eff = RemoteConfigManager::fetch_effective_profiles();
    const auto main_id = detect_current_profile(eff, parse_codex_config());
    out << "Thư mục Codex chính: " << utf8_of(locations().CONFIG_DIR) << " (profile " << main_id
        << ")\n";
    out << "Thư mục Codex liên kết:\n";
    for (const auto& h : linked_home_profiles(eff)) {
        out << "  " << h.home << "  ";
        if (!h.profile) {
            out << h.error << "\n";
            continue;
        }
        out << "profile " << *h.profile;
        if (*h.profile != main_id) out << "  ⚠️ khác thư mục chính";
        out << "\n";
    }
    out << std::flush;
    return kCommandDone;
}

int cmd_homes_add(const Parsed& p, std::ostream& out) {
    LinkedHomeEdit done;
    try {
        done = add_linked_home_folder(p.words[0]);
    } catch (const std::exception& e) {
        throw Refused{e.what()};
    }
    const auto text = linked_home_text(p.words[0]);
    if (done == LinkedHomeEdit::listed_already)
        throw Refused{"Thư mục " + text + " đã có trong danh sách liên kết."};
    out << "✅ Đã thêm thư mục Codex liên kết: " << text << "\n"
        << "Từ lần chuyển profile tới, thư mục này đi theo thư mục chính." << std::endl;
    if (auto why = linked_home_unavailable(linked_home_dir(text)))
        out << "⚠️ Hiện chưa ghi được vào đó: " << *why << std::endl;
    return kCommandDone;
}

int cmd_homes_remove(const Parsed& p, std::ostream& out) {
    LinkedHomeEdit done;
    try {
        done = remove_linked_home_folder(p.words[0]);
    } catch (const std::exception& e) {
        throw Refused{e.what()};
    }
    if (done == LinkedHomeEdit::not_listed)
        throw Refused{"Thư mục " + p.words[0] + " không có trong danh sách liên kết."};
    out << "✅ Đã bỏ thư mục Codex liên kết: " << p.words[0] << std::endl;
    return kCommandDone;
}

}  // namespace vexaro::commands
