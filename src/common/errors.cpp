/*
 * Unwinds an exception's nested causes into one text, outermost first, by rethrowing each and
 * recursing inside its handler.
 */
#include "common/errors.h"

#include <typeinfo>

#include "platform/platform.h"

namespace vexaro {

namespace {

void describe_into(const std::exception& e, std::string& out, int depth) {
    out += platform::readable_type_name(typeid(e)) + ": " + e.what();
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        // Depth starts at 0, so at most 16 std::exception causes follow the outermost; further
        // ones are dropped.
        if (depth < 16) {
            out += "\n  gây ra bởi ";
            describe_into(inner, out, depth + 1);
        }
    } catch (...) {
        out += "\n  gây ra bởi một lỗi không rõ loại";
    }
}

}  // namespace

std::string describe_exception(const std::exception& e) {
    std::string out;
    describe_into(e, out, 0);
    return out;
}

}  // namespace vexaro
