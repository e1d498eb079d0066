#pragma once

#include "foundation/matrix4.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qn {

// The pose a skinned draw deforms its vertices with: one skinning matrix per bone of the
// skeleton for this frame, and last frame's for the velocity pass. A display list's vertices
// name bones by their position in the list's palette, which maps them to these matrices.
class Skeleton {
public:
	std::vector<Matrix4> bones;
	std::vector<Matrix4> previous_bones; // as many as `bones`; empty means "same as this frame"
};

// The bones one display list's vertices refer to, in palette order (skeleton bone indices).
using BonePalette = std::vector<uint16_t>;

} // namespace qn
