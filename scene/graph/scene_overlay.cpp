#include "scene/graph/scene_overlay.h"

namespace qn {

void SimpleGraphicSceneOverlay::SetIs2DOverlay(bool value) {
	ApplyOrQueue(*this, [value](SimpleGraphicSceneOverlay &overlay) { overlay.is_2d = value; });
}

} // namespace qn
