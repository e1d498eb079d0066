#include "foundation/version.h"

#include "foundation/build_info.h"

namespace qn {

const char *engine_version() { return QN_VERSION; } // the project version in CMakeLists.txt

const char *engine_build_sha() { return QN_BUILD_SHA; }

} // namespace qn
