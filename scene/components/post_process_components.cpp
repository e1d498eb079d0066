#include "scene/components/post_process_components.h"

namespace qn {

void RegisterPostProcessComponentFactories(ComponentRegistry *) {}

} // namespace qn
