// Render states, vertex and index sources, viewport and clipping, clears, draws and captures.

#include "plugins/gles_backend/gles_backend.h"

#include "engine/renderer/vertex_layout.h"
#include "picture/picture.h"

#include <array>
#include <cstring>
#include <type_traits>

namespace qn {

namespace {

const GLenum component_types[] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT,
	GL_FLOAT, GL_FLOAT};
const uint8_t component_sizes[] = {1, 1, 2, 2, 4, 4, 4, 4};
const GLenum depth_functions[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL,
	GL_ALWAYS};
const GLenum blend_factors[] = {GL_ZERO, GL_ONE, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
	GL_ONE_MINUS_DST_ALPHA};

template <typename T, size_t N> GLenum Lookup(const T (&table)[N], uint32_t value) {
	return value < N ? table[value] : table[0];
}

// A table widened to every value of a byte-sized enumeration, values past the table taking its
// first entry as Lookup does: the lookups of every draw need no range test.
template <typename T, size_t N> constexpr std::array<T, 256> Widen(const T (&table)[N]) {
	std::array<T, 256> wide{};
	for (size_t i = 0; i < wide.size(); ++i)
		wide[i] = i < N ? table[i] : table[0];
	return wide;
}

constexpr GLenum primitive_mode_table[] = {GL_LINES, GL_TRIANGLES, GL_POINTS};
constexpr GLenum index_type_table[] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT};
constexpr uint8_t index_size_shift_table[] = {0, 1, 2}; // 1, 2 and 4 bytes; 1 byte for other values
static_assert(std::is_same_v<std::underlying_type_t<GpuPrimitiveType>, uint8_t> &&
	std::is_same_v<std::underlying_type_t<IndexType>, uint8_t>, "the draw tables cover every byte value");
constexpr std::array<GLenum, 256> primitive_modes = Widen(primitive_mode_table);
constexpr std::array<GLenum, 256> index_types = Widen(index_type_table);
constexpr std::array<uint8_t, 256> index_size_shifts = Widen(index_size_shift_table);

const EglShader *Program(const std::shared_ptr<GpuShader> &shader) {
	return static_cast<const EglShader *>(shader.get());
}

// Differences in floating point, then each value truncated toward zero.
struct PixelRect {
	GLint x, y;
	GLsizei width, height;
};
PixelRect ToPixels(const Rect &rect) {
	return PixelRect{GLint(rect.sx), GLint(rect.sy), GLsizei(rect.ex - rect.sx), GLsizei(rect.ey - rect.sy)};
}

} // namespace

// --- render states ---

void GlesBackend::SetFillMode(FillMode mode) {
	if (mode == FillSolid)
		gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	else if (mode == FillWireframe)
		gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
}

void GlesBackend::SetCullFace(CullFace face) {
	if (face == CullFront)
		gl.CullFace(GL_FRONT);
	else if (face == CullBack)
		gl.CullFace(GL_BACK);
}

static void Switch(const GlFunctions &gl, GLenum capability, bool enable) {
	if (enable)
		gl.Enable(capability);
	else
		gl.Disable(capability);
}

void GlesBackend::EnableCulling(bool enable) { Switch(gl, GL_CULL_FACE, enable); }
void GlesBackend::SetDepthFunc(DepthFunc function) { gl.DepthFunc(Lookup(depth_functions, uint32_t(function))); }
void GlesBackend::EnableDepthTest(bool enable) { Switch(gl, GL_DEPTH_TEST, enable); }
void GlesBackend::EnableDepthWrite(bool enable) { gl.DepthMask(enable ? GL_TRUE : GL_FALSE); }
void GlesBackend::SetBlendFunc(BlendFunc source, BlendFunc destination) {
	gl.BlendFunc(Lookup(blend_factors, uint32_t(source)), Lookup(blend_factors, uint32_t(destination)));
}
void GlesBackend::EnableBlending(bool enable) { Switch(gl, GL_BLEND, enable); }
void GlesBackend::EnableAlphaToCoverage(bool enable) { Switch(gl, GL_SAMPLE_ALPHA_TO_COVERAGE, enable); }
void GlesBackend::SetColorMask(bool red, bool green, bool blue, bool alpha) {
	gl.ColorMask(red ? GL_TRUE : GL_FALSE, green ? GL_TRUE : GL_FALSE, blue ? GL_TRUE : GL_FALSE,
		alpha ? GL_TRUE : GL_FALSE);
}

