#include "common/log.h"

#include <memory>
#include <mutex>
#include <type_traits>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>

namespace vexaro {

namespace {

// spdlog's own level names are lower case; the log spells them INFO, WARNING, ...
class LevelFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        std::string_view name = "INFO";
        switch (msg.level) {
            case spdlog::level::warn:
                name = "WARNING";
                break;
            case spdlog::level::err:
                name = "ERROR";
                break;
            case spdlog::level::critical:
                name = "CRITICAL";
                break;
            case spdlog::level::debug:
                name = "DEBUG";
                break;
            case spdlog::level::trace:
                name = "TRACE";
                break;
            default:
                break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelFlag>();
    }
};

// spdlog takes the platform's own file names where it is built for them
// (wide on Windows), so a user folder in Vietnamese opens.
template <typename Name>
Name file_name_for(const std::filesystem::path& path) {
    if constexpr (std::is_same_v<Name, std::filesystem::path::string_type>) {
        return path.native();
    } else {
        return path.string();
    }
}

// Leaked on purpose: detached probe and update threads may still log while
// the process runs its exit handlers, so the logger and its lock are never
// destroyed. The log is flushed after every record; nothing is lost.
struct LogState {
    std::mutex mu;
    std::shared_ptr<spdlog::logger> logger;
};

LogState& state() {
    static auto* s = new LogState;
    return *s;
}

std::shared_ptr<spdlog::logger> current() {
    std::lock_guard lock(state().mu);
    return state().logger;
}

void write(spdlog::level::level_enum level, std::string_view message) {
    if (auto logger = current()) {
        logger->log(level, "{}", message);
    }
}

}  // namespace

bool open_log(const std::filesystem::path& path) {
    std::shared_ptr<spdlog::logger> logger;
    try {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(
            file_name_for<spdlog::filename_t>(path), false);
        logger = std::make_shared<spdlog::logger>("vexaro", std::move(sink));
    } catch (const spdlog::spdlog_ex&) {
        return false;
    }
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelFlag>('L').set_pattern("%Y-%m-%d %H:%M:%S,%e [%L] %v");
    logger->set_formatter(std::move(formatter));
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::trace);
    std::lock_guard lock(state().mu);
    state().logger = std::move(logger);
    return true;
}

void close_log() {
    std::lock_guard lock(state().mu);
    if (state().logger) state().logger->flush();
    state().logger.reset();
}

void flush_log() {
    if (auto logger = current()) logger->flush();
}

void log_info(std::string_view m) { write(spdlog::level::info, m); }
void log_warning(std::string_view m) { write(spdlog::level::warn, m); }
void log_error(std::string_view m) { write(spdlog::level::err, m); }
void log_critical(std::string_view m) { write(spdlog::level::critical, m); }

}  // namespace vexaro
