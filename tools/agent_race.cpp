// The race between Vexaro and the Codex agent over config.toml and auth.json,
// for scripts/stress/agent_race.sh.
//
//   agent_race agent STOP_FILE LOG     plays the agent until STOP_FILE exists:
//       at random moments it adds a [projects."/race/N"] table to config.toml
//       or rotates the refresh token of the sign-in in auth.json, each with
//       its own read, edit and atomic rename, and logs what it wrote to LOG.
//   agent_race vexaro ROUNDS ID_A ID_B switches profiles and swaps between
//       the two saved accounts ROUNDS times, as the front ends do.
//   agent_race check LOG               checks that nothing the agent wrote is
//       lost: every project is in config.toml and the store holds the newest
//       token of each account.
// Environment as the program itself: CODEX_HOME, TEMP, and a PATH whose pkill
// is a stub.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "codex/switcher.h"
#include "common/guarded_write.h"
#include "common/json_file.h"
#include "common/settings.h"
#include "official/official_auth.h"
#include "ops/account_actions.h"
#include "platform/platform.h"

namespace fs = std::filesystem;
using namespace vexaro;

namespace {

// The agent's own atomic write: a temporary beside the file, then a rename.
void agent_write(const fs::path& path, const std::string& bytes) {
    const auto tmp = path.parent_path() / (".agent-" + std::to_string(::getpid()) + ".tmp");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    fs::rename(tmp, path);
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int play_agent(const fs::path& stop, const fs::path& log_path) {
    std::mt19937 rng(std::random_device{}());
    std::ofstream log(log_path, std::ios::app);
    const auto config = locations().CONFIG_PATH;
    const auto auth = locations().AUTH_PATH;
    std::map<std::string, long> seq;
    long projects = 0, rotations = 0;
    while (!fs::exists(stop)) {
        // Pauses of up to 20 ms: far more often than the real agent writes,
        // about once per round of Vexaro's on an idle machine, so that most
        // of Vexaro's rewrites meet a change yet get through.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        if (rng() % 2 == 0) {
            const auto text = read_all(config);
            if (text.empty()) continue;
            const auto n = projects++;
            agent_write(config, text + "\n[projects.\"/race/" + std::to_string(n) +
                                    "\"]\ntrust_level = \"trusted\"\n");
            log << "project " << n << std::endl;
        } else {
            auto doc = parse_json(read_all(auth));
            if (!doc || !doc->is_object() || !doc->contains("tokens")) continue;
            const auto email = text_member(*doc, "race_email");
            const auto next = ++seq[email];
            (*doc)["tokens"]["refresh_token"] = "rt-" + email + "-" + std::to_string(next);
            agent_write(auth, dump_pretty(*doc));
            log << "token " << email << " " << next << std::endl;
            ++rotations;
        }
    }
    std::cout << "agent: projects added=" << projects << " tokens rotated=" << rotations << "\n";
    return 0;
}

int play_vexaro(int rounds, const std::string& id_a, const std::string& id_b) {
    const char* profiles[] = {"alpha", "official", "beta"};
    long switches = 0, swaps = 0, refusals = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        try {
            switch_profile(RemoteConfigManager::fetch_effective_profiles(), profiles[i % 3], true);
            ++switches;
            (void)swap_account(i % 2 ? id_a : id_b, true);
            ++swaps;
        } catch (const ConcurrentWriteError& e) {
            // Allowed: the agent changed a file five times in a row. Nothing is lost.
            ++refusals;
        }
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    std::cout << "vexaro: rounds=" << rounds << " switches=" << switches << " swaps=" << swaps
              << " rewrites started over on the agent's newer file=" << guarded_write_conflicts()
              << " gave up after repeated changes=" << refusals << " time=" << ms << "ms ("
              << (rounds ? ms * 1000 / rounds : 0) << "us/round)\n";
    return 0;
}

int check(const fs::path& log_path) {
    // What Vexaro does on its next read of the store: record auth.json as it is now.
    (void)OfficialAuthManager::load_store();
    const auto config = read_all(locations().CONFIG_PATH);
    std::map<std::string, long> newest;
    long projects = 0, missing = 0;
    std::ifstream in(log_path);
    std::string kind;
    while (in >> kind) {
        if (kind == "project") {
            long n = 0;
            in >> n;
            ++projects;
            if (config.find("[projects.\"/race/" + std::to_string(n) + "\"]") == std::string::npos) {
                if (missing++ < 5) std::cerr << "lost: project /race/" << n << "\n";
            }
        } else {
            std::string email;
            long n = 0;
            in >> email >> n;
            newest[email] = std::max(newest[email], n);
        }
    }
    const auto store = OfficialAuthManager::_read_store_file();
    long stale = 0;
    for (const auto& [email, n] : newest) {
        std::string held;
        for (const auto& acc : store["accounts"]) {
            const auto doc = parse_json(text_member(acc, "auth_raw"));
            if (doc && text_member(*doc, "race_email") == email)
                held = text_member((*doc)["tokens"], "refresh_token");
        }
        const auto want = "rt-" + email + "-" + std::to_string(n);
        if (held != want) {
            ++stale;
            std::cerr << "stale token for " << email << ": store holds '" << held << "', agent wrote '"
                      << want << "' last\n";
        }
    }
    std::cout << "check: projects written=" << projects << " lost=" << missing
              << " accounts=" << newest.size() << " with a stale token=" << stale
              << " accounts in store=" << store["accounts"].size() << "\n";
    return missing == 0 && stale == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "agent" && argc == 4) return play_agent(argv[2], argv[3]);
        if (mode == "vexaro" && argc == 5) return play_vexaro(std::stoi(argv[2]), argv[3], argv[4]);
        if (mode == "check" && argc == 3) return check(argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "agent_race " << mode << ": " << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: agent_race agent STOP LOG | vexaro ROUNDS ID_A ID_B | check LOG\n";
    return 2;
}
