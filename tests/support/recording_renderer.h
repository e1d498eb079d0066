/*
 * Stands in for a graphics back-end by turning calls into text lines and small CPU-side objects.
 * The New methods hand out Recording objects whose last owner releases them through a
 * render-thread deleter; the Create methods then fill in an object's fields and give it a handle,
 * and the Free methods take it out of use. Many overrides pass their name and chosen arguments to
 * record(), and the query methods give tests copies of that log, filtered by prefix where asked.
 * One mutex guards the log, the set of failing operations and the handle counter; the remaining
 * state is unguarded. Derived fixtures override single methods to log more detail and usually fall
 * through to these versions.
 */
#pragma once

// A renderer back-end for tests: it draws nothing, keeps CPU records of what it makes, logs every
// back-end call with the thread it ran on, and can be told to fail any call that can fail.

#include "engine/renderer/renderer.h"
#include "engine/shader/shader_types.h"
#include "foundation/thread.h"
#include "files/file_system.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qn_test {

// The getters answer straight from the fields, so a test changes what the engine sees by writing
// them. The tex() helper casts every texture it is given to this type.
struct RecordingTexture : qn::Texture {
	explicit RecordingTexture(std::string name) : qn::Texture(std::move(name)) {}
	uint16_t GetWidth() const override { return width; }
	uint16_t GetHeight() const override { return height; }
	uint8_t GetBitsPerPixel() const override { return bits_per_pixel; }
	uintptr_t GetNativeHandle() const override { return handle; }

	uint16_t width = 0;
	uint16_t height = 0;
	uint8_t bits_per_pixel = 0;
	uintptr_t handle = 0;
	qn::TextureFormat format = qn::TextureRGBA8;
	// Holds the bytes given to CreateTexture or the raw content of a native texture file, without
	// decoding. A CreateTexture without data leaves it as it was.
	std::vector<uint8_t> data;
};

// The length of `data` is the buffer's size; no separate size is kept.
struct RecordingBuffer : qn::GpuBuffer {
	uint32_t handle = 0;
	std::vector<uint8_t> data;
	// The memory MapBuffer hands out. It stays apart from `data` until UnmapBuffer copies it over.
	std::vector<uint8_t> mapped;
};

struct RecordingRenderTarget : qn::RenderTarget {
	uint32_t handle = 0;
};

struct RecordingShader : qn::GpuShader {
	explicit RecordingShader(std::string name) : qn::GpuShader(std::move(name)) {}
	bool IsBuiltinUsed(uint8_t) const override { return false; }
	uint32_t handle = 0;
};

class RecordingRenderer : public qn::Renderer {
public:
	// One back-end call: what was called (name and arguments) and on which thread.
	struct Call {
		std::string what;
		std::string thread;
	};

	// Every call so far, in call order.
	std::vector<Call> GetCalls() {
		// The copy is made under the lock, so the caller can walk it while other threads go on
		// recording.
		std::lock_guard<std::mutex> lock(mutex);
		return calls;
	}
	// Only what was called, in call order.
	std::vector<std::string> GetCallNames() {
		std::vector<std::string> names;
		// GetCalls takes the mutex itself and std::mutex is not recursive, so this method must not
		// hold it. The loop keeps the returned copy alive until it ends.
		for (const Call &call : GetCalls())
			names.push_back(call.what);
		return names;
	}
	// What was called, in call order, keeping only the calls that start with one of `prefixes`.
	std::vector<std::string> GetCallNames(const std::vector<std::string> &prefixes) {
		std::vector<std::string> found;
		// The match is on text, not on whole names: the prefix "SetShader" also finds
		// "SetShaderTexture a", and an empty prefix finds every call. A call shorter than the
		// prefix does not match.
		for (const std::string &c : GetCallNames())
			for (const std::string &p : prefixes)
				if (c.compare(0, p.size(), p) == 0) {
					found.push_back(c);
					// A call that matches several prefixes is still listed once.
					break;
				}
		return found;
	}
	// The calls whose text starts with `prefix`.
	std::vector<Call> GetCalls(const std::string &prefix) {
		std::vector<Call> found;
		for (const Call &call : GetCalls())
			if (call.what.compare(0, prefix.size(), prefix) == 0)
				found.push_back(call);
		return found;
	}
	// Counts indirect calls too: CreateTexture frees the texture first, so one CreateTexture adds
	// one to the count for "FreeTexture" as well.
	size_t CountCalls(const std::string &prefix) { return GetCalls(prefix).size(); }
	void ClearCalls() {
		// Only the log is emptied. Failing operations stay in force and handles go on from the
		// last number.
		std::lock_guard<std::mutex> lock(mutex);
		calls.clear();
	}
	// Makes the named operation fail from now on ("OpenBackend", "LoadNativeTexture", "CreateTexture",
	// "CreateBuffer", "UpdateBuffer").
	void Fail(const std::string &operation) {
		std::lock_guard<std::mutex> lock(mutex);
		// The name must equal the one passed to fails(), without arguments; another name is
		// accepted and has no effect.
		failing.insert(operation);
	}

