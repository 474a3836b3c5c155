#include <ostream>

#include "app/startup.h"

namespace vexaro {

void print_status_line(std::ostream& out) {
    out << "Current: (chưa hỗ trợ trong bản dựng này)" << std::endl;
}

}  // namespace vexaro
