#pragma once

#include "engine/render/render_pass.h"
#include "engine/render/render_primitive.h"
#include "foundation/task.h"

#include <memory>

namespace qn {

class Node;

// Copies the primitives of one sequence that a light reaches, on any worker, while the render
// thread draws. It holds its light node; the camera lists it reads belong to the render system,
// and every cull task is waited for before the sequence that started it ends.
class LightCullPrimitivesTask : public task {
public:
	LightCullPrimitivesTask(std::shared_ptr<Node> light, RenderPass::Sequence sequence,
		const RenderPrimitiveLists *source)
	    : light(std::move(light)), sequence(sequence), source(source) {}

	void run() override;

	std::shared_ptr<Node> light;
	RenderPass::Sequence sequence;
	const RenderPrimitiveLists *source;
	RenderPrimitiveLists lists; // the culled copies
};

// What forward drawing keeps per visible light for one sequence.
struct LightEntry {
	std::shared_ptr<LightCullPrimitivesTask> cull;
	std::shared_ptr<task_set> shadow_set;
	bool shadow = false; // the light's shadow map is drawn for this sequence
};

// The forward pass of a light: by model (point, linear, spot), with its shadow map drawn, with
// a projection texture. Point and linear lights have no projection form.
RenderPass::Pass GetForwardLightPass(int32_t model, bool shadow, bool projection);

} // namespace qn