	// What GetCapability answers for identifiers 0 to 4 (empty values unless a test sets them).
	qn::TypeValue capability_answers[5];

	// --- identity ---
	const char *GetName() override { return "Recording"; }
	const char *GetDescription() override { return "Recording test renderer"; }
	const char *GetVersion() override { return "1.0"; }
	// Non-null only between a successful OpenBackend and CloseBackend.
	void *GetNativeContext() override { return open_backend ? this : nullptr; }

	// --- render targets ---
	std::shared_ptr<qn::RenderTarget> NewRenderTarget() override {
		record("NewRenderTarget");
		// The deleter receives the renderer as a weak pointer, which is empty unless a shared_ptr
		// owns the renderer, so it has to be created with make_shared or the like. The new target
		// has handle 0 until CreateRenderTarget runs.
		return std::shared_ptr<qn::RenderTarget>(new RecordingRenderTarget,
			qn::RenderThreadDeleter<qn::RenderTarget>(&qn::DeleteRenderTargetOnRenderThread, weak_from_this(), 0));
	}
	void BlitRenderTarget(const std::shared_ptr<qn::RenderTarget> &, const std::shared_ptr<qn::RenderTarget> &,
		const qn::Rect &, const qn::Rect &, bool, bool) override {
		record("BlitRenderTarget");
	}
	void ReadRenderTargetPixels(const std::shared_ptr<qn::RenderTarget> &, void *, const qn::Rect &) override {
		record("ReadRenderTargetPixels");
	}
	void UnsetRenderTarget() override {
		record("UnsetRenderTarget");
		bound_render_target.reset();
	}
	void SetRenderTarget(const std::shared_ptr<qn::RenderTarget> &target) override {
		record("SetRenderTarget");
		bound_render_target = target;
	}
	// The comma operator logs the call and then yields true, whatever is attached to the target.
	bool CheckRenderTarget() override { return record("CheckRenderTarget"), true; }
	bool CreateRenderTarget(qn::RenderTarget &target) override {
		record("CreateRenderTarget");
		// The cast is unchecked, so the target must have come from NewRenderTarget.
		static_cast<RecordingRenderTarget &>(target).handle = next_handle();
		return true;
	}
	void FreeRenderTarget(qn::RenderTarget &target) override {
		record("FreeRenderTarget");
		static_cast<RecordingRenderTarget &>(target).handle = 0;
	}

