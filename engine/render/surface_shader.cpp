/*
 * Builds the GPU programs one surface needs: a program per render pass, in a plain and an
 * instanced variant. Create goes through the variants and passes; BuildPassProgram drops the
 * passes that the current settings rule out, and AssembleSource puts the surface's code into a
 * shared template behind a block of defines. The renderer then compiles the programs, and as they
 * finish OnProgramDone makes the surface ready once none is outstanding. The render system's count
 * of pending compilations rises and falls along the way, and surfaces share the template cache
 * under its own mutex.
 */
#include "engine/render/surface_shader.h"

#include "engine/render/render_system.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/renderer/renderer.h"
#include "files/file_system.h"
#include "foundation/format.h"
#include "foundation/log.h"

#include <charconv>
#include <cstring>
#include <vector>

namespace qn {

std::mutex SurfaceTemplateCache::mutex;
std::map<std::string, std::shared_ptr<Shader>> SurfaceTemplateCache::templates;

namespace {

constexpr const char *kTemplatePath = "@core/shaders/surface.i";
// Bits of a surface's kind, which BuildPassProgram copies into the attributes; the continuous
// normals bit is added there from a render system setting.
constexpr uint8_t kAttributeSkinned = 1;
constexpr uint8_t kAttributeTerrain = 2;
constexpr uint8_t kAttributeContinuousNormals = 4;

// A file's text up to its first NUL; empty when it cannot be read.
std::string ReadWholeText(const std::string &path) {
	if (!g_file_system)
		return {};
	std::string text = g_file_system->FileToString(path);
	text.resize(std::strlen(text.c_str()));
	return text;
}

bool IsTokenDelimiter(char c) {
	switch (c) {
	case ' ':
	case '\t':
	case '\r':
	case '\n':
	case '"':
	case '(':
	case ')':
	case '*':
	case '+':
	case ',':
	case '/':
	case ':':
	case ';':
	case '<':
	case '=':
	case '>':
	case '[':
	case ']':
		return true;
	default:
		return false;
	}
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// These range tests rely on the order of the RenderPass enumerators: FS_Constant first, then the
// light passes from FS_PointLight to FS_SpotLightProjectionShadowMap. A light pass placed outside
// that range would miss its defines and escape the skip rules.
bool PassIsForward(uint8_t pass) { return pass >= RenderPass::FS_Constant && pass <= RenderPass::FS_SpotLightProjectionShadowMap; }
bool PassIsLight(uint8_t pass) {
	return pass >= RenderPass::FS_PointLight && pass <= RenderPass::FS_SpotLightProjectionShadowMap;
}
// Depth counts too, although it is no light pass; AssembleSource therefore tests PassIsLight as
// well before it defines LIGHT_CAST_SHADOW.
bool PassUsesShadowMap(uint8_t pass) {
	return pass == RenderPass::Depth || pass == RenderPass::FS_PointLightShadowMap ||
	       pass == RenderPass::FS_LinearLightShadowMap || pass == RenderPass::FS_SpotLightShadowMap ||
	       pass == RenderPass::FS_SpotLightProjectionShadowMap;
}

// Whether the pass is skipped for that surface under the render system's current settings.
bool SkipPass(const RenderSystem &render_system, uint16_t surface_flags, uint8_t pass) {
	const bool blended = (surface_flags & (SurfaceBlendAlpha | SurfaceBlendAdditive)) != 0;
	// The deferred technique still draws its transparent and framebuffer-dependent sequences
	// with the forward passes, so blended surfaces keep them.
	if (render_system.technique == TechniqueDeferred && PassIsForward(pass) && !blended)
		return true;
	if (render_system.technique == TechniqueForward && pass == RenderPass::DS)
		return true;
	// With shadows off, the light passes without a shadow map remain: FS_PointLight is built,
	// FS_PointLightShadowMap is not.
	if (!(render_system.shadow_map_flags & 1) && PassUsesShadowMap(pass))
		return true;
	if ((surface_flags & SurfaceNoLight) && PassIsLight(pass))
		return true;
	return false;
}

const char *PassDefine(uint8_t pass) {
	switch (pass) {
	case RenderPass::Depth: return "#define IS_DEPTH_PASS\n";
	case RenderPass::DS: return "#define IS_DEFERRED_ATTRIBUTE_PASS\n";
	case RenderPass::FS_Constant: return "#define IS_FORWARD_CONSTANT_PASS\n";
	case RenderPass::PP_NormalDepth: return "#define IS_POSTPROCESS_NORMALDEPTH_PASS\n";
	case RenderPass::PP_Velocity: return "#define IS_POSTPROCESS_VELOCITY_PASS\n";
	case RenderPass::Picking: return "#define IS_PICKING_PASS\n";
	default: return PassIsLight(pass) ? "#define IS_FORWARD_LIGHT_CONTRIBUTION_PASS\n" : "";
	}
}

// The threshold as "%f" prints it in the C locale: the program text must not depend on the
// process locale, whose decimal comma the shader compiler would reject.
std::string PrintThreshold(float threshold) {
	// 64 characters hold any finite float in this form: at most 39 digits before the point, 6
	// after it, the point itself and a sign.
	char buffer[64];
	const auto result = std::to_chars(buffer, buffer + sizeof(buffer), double(threshold), std::chars_format::fixed, 6);
	return std::string(buffer, result.ptr);
}

// Keeps the render system's count of unfinished compilations up for as long as a program's
// done callback is waiting: released when the callback ran, or when the program died without
// finishing, so the render system's Free never waits for a program nobody will finish.
std::shared_ptr<void> CountPendingCompilation(RenderSystem &render_system) {
	++render_system.pending_compilations;
	return std::shared_ptr<void>(nullptr, [rs = &render_system](void *) { --rs->pending_compilations; });
}

} // namespace

// The table holds the plain programs first and then the instanced ones, so pass 3 instanced is at
// PassCount + 3. A slot is empty when its pass was skipped or not built. The result refers into
// the table, which RebuildPrograms and Free reset, so a caller that wants to keep the program must
// copy the pointer.
const std::shared_ptr<GpuShader> &SurfaceShader::GetProgram(RenderPass::Pass pass, bool instanced) const {
	static const std::shared_ptr<GpuShader> none;
	if (pass >= RenderPass::PassCount)
		return none;
	return programs[(instanced ? RenderPass::PassCount : 0) + pass];
}

bool SurfaceShader::Create(RenderSystem &render_system, const std::shared_ptr<Shader> &shader) {
	debug(format("Create surface shader '%1'").arg(name));
	SetNotReady();
	{
		std::lock_guard lock(source_mutex);
		source = shader;
	}
	if (!shader)
		return true;
	variables = shader->variables;
	SetSurfaceFlags(shader->surface_flags);

	std::vector<std::pair<std::shared_ptr<Shader>, std::shared_ptr<GpuShader>>> built;
	for (uint8_t variant = 0; variant < VariantCount; ++variant) {
		if (variant == 1 && (shader->surface_kind & kAttributeTerrain))
			break;
		for (uint8_t pass = 0; pass < RenderPass::PassCount; ++pass) {
			auto result = BuildPassProgram(render_system, *shader, *this, pass, variant);
			if (result.first && result.second)
				built.push_back(std::move(result));
		}
	}
	// Every slot is filled before the first compilation can finish, so OnProgramDone never sees
	// a half-built table.
	for (auto &[program_source, program] : built) {
		if (render_system.renderer)
			render_system.renderer->CreateShader(program, program_source);
	}
	return true;
}

std::pair<std::shared_ptr<Shader>, std::shared_ptr<GpuShader>> SurfaceShader::BuildPassProgram(
	RenderSystem &render_system, const Shader &surface, SurfaceShader &surface_shader, uint8_t pass,
	uint8_t variant) {
	if (!render_system.initialised.load() || pass >= RenderPass::PassCount || variant >= VariantCount)
		return {};
	// The count covers the build itself; the program handed back carries its own count until its
	// compilation finished.
	auto building = CountPendingCompilation(render_system);

	// A skipped pass leaves its slot empty and is no failure, unlike the two SetFailed cases
	// below.
	if (SkipPass(render_system, surface.surface_flags, pass))
		return {};
	if (surface.variants.empty() || !surface.variants[0]) {
		surface_shader.SetFailed();
		return {};
	}

	auto program_source = std::make_shared<Shader>();
	// AssembleSource rewrites the text in place, so it works on a copy; the surface keeps its own
	// code for the other passes and for RebuildPrograms.
	surface.CopyVariant(*program_source, 0);
	program_source->surface_flags = surface.surface_flags;
	program_source->surface_kind = surface.surface_kind;
	program_source->alpha_threshold = surface.alpha_threshold;
	program_source->name += "_" + GetRenderPassName(static_cast<RenderPass::Pass>(pass));
	if (variant == 1)
		program_source->name += "_instanced";

	uint8_t attributes = surface.surface_kind;
	if (render_system.assume_continuous_normals)
		attributes |= kAttributeContinuousNormals;
	// A threshold of 128 becomes 128 / 255 and is printed as 0.501961.
	const float threshold = static_cast<float>(surface.alpha_threshold / 255.0);

	if (!AssembleSource(*program_source->variants[0], pass, attributes, surface.surface_flags, threshold, variant == 1)) {
		surface_shader.SetFailed();
		return {};
	}
	if (!render_system.renderer)
		return {};

	std::shared_ptr<GpuShader> program = render_system.renderer->NewShader(program_source->name);
	surface_shader.programs[variant * RenderPass::PassCount + pass] = program;

	std::weak_ptr<SurfaceShader> owner;
	// The callback holds the surface weakly, so a program still compiling does not keep a dropped
	// surface alive, and its end is then ignored. The surface has to be owned by a shared pointer
	// for the notice to reach it; otherwise `owner` stays empty.
	if (auto self = surface_shader.weak_from_this().lock())
		owner = std::static_pointer_cast<SurfaceShader>(self);
	program->CallWhenDone([owner, compiling = CountPendingCompilation(render_system)] {
		if (auto shader = owner.lock())
			shader->OnProgramDone();
	});
	return {program_source, program};
}

bool SurfaceShader::AssembleSource(ShaderVariant &variant, uint8_t pass, uint8_t attributes, uint16_t surface_flags,
	float alpha_threshold, bool instanced) {
	std::string &vertex_global = variant.stages[0].global;
	std::string &pixel_global = variant.stages[1].global;
	const std::string &vertex_source = variant.stages[0].source;
	const std::string &pixel_source = variant.stages[1].source;

	// The surface's text is searched before the loop below wraps it in the template:
	// `vertex_source` and `pixel_source` refer to the very strings that loop replaces, and tokens
	// of the template itself could then match.
	std::string defines;
	if (ShaderSourceHasToken(vertex_source, "%position%", true))
		defines += "#define VERTEX_SHADER_WRITES_TO_POSITION\n";
	if (ShaderSourceHasToken(pixel_source, "vPixelPos", false))
		defines += "#define PIXEL_SHADER_REQUIRES_VPIXELPOS\n";
	// The range covers the light passes and the enumerators after them up to PP_Velocity. Outside
	// it and DS, the normal is asked for just when the surface's pixel code names it.
	if (pass == RenderPass::DS || (pass >= RenderPass::FS_PointLight && pass <= RenderPass::PP_Velocity) ||
		ShaderSourceHasToken(pixel_source, "vPixelNormal", false))
		defines += "#define PIXEL_SHADER_REQUIRES_VPIXELNORMAL\n";
	if (ShaderSourceHasToken(vertex_source, "%normal%", true))
		defines += "#define VERTEX_SHADER_WRITES_TO_NORMAL\n";
	if (ShaderSourceHasToken(pixel_source, "%normal%", true))
		defines += "#define PIXEL_SHADER_WRITES_TO_NORMAL\n";
	if (ShaderSourceHasToken(pixel_source, "%out.color%", true) || ShaderSourceHasToken(pixel_source, "%out.color0%", true))
		defines += "#define PIXEL_SHADER_WRITES_TO_FRAGMENT\n";
	if (surface_flags & SurfaceAlphaTest)
		defines += "#define ALPHA_TEST_THRESHOLD " + PrintThreshold(alpha_threshold) + "\n";
	if (attributes & kAttributeSkinned)
		defines += "#define USE_SKINNING\n";
	if (attributes & kAttributeTerrain)
		defines += "#define IS_TERRAIN\n";
	if (attributes & kAttributeContinuousNormals)
		defines += "#define ASSUME_CONTINUOUS_NORMALS\n";

	const std::string common = ReadWholeText("@core/shaders/common.i") + "\n";
	vertex_global += common;
	pixel_global += common;

	if (instanced)
		defines += "#define USE_HW_INSTANCING\n";
	defines += PassDefine(pass);
	if (PassIsLight(pass))
		pixel_global += ReadWholeText("@core/shaders/default_light_model.i") + "\n";
	if (pass == RenderPass::FS_PointLight || pass == RenderPass::FS_PointLightShadowMap)
		defines += "#define POINT_LIGHT_MODEL\n";
	if (pass >= RenderPass::FS_SpotLight && pass <= RenderPass::FS_SpotLightProjectionShadowMap)
		defines += "#define SPOT_LIGHT_MODEL\n";
	if (pass == RenderPass::FS_LinearLight || pass == RenderPass::FS_LinearLightShadowMap)
		defines += "#define LINEAR_LIGHT_MODEL\n";
	if (PassIsLight(pass) && PassUsesShadowMap(pass)) {
		defines += "#define LIGHT_CAST_SHADOW\n";
		pixel_global += ReadWholeText("@core/shaders/shadow_common.i") + "\n";
	}
	if (pass == RenderPass::FS_SpotLightProjection || pass == RenderPass::FS_SpotLightProjectionShadowMap)
		defines += "#define USE_PROJECTION_MAP\n";
	defines += "\n";

	const std::shared_ptr<Shader> pass_template = SurfaceTemplateCache::Get(kTemplatePath);
	if (!pass_template || pass_template->variants.empty() || !pass_template->variants[0])
		return false;
	const ShaderVariant &template_variant = *pass_template->variants[0];
	CopyShaderVariables(variant, template_variant);
	for (uint8_t stage = 0; stage < 2; ++stage) {
		ShaderStageSource &code = variant.stages[stage];
		const ShaderStageSource &frame = template_variant.stages[stage];
		// The defines come first so that they are in effect for the text after them. The surface's
		// own globals follow, then the includes appended above, then the template's globals.
		code.global = defines + code.global + frame.global;
		// A copy, because the cached template is shared with later programs and must keep its
		// %shader_code% marker.
		std::string assembled = frame.source;
		replace_all(assembled, "%shader_code%", code.source);
		code.source = std::move(assembled);
	}
	return true;
}

void SurfaceShader::RebuildPrograms(RenderSystem &render_system) {
	std::shared_ptr<Shader> kept = GetSource();
	if (!kept)
		return;
	SetNotReady();
	// Create writes just the slots of the passes it builds, so without this a pass that the new
	// settings skip would keep its old program.
	for (auto &program : programs)
		program.reset();
	Create(render_system, kept);
}

void SurfaceShader::OnProgramDone() {
	// An empty slot is a pass without a program and holds nothing back. With three programs, a
	// callback that finds one of them unfinished returns here and leaves the rest to a later one.
	for (const auto &program : programs)
		if (program && !program->IsDone())
			return;
	// Programs may finish on different threads, and more than one may find the table complete:
	// only the one that moves the state out of pending wakes the waiters, and it does so outside
	// any lock, since those callbacks may build further resources.
	int32_t expected = Pending;
	// A surface already marked as failed is no longer Pending and stays as it is, even when its
	// remaining programs finish.
	if (state.compare_exchange_strong(expected, Ready))
		NotifyDone();
}

void SurfaceShader::Free() {
	SetNotReady();
	for (auto &program : programs)
		program.reset();
	variables.reset();
	std::lock_guard lock(source_mutex);
	source.reset();
}

std::shared_ptr<Shader> SurfaceShader::GetSource() const {
	std::lock_guard lock(source_mutex);
	return source;
}

bool ShaderSourceHasToken(const std::string &text, const std::string &token, bool assignment) {
	if (token.empty())
		return false;
	// The delimiters on both sides keep longer names out. For vPixelPos in `float3 vPixelPosition,
	// vPixelPos;` the hit at 7 is followed by an i and passed over; the one at 23 stands between a
	// blank and a semicolon and counts. The start and end of the text serve as delimiters too.
	for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) {
		if (at > 0 && !IsTokenDelimiter(text[at - 1]))
			continue;
		size_t end = at + token.size();
		if (end < text.size() && !IsTokenDelimiter(text[end]))
			continue;
		if (!assignment)
			return true;
		// For an assignment, the next character that is not blank must be an equals sign:
		// `%normal% = n;` counts, `n = %normal%;` does not.
		while (end < text.size() && IsBlank(text[end]))
			++end;
		if (end < text.size() && text[end] == '=')
			return true;
	}
	return false;
}

uint8_t SelectRenderPrimitiveList(const SurfaceShader &surface, int list_kind) {
	// SequenceCount is the answer for no list: under list kind 1, a surface that is blended or
	// casts no shadow goes nowhere. Other kinds choose between Transparent and Opaque by blending
	// alone.
	const uint16_t flags = surface.GetSurfaceFlags();
	const bool blended = (flags & (SurfaceBlendAlpha | SurfaceBlendAdditive)) != 0;
	if (list_kind == 1)
		return !blended && (flags & SurfaceCastShadow) ? RenderPass::Shadow : RenderPass::SequenceCount;
	return blended ? RenderPass::Transparent : RenderPass::Opaque;
}

std::shared_ptr<Shader> SurfaceTemplateCache::Get(const std::string &path) {
	// Held while the file is read and parsed, so two threads asking for the same template do not
	// both parse it. Callers share the parsed result and must treat it as read-only.
	std::lock_guard lock(mutex);
	auto found = templates.find(path);
	if (found != templates.end())
		return found->second;
	const std::string text = ReadWholeText(path);
	// A template that could not be read is not kept, so that a later request (once the core
	// resources are mounted) still finds it.
	if (text.empty())
		return nullptr;
	auto parsed = std::make_shared<Shader>();
	parsed->name = path;
	ParseShaderSource(*parsed, text);
	templates.emplace(path, parsed);
	return parsed;
}

} // namespace qn
