#include "debug_ui/plus.h"

namespace qn {

Plus *g_plus = nullptr;

Plus::Plus() = default;

} // namespace qn