	// --- buffers ---
	std::shared_ptr<qn::GpuBuffer> NewBuffer() override {
		record("NewBuffer");
		return std::shared_ptr<qn::GpuBuffer>(new RecordingBuffer,
			qn::RenderThreadDeleter<qn::GpuBuffer>(&qn::DeleteBufferOnRenderThread, weak_from_this(), 0));
	}
	// Gives 0 for a buffer that CreateBuffer has not filled yet.
	uint32_t GetBufferSize(qn::GpuBuffer &buffer) override { return uint32_t(buf(buffer).data.size()); }
	void *MapBuffer(qn::GpuBuffer &buffer) override {
		// The mapping starts as zeros rather than the present bytes, so a caller has to write the
		// whole range: whatever it skips becomes zero in the buffer at UnmapBuffer.
		buf(buffer).mapped.assign(buf(buffer).data.size(), 0);
		return buf(buffer).mapped.data();
	}
	void UnmapBuffer(qn::GpuBuffer &buffer) override {
		// Goes through the virtual UpdateBuffer, so an unmap is logged as "UpdateBuffer 0 <size>",
		// obeys Fail("UpdateBuffer") and reaches a derived class's override.
		UpdateBuffer(buffer, buf(buffer).mapped.data(), 0, uint32_t(buf(buffer).mapped.size()));
	}
	bool UpdateBuffer(qn::GpuBuffer &buffer, const void *data, uint32_t offset, uint32_t size) override {
		// Logged before the checks, so a refused update shows in the log too.
		record("UpdateBuffer " + std::to_string(offset) + " " + std::to_string(size));
		RecordingBuffer &b = buf(buffer);
		// The sum is taken in 64 bits because a 32-bit one could wrap: offset 4294967295 with size
		// 2 would become 1 and pass. In a 100-byte buffer, offset 80 takes 20 bytes but not 21.
		if (fails("UpdateBuffer") || uint64_t(offset) + size > b.data.size())
			return false;
		std::memcpy(b.data.data() + offset, data, size);
		return true;
	}
	bool CreateBuffer(qn::GpuBuffer &buffer, const void *data, uint32_t size, qn::BufferType type,
		qn::BufferUsage usage) override {
		record("CreateBuffer " + std::to_string(size) + " " + std::to_string(type) + " " + std::to_string(usage));
		// A forced failure returns before the object is touched, so an earlier handle and content
		// survive.
		if (fails("CreateBuffer"))
			return false;
		RecordingBuffer &b = buf(buffer);
		b.handle = next_handle();
		// Zero-filled to the full size even without data, so that later updates pass the range
		// check.
		b.data.assign(size, 0);
		if (data)
			std::memcpy(b.data.data(), data, size);
		return true;
	}
	void FreeBuffer(qn::GpuBuffer &buffer) override {
		record("FreeBuffer");
		// Only the handle goes; the bytes stay readable and GetBufferSize still gives their count.
		buf(buffer).handle = 0;
	}

