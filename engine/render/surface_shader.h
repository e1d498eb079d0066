#pragma once

#include "engine/render/render_pass.h"
#include "engine/renderer/gpu_resource.h"
#include "engine/shader/shader.h" // the surface flags

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace qn {

class GpuShader;
class RenderSystem;
struct ShaderVariableTable;

// A surface turned into programs: one per render pass, plain and hardware-instanced. Each
// program is the surface's code inserted into the core pass template, behind the defines the
// surface, the pass and the variant choose.
class SurfaceShader : public GpuResource {
public:
	static constexpr unsigned VariantCount = 2; // 0 plain, 1 instanced

	explicit SurfaceShader(std::string name = {}) : GpuResource(std::move(name)) {}

	// Builds every program of the current technique and hands them to the renderer; the shader
	// becomes ready once each of them is done. Keeps `source` for a later rebuild. Always true.
	bool Create(RenderSystem &render_system, const std::shared_ptr<Shader> &source);
	// Builds the program of one pass and variant and stores it in its slot; both empty where the
	// pass is skipped or the build failed. The program is not handed to the renderer here.
	static std::pair<std::shared_ptr<Shader>, std::shared_ptr<GpuShader>> BuildPassProgram(
		RenderSystem &render_system, const Shader &surface, SurfaceShader &surface_shader, uint8_t pass,
		uint8_t variant);
	// Rewrites the variant's stage texts into the program of that pass: defines, includes and
	// the template around the surface code. False only when the template has no variant.
	static bool AssembleSource(ShaderVariant &variant, uint8_t pass, uint8_t attributes, uint16_t surface_flags,
		float alpha_threshold, bool instanced);
	// Drops the programs and builds them again from the kept source, for the technique and the
	// shadow support now set on the render system. Nothing happens without a kept source.
	void RebuildPrograms(RenderSystem &render_system);
	// Runs when any program leaves pending: ready once every built program is done.
	void OnProgramDone();
	// Back to pending without notification; programs, variable table and kept source released.
	void Free();

	// The program of that pass and variant; empty where the pass is not built.
	const std::shared_ptr<GpuShader> &GetProgram(RenderPass::Pass pass, bool instanced) const;
	// The parsed surface the programs were built from; empty before Create and after Free.
	std::shared_ptr<Shader> GetSource() const;

	// The flags as a frame reads and a (re)load writes them: a load may run on a task worker
	// while a frame on another thread pushes the surface's primitives, so both go through an
	// atomic access (a plain load or store on this processor).
	uint16_t GetSurfaceFlags() const {
		return std::atomic_ref<uint16_t>(const_cast<uint16_t &>(surface_flags)).load(std::memory_order_relaxed);
	}
	void SetSurfaceFlags(uint16_t flags) {
		std::atomic_ref<uint16_t>(surface_flags).store(flags, std::memory_order_relaxed);
	}

	std::shared_ptr<GpuShader> programs[VariantCount * RenderPass::PassCount]; // variant x 14 + pass
	std::shared_ptr<ShaderVariableTable> variables;
	alignas(std::atomic_ref<uint16_t>::required_alignment) uint16_t surface_flags = 0; // ShaderSurfaceFlag bits

private:
	mutable std::mutex source_mutex;
	std::shared_ptr<Shader> source;
};

// Whether `token` occurs in `text` as a whole token; with `assignment`, only where the next
// character that is not blank is '='.
bool ShaderSourceHasToken(const std::string &text, const std::string &token, bool assignment);

// The list a primitive of that surface goes to: list kind 1 asks for the shadow casters, any
// other kind for the visible lists. RenderPass::SequenceCount means no list.
uint8_t SelectRenderPrimitiveList(const SurfaceShader &surface, int list_kind);

// Parsed pass templates, by path, for the whole process; read and parsed on first request and
// kept for good.
class SurfaceTemplateCache {
public:
	static std::shared_ptr<Shader> Get(const std::string &path);

private:
	static std::mutex mutex;
	static std::map<std::string, std::shared_ptr<Shader>> templates;
};

} // namespace qn