void GlesBackend::SetPolygonDepthOffset(float slope_factor, float constant) {
	Switch(gl, GL_POLYGON_OFFSET_FILL, !(slope_factor == 0.f && constant == 0.f));
	gl.PolygonOffset(slope_factor, constant);
}

void GlesBackend::EnableClipPlane(int32_t index) { gl.Enable(GLenum(GL_CLIP_DISTANCE0 + index)); }
void GlesBackend::DisableClipPlane(int32_t index) { gl.Disable(GLenum(GL_CLIP_DISTANCE0 + index)); }
void GlesBackend::SetClipPlane(int32_t, float, float, float, float) {
	// Clip distances are written by the vertex programs; there is no plane to set.
}

// --- sources ---

void GlesBackend::SetIndexSource(const GpuBuffer &buffer) {
	gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<const EglBuffer &>(buffer).gl_name);
}

void GlesBackend::ResetIndexSource() { gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0); }

namespace {

const int8_t no_locations[kBuiltinAttributeCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
	-1};

// The bytes 0-7 and 8-15 of a 17-byte key, and its last byte.
struct Key17 {
	uint64_t low, high;
	uint8_t last;
};

Key17 LoadKey17(const void *bytes) {
	static_assert(sizeof(VertexLayout) == 17 && kBuiltinAttributeCount == 17, "keys of 17 bytes");
	Key17 key;
	std::memcpy(&key.low, bytes, 8);
	std::memcpy(&key.high, static_cast<const uint8_t *>(bytes) + 8, 8);
	key.last = static_cast<const uint8_t *>(bytes)[16];
	return key;
}

// Whether the binding is current and was worked out from this layout. One branch for the whole
// comparison: the words are compared without short-circuits.
inline bool Matches(const VertexBinding &binding, const VertexLayout &layout) {
	const Key17 a = LoadKey17(&binding.layout), b = LoadKey17(&layout);
	return ((a.low ^ b.low) | (a.high ^ b.high) | uint64_t(a.last ^ b.last) | binding.stale) == 0;
}

// Works the binding out from the layout and the locations: for each attribute of the layout
// before the end of the list, its array when the program reads it, and its bytes in any case.
void Build(VertexBinding &binding, const VertexLayout &layout, const int8_t *locations) {
	binding.layout = layout;
	std::memcpy(binding.locations, locations, sizeof(binding.locations));
	binding.array_count = 0;
	binding.mask = 0;
	uint32_t offset = 0;
	for (const VertexLayout::Attribute &attribute : layout.attributes) {
		if (attribute.semantic >= VertexLayout::EndOfList)
			break;
		const uint32_t format = attribute.format;
		const uint32_t type = (format >> 4) & 7;
		const int32_t location = locations[attribute.semantic];
		if (location != -1) {
			binding.arrays[binding.array_count++] = VertexBinding::Array{GLuint(location), component_types[type],
				GLsizei(layout.stride), uint16_t(offset), uint8_t(format & 15),
				GLboolean((format & 128) ? GL_TRUE : GL_FALSE)};
			if (location < 32)
				binding.mask |= 1u << location;
		}
		const uint32_t size = (format & 15) * component_sizes[type];
		offset += size + (size & 1); // odd sizes advance to the next even byte
	}
}

inline void SendArray(const GlFunctions &gl, const VertexBinding::Array &array) {
	gl.VertexAttribPointer(array.location, array.count, array.type, array.normalized, array.stride,
		reinterpret_cast<const void *>(uintptr_t(array.offset)));
}


} // namespace