	// --- textures ---
	std::shared_ptr<qn::Texture> NewTexture(const std::string &name) override {
		record("NewTexture " + name);
		return std::shared_ptr<qn::Texture>(new RecordingTexture(name),
			qn::RenderThreadDeleter<qn::Texture>(&qn::DeleteTextureOnRenderThread, weak_from_this(), 0));
	}
	std::shared_ptr<qn::Texture> NewShadowMap(uint32_t width, uint32_t height, const std::string &name) override {
		auto texture = NewTexture(name);
		// Built from the two ordinary calls, so the log shows NewTexture, FreeTexture and
		// CreateTexture, and Fail("CreateTexture") makes this return null. The local pointer then
		// releases the unused texture.
		if (!CreateTexture(*texture, nullptr, 0, width, height, qn::TextureDepth, qn::TextureNoAA,
				qn::TextureUsage(3), true))
			return nullptr;
		return texture;
	}
	std::shared_ptr<qn::Texture> NewReservedTexture(uint32_t) override { return nullptr; }
	bool CreateTexture(qn::Texture &texture, const void *data, uint32_t size, uint32_t width, uint32_t height,
		qn::TextureFormat format, qn::TextureAA, qn::TextureUsage usage, bool) override {
		// Takes the texture out of the ready state and zeroes its handle before anything can fail,
		// so a refused creation does not leave the old texture looking usable.
		FreeTexture(texture);
		// Written from the 32-bit arguments, before the sizes are narrowed below.
		record("CreateTexture " + texture.name + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
			std::to_string(format) + " " + std::to_string(usage));
		if (fails("CreateTexture"))
			return false;
		RecordingTexture &t = tex(texture);
		// Sizes are kept in 16 bits: a width of 70000 is logged as 70000 but stored as 4464.
		t.width = uint16_t(width);
		t.height = uint16_t(height);
		t.format = format;
		t.handle = next_handle();
		// Indexed by the format's enumerator value, so the entries must follow the enum's order. A
		// format added without an entry would read as 0.
		static const uint8_t bits[qn::TextureFormatCount] = {32, 32, 64, 128, 32, 32, 8, 16, 16};
		t.bits_per_pixel = format >= 0 && format < qn::TextureFormatCount ? bits[format] : 0;
		if (data)
			t.data.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
		// Comes last, once the size, handle and data are in place.
		texture.SetReady();
		return true;
	}
	void FreeTexture(qn::Texture &texture) override {
		record("FreeTexture " + texture.name);
		texture.SetNotReady();
		tex(texture).handle = 0;
	}
	// Accepts the files whose extension IsNativeTextureExtension accepts and that the file system
	// can read.
	bool LoadNativeTexture(qn::Texture &texture, const std::string &path) override {
		record("LoadNativeTexture " + path);
		// Done before the checks, so a failed load does not leave the texture marked ready from
		// earlier use.
		texture.SetNotReady();
		if (fails("LoadNativeTexture") || !IsNativeTextureExtension(path))
			return false;
		std::vector<char> bytes;
		// Without a file system installed the load simply fails, so a test that needs success must
		// set one up and provide the file.
		if (!qn::g_file_system || !qn::g_file_system->FileToData(path, bytes))
			return false;
		RecordingTexture &t = tex(texture);
		t.data.assign(bytes.begin(), bytes.end());
		// The file's header is not parsed: any accepted file counts as 4 x 4, and the format and
		// bits per pixel keep their previous values.
		t.width = t.height = 4;
		t.handle = next_handle();
		return true;
	}
	const char *GetNativeTextureExtensions() override { return "dds,pvr"; }
	bool BlitTexture(qn::Texture &texture, const void *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {
		// Logs the name only; the pixels and the rectangle are dropped and the stored data does
		// not change.
		record("BlitTexture " + texture.name);
		return true;
	}
	void ResizeTexture(qn::Texture &texture, uint32_t width, uint32_t height) override {
		record("ResizeTexture " + texture.name);
		// Changes the reported size alone; the handle and the stored bytes stay.
		tex(texture).width = uint16_t(width);
		tex(texture).height = uint16_t(height);
	}
	void UpdateTexture(const std::shared_ptr<qn::Texture> &texture, const void *, uint32_t, uint32_t, uint32_t,
		uint32_t, uint32_t, uint32_t) override {
		record("UpdateTexture " + texture->name);
	}
	bool CaptureTexture(qn::Texture &, qn::Picture &) override { return false; }
	void GenerateTextureMipmap(qn::Texture &texture) override { record("GenerateTextureMipmap " + texture.name); }
	void UnbindTexture(qn::Texture &texture) override { record("UnbindTexture " + texture.name); }

	// --- shaders ---
	std::shared_ptr<qn::GpuShader> NewShader(const std::string &name) override {
		record("NewShader " + name);
		return std::shared_ptr<qn::GpuShader>(new RecordingShader(name),
			qn::RenderThreadDeleter<qn::GpuShader>(&qn::DeleteShaderOnRenderThread, weak_from_this(), 0));
	}
	// Returns a reference to the member, so what the caller sees changes with the next SetShader;
	// copy the pointer to keep it.
	const std::shared_ptr<qn::GpuShader> &GetShader() override { return bound_shader; }
	void FreeShader(qn::GpuShader &shader) override {
		record("FreeShader " + shader.name);
		shader.SetNotReady();
	}
	// Every name gives the same default variable, and the numeric setters below log nothing. A
	// fixture that checks uniforms overrides this and the setters, as PostProcessRenderer does.
	qn::ShaderVariable GetShaderVariable(const std::string &) override { return {}; }
	qn::ShaderVariable GetShaderBuiltin(uint8_t) override { return {}; }
	void SetShaderInt(const qn::ShaderVariable &, const int32_t *, uint32_t) override {}
	void SetShaderInt2(const qn::ShaderVariable &, const int32_t *, uint32_t) override {}
	void SetShaderInt3(const qn::ShaderVariable &, const int32_t *, uint32_t) override {}
	void SetShaderInt4(const qn::ShaderVariable &, const int32_t *, uint32_t) override {}
	void SetShaderUnsigned(const qn::ShaderVariable &, const uint32_t *, uint32_t) override {}
	void SetShaderUnsigned2(const qn::ShaderVariable &, const uint32_t *, uint32_t) override {}
	void SetShaderUnsigned3(const qn::ShaderVariable &, const uint32_t *, uint32_t) override {}
	void SetShaderUnsigned4(const qn::ShaderVariable &, const uint32_t *, uint32_t) override {}
	void SetShaderFloat(const qn::ShaderVariable &, const float *, uint32_t) override {}
	void SetShaderFloat2(const qn::ShaderVariable &, const float *, uint32_t) override {}
	void SetShaderFloat3(const qn::ShaderVariable &, const float *, uint32_t) override {}
	void SetShaderFloat4(const qn::ShaderVariable &, const float *, uint32_t) override {}
	void SetShaderMatrix3(const qn::ShaderVariable &, const qn::Matrix3 *, uint32_t) override {}
	void SetShaderMatrix4(const qn::ShaderVariable &, const qn::Matrix4 *, uint32_t) override {}
	void SetShaderMatrix44(const qn::ShaderVariable &, const qn::Matrix44 *, uint32_t) override {}
	void SetShaderTexture(const qn::ShaderVariable &, const qn::Texture &texture) override {
		record("SetShaderTexture " + texture.name);
	}
	// The engine values: the depth buffer's name, and the light's range and split count.
	void SetShaderSystemBuiltins(float, const qn::IntVector2 &, int32_t, const qn::Color &, bool, bool,
		const qn::Color &, float, float, const qn::Texture &depth_buffer) override {
		record("SetShaderSystemBuiltins " + depth_buffer.name);
	}
	void SetShaderCameraBuiltins(const qn::Matrix4 &, float, float, float, float) override {
		record("SetShaderCameraBuiltins");
	}
	void SetShaderTransformationBuiltins(const qn::Matrix44 &, const qn::Matrix4 &, const qn::Matrix4 &,
		const qn::Matrix4 *, const qn::Matrix4 *, const qn::Matrix4 &, const qn::Matrix4 &, const qn::Matrix4 *,
		uint32_t) override {
		record("SetShaderTransformationBuiltins");
	}
	void SetShaderLightBuiltins(const qn::Matrix4 &, const qn::Color &, const qn::Color &, float range, float, float,
		float, const qn::Texture *, const qn::Matrix4 &, const qn::Texture *, float, float, const qn::Color &,
		uint32_t splits, const qn::Matrix4 *, const qn::Matrix44 *, const float *) override {
		// The range is cut to a whole number, which keeps the text short: range 12.9 with 4 splits
		// gives "SetShaderLightBuiltins 12 4".
		record("SetShaderLightBuiltins " + std::to_string(int(range)) + " " + std::to_string(splits));
	}
	void SetShaderSkeletonBuiltins(uint32_t, const qn::Matrix4 *, const qn::Matrix4 *, const uint16_t *) override {}
	void SetShaderPickingIdBuiltins(uint32_t id) override { record("SetShaderPickingIdBuiltins " + std::to_string(id)); }
	void SetShaderValues(const std::vector<qn::ShaderValue> &, const std::vector<qn::ShaderValue> *overrides) override {
		// The pointer alone decides: a non-null but empty override list still logs "material".
		record(std::string("SetShaderValues ") + (overrides ? "material" : "defaults"));
	}

	qn::TypeValue GetCapability(qn::Capability capability) override {
		// The bound must match the length of capability_answers; higher identifiers get the base
		// class's answer.
		if (capability < 5)
			return capability_answers[capability];
		return qn::Renderer::GetCapability(capability);
	}

	// --- render states ---
	void SetFillMode(qn::FillMode mode) override { record("SetFillMode " + std::to_string(mode)); }
	// Enumerated states are logged as their numeric value and switches as 1 or 0. Nothing is
	// compared with an earlier value, so repeated settings show up as repeated lines.
	void SetCullFace(qn::CullFace face) override { record("SetCullFace " + std::to_string(face)); }
	void EnableCulling(bool on) override { record(std::string("EnableCulling ") + (on ? "1" : "0")); }
	void SetDepthFunc(qn::DepthFunc function) override { record("SetDepthFunc " + std::to_string(function)); }
	void EnableDepthTest(bool on) override { record(std::string("EnableDepthTest ") + (on ? "1" : "0")); }
	void EnableDepthWrite(bool on) override { record(std::string("EnableDepthWrite ") + (on ? "1" : "0")); }
	void SetBlendFunc(qn::BlendFunc source, qn::BlendFunc destination) override {
		record("SetBlendFunc " + std::to_string(source) + " " + std::to_string(destination));
	}
	void EnableBlending(bool on) override { record(std::string("EnableBlending ") + (on ? "1" : "0")); }
	void EnableAlphaToCoverage(bool on) override {
		record(std::string("EnableAlphaToCoverage ") + (on ? "1" : "0"));
	}
	// The four channel flags are not logged, so a test can see that the mask was set but not how.
	void SetColorMask(bool, bool, bool, bool) override { record("SetColorMask"); }

	// --- sources ---
	void SetIndexSource(const qn::GpuBuffer &buffer) override {
		// Buffers are told apart by handle. Textures and render targets draw from the same
		// counter, so the number depends on everything created before; 0 means not created, or
		// freed.
		record("SetIndexSource " + std::to_string(static_cast<const RecordingBuffer &>(buffer).handle));
	}
	void ResetIndexSource() override { record("ResetIndexSource"); }
	void SetVertexSource(const qn::GpuBuffer &buffer, const qn::VertexLayout &layout) override {
		record("SetVertexSource " + std::to_string(static_cast<const RecordingBuffer &>(buffer).handle) + " " +
			std::to_string(layout.stride));
	}
	bool SetShader(const std::shared_ptr<qn::GpuShader> &shader) override {
		record("SetShader");
		// The shader is bound even when it is null or still not ready; the return value tells the
		// caller whether it can be used.
		bound_shader = shader;
		return shader && shader->IsReady();
	}
	void SetPolygonDepthOffset(float, float) override {}
	bool ConvertShaderSource(qn::Shader &, std::string &, std::string &) override { return false; }

	// --- surfaces ---
	qn::Surface NewOutputSurface(const qn::Window &window) override {
		qn::Surface surface;
		surface.window = window.handle;
		// Listeners hear of the surface before the caller receives it.
		output_surface_created.Emit(*this, surface);
		return surface;
	}
	void SetOutputSurface(const qn::Surface &surface) override {
		// Stored before the signal, so a listener that reads the current surface finds the new
		// one.
		current_output_surface = surface;
		output_surface_set.Emit(*this, surface);
	}
	void DestroyOutputSurface(qn::Surface surface) override {
		output_surface_destroyed.Emit(*this, surface);
		// Checked after the signal, so listeners still find the destroyed surface current.
		// Destroying a surface that is not current leaves the current one alone.
		if (current_output_surface == surface)
			current_output_surface = qn::Surface();
	}
	qn::Surface NewOffscreenOutputSurface(int32_t, int32_t) override {
		qn::Surface surface;
		output_surface_created.Emit(*this, surface);
		return surface;
	}
	uintptr_t GetOutputSurfaceNativeHandle(const qn::Surface &surface) override { return surface.window; }
	qn::IntVector2 GetOutputSurfaceSize() override { return {}; }
	bool HasOutputSurfaceFocus() override { return false; }

	bool OpenBackend(bool debug) override {
		record(std::string("OpenBackend ") + (debug ? "1" : "0"));
		// The attempt is already in the log, but the open flag and the device names are left
		// untouched.
		if (fails("OpenBackend"))
			return false;
		open_backend = true;
		device_name = "Test device";
		vendor_name = "Test vendor";
		return true;
	}
	void CloseBackend() override {
		record("CloseBackend");
		open_backend = false;
	}

	// --- clipping and viewport ---
	void EnableClipPlane(int32_t) override {}
	void DisableClipPlane(int32_t) override {}
	void SetClipPlane(int32_t, float, float, float, float) override {}
	// Four times -1 is the stored form of "no clipping".
	void DisableClippingRect() override { clipping_rect = qn::Rect(-1.f, -1.f, -1.f, -1.f); }
	void SetClippingRect(const qn::Rect &rect) override {
		// Only the left edge is tested, so (-1, 0, 5, 5) also turns clipping off and reads back as
		// -1 in all four fields.
		if (rect.sx == -1.f)
			DisableClippingRect();
		else
			clipping_rect = rect;
	}
	qn::Rect GetClippingRect() override { return clipping_rect; }
	// Not logged here; PostProcessRenderer records the rectangle in its own override and then
	// calls this one.
	void SetViewport(const qn::Rect &rect) override { viewport = rect; }
	qn::Rect GetViewport() override { return viewport; }

	// --- drawing ---
	void Clear(qn::Color, float, qn::ClearFlags flags) override { record("Clear " + std::to_string(flags)); }
	void DrawElements(qn::GpuPrimitiveType primitive, uint32_t count, qn::IndexType type, uint32_t first) override {
		// The numbers are primitive, index count, index type and first index, in that order.
		record("DrawElements " + std::to_string(primitive) + " " + std::to_string(count) + " " +
			std::to_string(type) + " " + std::to_string(first));
	}
	void DrawElementsInstanced(uint32_t instances, const qn::GpuBuffer &, qn::GpuPrimitiveType primitive,
		uint32_t count, qn::IndexType type) override {
		// The instance count comes first here, ahead of the primitive, index count and type; the
		// instance buffer is not logged.
		record("DrawElementsInstanced " + std::to_string(instances) + " " + std::to_string(primitive) + " " +
			std::to_string(count) + " " + std::to_string(type));
	}
	void DrawFrame() override {
		// The two signals follow each other directly, with no drawing between them.
		before_draw_frame.Emit(*this);
		after_draw_frame.Emit(*this);
	}
	void ShowFrame() override {
		present.Emit(*this);
		// Raised after the signal, so a `present` listener still reads the count from before this
		// frame.
		++frame_count;
	}
	void SetSwapInterval(int32_t) override {}
	bool CaptureFramebuffer(qn::Picture &) override { return false; }
	void InvalidateStateCache() override {}
	void BeginDebugGroup(const std::string &) override {}
	void EndDebugGroup() override {}

	bool open_backend = false;
	// Open to derived classes, whose SetShader overrides must set it themselves if they do not
	// call the base, or GetShader would return the earlier shader.
	std::shared_ptr<qn::GpuShader> bound_shader;
	// Off in a plug-in whose library is unloaded: the thread-name registry is a process-long
	// object of each copy of the core, which would be left unreachable.
	bool record_threads = true;

protected:
	void record(std::string what) {
		// The entry is built before the lock is taken, so the thread-name lookup never runs while
		// the mutex is held. The name is that of the calling thread, or empty when record_threads
		// is off.
		Call call{std::move(what), record_threads ? qn::GetThreadName(qn::GetCurrentThreadId()) : std::string()};
		std::lock_guard<std::mutex> lock(mutex);
		calls.push_back(std::move(call));
	}

private:
	bool fails(const std::string &operation) {
		std::lock_guard<std::mutex> lock(mutex);
		return failing.count(operation) != 0;
	}
	uint32_t next_handle() {
		std::lock_guard<std::mutex> lock(mutex);
		// Incremented before use, so the first handle is 1 and 0 stays free to mean "none".
		return ++last_handle;
	}
	static RecordingBuffer &buf(qn::GpuBuffer &buffer) { return static_cast<RecordingBuffer &>(buffer); }
	static RecordingTexture &tex(qn::Texture &texture) { return static_cast<RecordingTexture &>(texture); }

	// Taken briefly and separately by record(), fails() and next_handle(). One operation may lock
	// it several times, so lines from other threads can fall between its own, and none of these
	// helpers may be called with it held.
	std::mutex mutex;
	std::vector<Call> calls;
	std::set<std::string> failing;
	uint32_t last_handle = 0;
};

} // namespace qn_test
