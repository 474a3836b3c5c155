#pragma once

#include <iosfwd>

namespace vexaro {

// `vexaro doctor [--json]`: the health check's report on out; 1 when any
// check is a fault, else 0.
int run_doctor_command(bool json, std::ostream& out);

}  // namespace vexaro