// Starts on a cache line of its own, as the other functions of every draw do.
[[gnu::aligned(64)]] void GlesBackend::SetVertexSource(const GpuBuffer &buffer, const VertexLayout &layout) {
	// The layout is compared before the first call so that it need not be kept across the calls.
	// Everything is read from the back-end again after each call rather than kept in registers,
	// and the last pointer goes as a tail call.
	if (!Matches(vertex_binding, layout)) [[unlikely]]
		return SetVertexSourceAgain(buffer, layout);
	gl.BindBuffer(GL_ARRAY_BUFFER, static_cast<const EglBuffer &>(buffer).gl_name);
	if (vertex_binding.array_count == 0) [[unlikely]]
		return;
	for (uint32_t i = 0; i + 1 < vertex_binding.array_count; ++i)
		SendArray(gl, vertex_binding.arrays[i]);
	SendArray(gl, vertex_binding.arrays[vertex_binding.array_count - 1]);
}

void GlesBackend::SetVertexSourceAgain(const GpuBuffer &buffer, const VertexLayout &layout) {
	gl.BindBuffer(GL_ARRAY_BUFFER, static_cast<const EglBuffer &>(buffer).gl_name);
	const EglShader *program = Program(bound_shader);
	const int8_t *locations = program ? program->attribute_locations : no_locations;
	if (std::memcmp(&vertex_binding.layout, &layout, sizeof(layout)) != 0 ||
		std::memcmp(vertex_binding.locations, locations, sizeof(vertex_binding.locations)) != 0)
		Build(vertex_binding, layout, locations);
	for (uint32_t i = 0; i < vertex_binding.array_count; ++i)
		SendArray(gl, vertex_binding.arrays[i]);
	if (vertex_binding.mask != enabled_attribute_mask)
		SwitchAttributeArrays(vertex_binding.mask);
	vertex_binding.stale = 0;
}

void GlesBackend::SwitchAttributeArrays(uint32_t mask) {
	for (uint32_t bit = 0; (mask | enabled_attribute_mask) >> bit != 0 && bit < 32; ++bit) {
		const uint32_t flag = 1u << bit;
		if ((enabled_attribute_mask & flag) && !(mask & flag)) {
			gl.DisableVertexAttribArray(bit);
			enabled_attribute_mask &= ~flag;
		} else if (!(enabled_attribute_mask & flag) && (mask & flag)) {
			gl.EnableVertexAttribArray(bit);
			enabled_attribute_mask |= flag;
		}
	}
}

void GlesBackend::InvalidateStateCache() {
	RememberBoundShader(nullptr);
	ForgetRecentShaders();
	enabled_attribute_mask = 0;
	for (TextureUnitEntry &unit : texture_units)
		unit.name = 0;
	++framebuffer_epoch;
}

// --- viewport and clipping ---

void GlesBackend::SetViewport(const Rect &rect) {
	viewport = rect;
	const PixelRect pixels = ToPixels(rect);
	gl.Viewport(pixels.x, pixels.y, pixels.width, pixels.height);
}

void GlesBackend::SetClippingRect(const Rect &rect) {
	if (rect.sx == -1.f) {
		DisableClippingRect();
		return;
	}
	clipping_rect = rect;
	gl.Enable(GL_SCISSOR_TEST);
	const PixelRect pixels = ToPixels(rect);
	gl.Scissor(pixels.x, pixels.y, pixels.width, pixels.height);
}

void GlesBackend::DisableClippingRect() {
	clipping_rect = Rect{-1.f, -1.f, -1.f, -1.f};
	gl.Disable(GL_SCISSOR_TEST);
}

// --- drawing ---

