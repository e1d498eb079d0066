#pragma once

#include "foundation/matrix4.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qn {

class Node;

// The pose a skinned draw deforms its vertices with: one skinning matrix per bone of the
// skeleton for this frame, and last frame's for the velocity pass. A display list's vertices
// name bones by their position in the list's palette, which maps them to these matrices.
//
// The scene's object that owns the skeleton also records which node drives each bone; the three
// vectors then have one entry per bone. The draw side reads only the matrices.
class Skeleton {
public:
	std::vector<std::shared_ptr<Node>> bone_nodes; // entry i drives bone i; an empty entry drives nothing
	std::vector<Matrix4> bones;                    // skin matrices of this frame, in the object's space
	std::vector<Matrix4> previous_bones;           // as many as `bones`; empty means "same as this frame"
};

// The bones one display list's vertices refer to, in palette order (skeleton bone indices).
using BonePalette = std::vector<uint16_t>;

} // namespace qn
