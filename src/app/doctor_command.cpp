/*
 * Runs the health check once, then prints that one report as JSON or text.
 */
#include "app/doctor_command.h"

#include <ostream>

#include "app/commands.h"
#include "ops/doctor.h"

namespace vexaro {

int run_doctor_command(bool json, std::ostream& out) {
    const auto report = run_doctor();
    if (json) {
        out << dump_pretty(report.to_json()) << std::endl;
    } else {
        out << "🩺 Kiểm tra Vexaro và Codex\n\n" << doctor_report_text(report) << std::flush;
    }
    // Both formats end here, so --json changes the output but not the status.
    return report.faults() > 0 ? kCommandFailed : kCommandDone;
}

}  // namespace vexaro
