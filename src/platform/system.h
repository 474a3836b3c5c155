#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <typeinfo>

// The system itself: which one it is, its environment, its folders, and the
// process's own end.
namespace vexaro::platform {

enum class Os { windows, macos, linux_other };

// The system the program runs on. Tests may pretend to be another one (see
// common/test_hooks.h) so the per-system command sequences can be checked
// against recording stubs.
Os os();

std::optional<std::string> env(const char* name);
std::string home_directory();
std::filesystem::path temp_directory();
std::filesystem::path executable_path();

// Ends the whole process now: no handlers, no waiting for other threads.
[[noreturn]] void exit_now(int code);

// Sleeping goes through here so tests need not wait for real.
void sleep_for(std::chrono::milliseconds d);

// The name of a type as people write it (demangled where the compiler mangles).
std::string readable_type_name(const std::type_info& type);

}  // namespace vexaro::platform
