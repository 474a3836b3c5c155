#pragma once

#include <exception>
#include <string>

namespace vexaro {

// A full description of an exception for the log: its kind, its message and
// the chain of exceptions nested in it.
std::string describe_exception(const std::exception& e);

}  // namespace vexaro
