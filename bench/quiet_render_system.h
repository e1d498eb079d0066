// A render system over the quiet GL back-end, with the core archive mounted and the scene
// layer's hooks installed: what the frame and post-process benchmarks draw through.

#pragma once

#include "bench/gl_empty_table.h"
#include "core/core_archive.h"
#include "engine/render/render_system.h"
#include "files/file_system.h"
#include "scene/graph/scene_render_hooks.h"

#include <memory>

namespace qn_bench {

struct QuietRenderSystem : QuietBackend {
	// Mounts the core archive and starts the render system at `resolution` (the render
	// system's own default when zero); false when there is no back-end or no archive.
	bool StartRenderSystem(qn::IntVector2 resolution = qn::IntVector2(0, 0)) {
		if (!backend)
			return false;
		qn::g_file_system = &files;
		if (!qn::MountCoreResources())
			return false;
		qn::InstallSceneRenderHooks();
		render_system = std::make_unique<qn::RenderSystem>();
		if (resolution.x > 0 && resolution.y > 0)
			render_system->SetInternalResolution(resolution);
		render_system->Initialize(backend, true);
		return true;
	}

	qn::FileSystem files;
	std::unique_ptr<qn::RenderSystem> render_system;
};

} // namespace qn_bench
