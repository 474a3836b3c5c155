// Drives profile switches for the crash and concurrency stress scripts
// (scripts/stress). It works on whatever CODEX_HOME points at; the scripts
// give it a throwaway one with a catalogue cache and an unreachable tool
// server, so every switch reads the cached catalogue.
//
//   switch_driver loop PROFILES [ROUNDS] [--threads T] [--restart]
//       Switches through the comma-separated PROFILES round after round
//       (ROUNDS 0 or absent: until killed). With T threads, thread t starts
//       at profile t of the list, so threads ask for different profiles at
//       the same moment. --restart also runs the app restart (put a stub
//       pkill first on PATH). Prints "switches=N errors=M" at the end.
//   switch_driver closure PROFILES OUTDIR
//       From the current config.toml, every file a chain of switches between
//       PROFILES can produce: writes each as OUTDIR/state_N.toml (state_0 is
//       the starting file) and prints how many there are.
//   switch_driver watch KNOWNDIR STOPFILE
//       Reads config.toml over and over until STOPFILE exists and sorts each
//       read into a known state of KNOWNDIR, or not. Prints the counts;
//       exits 1 when a read matched no known state.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "codex/switcher.h"
#include "common/json_file.h"
#include "common/settings.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

int usage() {
    std::cerr << "usage: switch_driver loop PROFILES [ROUNDS] [--threads T] [--restart]\n"
                 "       switch_driver closure PROFILES OUTDIR\n"
                 "       switch_driver watch KNOWNDIR STOPFILE\n";
    return 2;
}

int run_loop(const std::vector<std::string>& profiles, long rounds, int threads, bool restart) {
    std::atomic<long> switches{0}, errors{0};
    std::mutex err_mu;
    std::string first_error;
    auto worker = [&](int t) {
        for (long i = 0; rounds == 0 || i < rounds; ++i) {
            const auto& id = profiles[(static_cast<std::size_t>(i) + static_cast<std::size_t>(t)) %
                                      profiles.size()];
            try {
                vexaro::switch_profile(vexaro::RemoteConfigManager::fetch_effective_profiles(), id, restart);
                ++switches;
            } catch (const std::exception& e) {
                ++errors;
                std::lock_guard lock(err_mu);
                if (first_error.empty()) first_error = e.what();
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker, t);
    worker(0);
    for (auto& th : pool) th.join();
    std::cout << "switches=" << switches << " errors=" << errors << "\n";
    if (!first_error.empty()) std::cout << "first error: " << first_error << "\n";
    return errors == 0 ? 0 : 1;
}

int run_closure(const std::vector<std::string>& profiles, const fs::path& out_dir) {
    const auto config = vexaro::locations().CONFIG_PATH;
    const auto start = vexaro::read_file(config);
    if (!start) {
        std::cerr << "closure: " << config << " is missing\n";
        return 1;
    }
    std::vector<std::string> states{*start};
    std::set<std::string> seen{*start};
    for (std::size_t i = 0; i < states.size(); ++i) {
        for (const auto& id : profiles) {
            vexaro::platform::write_file_atomic(config, states[i], false);
            vexaro::switch_profile(vexaro::RemoteConfigManager::fetch_effective_profiles(), id, /*auto_restart=*/false);
            auto next = vexaro::read_file(config);
            if (next && seen.insert(*next).second) states.push_back(*next);
        }
        if (states.size() > 64) {
            std::cerr << "closure: the rewrites do not settle (more than 64 states)\n";
            return 1;
        }
    }
    vexaro::platform::write_file_atomic(config, *start, false);
    fs::create_directories(out_dir);
    for (std::size_t i = 0; i < states.size(); ++i) {
        vexaro::platform::write_file_atomic(out_dir / ("state_" + std::to_string(i) + ".toml"),
                                            states[i], false);
    }
    std::cout << states.size() << "\n";
    return 0;
}

int run_watch(const fs::path& known_dir, const fs::path& stop_file) {
    std::map<std::string, std::string> known;  // bytes -> state name
    for (const auto& entry : fs::directory_iterator(known_dir)) {
        if (auto bytes = vexaro::read_file(entry.path())) {
            known.emplace(*bytes, entry.path().stem().string());
        }
    }
    const auto config = vexaro::locations().CONFIG_PATH;
    std::map<std::string, long> per_state;
    long samples = 0, missing = 0, unknown = 0, changes = 0;
    std::string previous;
    std::error_code ec;
    while (!fs::exists(stop_file, ec)) {
        const auto bytes = vexaro::read_file(config);
        ++samples;
        if (!bytes) {
            ++missing;
            continue;
        }
        auto it = known.find(*bytes);
        if (it == known.end()) {
            if (unknown++ == 0) {
                vexaro::platform::write_file_atomic(stop_file.parent_path() / "unknown_state.toml",
                                                    *bytes, false);
            }
            continue;
        }
        ++per_state[it->second];
        if (it->second != previous) ++changes;
        previous = it->second;
    }
    std::cout << "samples=" << samples << " whole=" << (samples - missing - unknown)
              << " changes_seen=" << changes << " missing=" << missing << " broken=" << unknown
              << "\n";
    for (const auto& [name, n] : per_state) std::cout << "  " << name << ": " << n << "\n";
    return (missing == 0 && unknown == 0) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    try {
        if (args[0] == "loop" && args.size() >= 2) {
            long rounds = 0;
            int threads = 1;
            bool restart = false;
            for (std::size_t i = 2; i < args.size(); ++i) {
                if (args[i] == "--threads" && i + 1 < args.size()) {
                    threads = std::max(1, std::stoi(args[++i]));
                } else if (args[i] == "--restart") {
                    restart = true;
                } else {
                    rounds = std::stol(args[i]);
                }
            }
            const auto profiles = split_list(args[1]);
            if (profiles.empty()) return usage();
            return run_loop(profiles, rounds, threads, restart);
        }
        if (args[0] == "closure" && args.size() == 3) return run_closure(split_list(args[1]), args[2]);
        if (args[0] == "watch" && args.size() == 3) return run_watch(args[1], args[2]);
    } catch (const std::exception& e) {
        std::cerr << "switch_driver: " << e.what() << "\n";
        return 1;
    }
    return usage();
}