void GlesBackend::Clear(Color color, float, ClearFlags flags) {
	GLbitfield bits = 0;
	if (flags & ClearColor) {
		gl.ClearColor(color.r, color.g, color.b, color.a);
		bits |= GL_COLOR_BUFFER_BIT;
	}
	if (flags & ClearDepth)
		bits |= GL_DEPTH_BUFFER_BIT;
	gl.Clear(bits);
}

[[gnu::aligned(64)]] void GlesBackend::DrawElements(GpuPrimitiveType primitive, uint32_t index_count,
	IndexType index_type, uint32_t first_index) {
	const uintptr_t offset = uintptr_t(first_index) << index_size_shifts[index_type];
	gl.DrawElements(primitive_modes[primitive], GLsizei(index_count), index_types[index_type],
		reinterpret_cast<const void *>(offset));
}

void GlesBackend::DrawElementsInstanced(uint32_t instance_count, const GpuBuffer &instances,
	GpuPrimitiveType primitive, uint32_t index_count, IndexType index_type) {
	const EglShader *program = Program(bound_shader);
	if (!program)
		return;
	const int32_t model = program->attribute_locations[14];
	const int32_t previous_model = program->attribute_locations[15];
	const int32_t picking_id = program->attribute_locations[16];
	if (model == -1)
		return;
	gl.BindBuffer(GL_ARRAY_BUFFER, static_cast<const EglBuffer &>(instances).gl_name);
	GLuint used[9];
	uint32_t used_count = 0;
	auto attach = [&](int32_t location, uint32_t columns, uintptr_t offset) {
		for (uint32_t i = 0; i < columns; ++i) {
			const GLuint l = GLuint(location) + i;
			gl.EnableVertexAttribArray(l);
			gl.VertexAttribPointer(l, 4, GL_FLOAT, GL_FALSE, 144, reinterpret_cast<const void *>(offset + 16 * i));
			gl.VertexAttribDivisor(l, 1);
			used[used_count++] = l;
		}
	};
	attach(model, 4, 0);
	if (previous_model != -1)
		attach(previous_model, 4, 64);
	if (picking_id != -1)
		attach(picking_id, 1, 128);
	gl.DrawElementsInstanced(primitive_modes[primitive], GLsizei(index_count), index_types[index_type],
		nullptr, GLsizei(instance_count));
	for (uint32_t i = 0; i < used_count; ++i) {
		gl.DisableVertexAttribArray(used[i]);
		gl.VertexAttribDivisor(used[i], 0);
	}
	// The arrays switched off above may be ones the vertex source had on: it must set them again.
	for (uint32_t i = 0; i < used_count; ++i)
		if (used[i] < 32)
			enabled_attribute_mask &= ~(1u << used[i]);
	ForgetVertexBinding();
}

bool GlesBackend::CaptureFramebuffer(Picture &picture) {
	const uint16_t width = uint16_t(GLsizei(viewport.ex - viewport.sx));
	const uint16_t height = uint16_t(GLsizei(viewport.ey - viewport.sy));
	if (!picture.AllocAs(width, height, PictureFormat::RGBA32))
		return false;
	// The frame just drawn: the bound framebuffer's first colour attachment, or the back buffer of
	// the window's framebuffer.
	gl.GetError();
	gl.ReadBuffer(bound_framebuffer != 0 ? GL_COLOR_ATTACHMENT0 : GL_BACK);
	++framebuffer_epoch; // the bound target's read buffer may no longer be what it recorded
	gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
	gl.ReadPixels(GLint(viewport.sx), GLint(viewport.sy), width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.GetData());
	if (gl.GetError() != GL_NO_ERROR)
		return false;
	picture.Flip(false, true);
	return true;
}

void GlesBackend::BeginDebugGroup(const std::string &name) {
	gl.PushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, name.c_str());
}

void GlesBackend::EndDebugGroup() { gl.PopDebugGroup(); }

} // namespace qn
