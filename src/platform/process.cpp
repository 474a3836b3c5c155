/*
 * Defines the two seams process.h declares extern, so all platforms share them.
 */
#include "platform/process.h"

namespace vexaro::platform {

VEXARO_SEAM(Seam<std::optional<std::filesystem::path>>, system_directory_seam);
VEXARO_SEAM(Seam<std::function<std::vector<ProcessEntry>()>>, process_table_seam);

}  // namespace vexaro::platform
