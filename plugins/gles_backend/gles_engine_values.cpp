// The engine's built-in uniforms: each operation walks its own range of built-ins of the bound
// program and sends only those that the program uses, computing a value only when it is sent.
// Temporary matrix arrays live on the stack; nothing is allocated per draw.

#include "plugins/gles_backend/engine_values.h"
#include "plugins/gles_backend/gles_backend.h"

#include "foundation/format.h"
#include "foundation/log.h"

#include <cstring>
#include <type_traits>

namespace qn {

namespace {

// Built-in uniforms by their index among the uniform built-ins.
enum BuiltinUniform : uint8_t {
	// The order is part of the contract: a value is both a bit in used_uniforms and an index into
	// uniform_locations, and the ranges below rely on neighbours staying together. The last value,
	// kPickingId, is 47, so every built-in fits in a 64-bit mask.
	kClock,
	kViewport,
	kTechniqueIsForward,
	kFxScale,
	kInverseInternalResolution,
	kInverseViewportSize,
	kAmbientColor,
	kFogColor,
	kFogState,
	kDepthBuffer,
	kFrameBuffer,
	kGBuffer0,
	kGBuffer1,
	kGBuffer2,
	kGBuffer3,
	kViewVector,
	kViewPosition,
	kViewState,
	kModelMatrix,
	kInverseModelMatrix,
	kNormalMatrix,
	kPreviousModelMatrix,
	kViewMatrix,
	kInverseViewMatrix,
	kModelViewMatrix,
	kNormalViewMatrix,
	kProjectionMatrix,
	kViewProjectionMatrix,
	kModelViewProjectionMatrix,
	kInverseViewProjectionMatrix,
	kInverseViewProjectionMatrixAtOrigin,
	kPreviousViewMatrix,
	kInversePreviousViewMatrix,
	kLightState,
	kLightDiffuseColor,
	kLightSpecularColor,
	kLightShadowColor,
	kLightViewPosition,
	kLightViewDirection,
	kLightShadowMatrix,
	kInverseShadowMapSize,
	kLightShadowMap,
	kLightPSSMSliceDistance,
	kViewToLightMatrix,
	kLightProjectionMap,
	kBoneMatrix,
	kPreviousBoneMatrix,
	kPickingId,
};

// The built-ins each operation sends, as bits of EglShader::used_uniforms (from `first` to `last`).
constexpr uint64_t Range(BuiltinUniform first, BuiltinUniform last) {
	// Builds a run of ones as long as the range, then moves it up to first. For kViewVector (15)
	// to kViewState (17) that is (1 << 3) - 1 = 7, shifted by 15 to give 0x38000. The arithmetic
	// must be 64-bit because the light range reaches bit 44, and a range must stay shorter than 64
	// values for the shift to be defined.
	return ((uint64_t(1) << (last - first + 1)) - 1) << first;
}
// Ends at kDepthBuffer, so bits 10 to 14 (the frame buffer and the G-buffers) belong to none of
// these masks. A program that uses just those makes all the masked operations return early.
constexpr uint64_t kSystemUniforms = Range(kClock, kDepthBuffer);
constexpr uint64_t kCameraUniforms = Range(kViewVector, kViewState);
constexpr uint64_t kTransformationUniforms = Range(kModelMatrix, kInversePreviousViewMatrix);
constexpr uint64_t kLightUniforms = Range(kLightState, kLightProjectionMap);

// Matrices of an array built-in go to GL this many at a time from a stack array.
constexpr uint32_t kMatrixBatch = 16;

// Sends count matrices made by make(k) (a Matrix3, Matrix4 or Matrix44) to the array at location.
// Kept out of line with their stack arrays, so that the operations calling them open small
// frames: most programs send none of these, and a frame of kilobytes costs every call.
template <typename Make>
[[gnu::noinline]] void SendMatrixArray(const GlFunctions &gl, GLint location, uint32_t count, Make make) {
	using M = decltype(make(0u));
	// The element type is taken from what make returns, without calling it, so a lambda that
	// yields a Matrix3 selects the 3x3 upload and the others the 4x4 one.
	constexpr int floats = std::is_same_v<M, Matrix3> ? 9 : 16;
	float array[kMatrixBatch * floats];
	// With count 20 this sends elements 0 to 15 at location, then 16 to 19 at location + 16. It
	// relies on consecutive array elements having consecutive locations. A count of zero makes no
	// GL call.
	for (uint32_t first = 0; first < count; first += kMatrixBatch) {
		const uint32_t n = count - first < kMatrixBatch ? count - first : kMatrixBatch;
		for (uint32_t k = 0; k < n; ++k)
			ToGlMatrix(make(first + k), array + k * floats);
		// GL_FALSE tells GL that the floats are already in column order, so ToGlMatrix has to
		// write them that way.
		if constexpr (floats == 9)
			gl.UniformMatrix3fv(location + GLint(first), GLsizei(n), GL_FALSE, array);
		else
			gl.UniformMatrix4fv(location + GLint(first), GLsizei(n), GL_FALSE, array);
	}
}

// Sends left x models[k] for count models to the array at location; left in GL's layout.
[[gnu::noinline]] void SendProductArray(const GlFunctions &gl, GLint location, const float *left, const Matrix4 *models,
	uint32_t count) {
	// 16 matrices of 16 floats, 1024 bytes of stack.
	float array[kMatrixBatch * 16];
	for (uint32_t first = 0; first < count; first += kMatrixBatch) {
		const uint32_t n = count - first < kMatrixBatch ? count - first : kMatrixBatch;
		// Each product is written directly in GL's layout, which saves a matrix temporary and a
		// separate conversion per model.
		for (uint32_t k = 0; k < n; ++k)
			ToGlProductMatrix(left, models[first + k], array + k * 16);
		gl.UniformMatrix4fv(location + GLint(first), GLsizei(n), GL_FALSE, array);
	}
}

// For single 4x4 uniforms, given as a Matrix4 or a Matrix44. A Matrix3 does not belong here, since
// the upload reads all 16 floats.
template <typename M>
void SendMatrix(const GlFunctions &gl, GLint location, const M &m) {
	float array[16];
	ToGlMatrix(m, array);
	gl.UniformMatrix4fv(location, 1, GL_FALSE, array);
}

// Alpha is dropped and not scaled. The scale lets the light colours carry their fade without a
// uniform of their own.
void SendColor3(const GlFunctions &gl, GLint location, const Color &c, float scale = 1.f) {
	const float rgb[3] = {c.r * scale, c.g * scale, c.b * scale};
	gl.Uniform3fv(location, 1, rgb);
}

void SendVector3(const GlFunctions &gl, GLint location, const Vector3 &v) {
	const float xyz[3] = {v.x, v.y, v.z};
	gl.Uniform3fv(location, 1, xyz);
}

} // namespace

// A cache of one entry, shared by all programs, so draws with the same camera multiply the
// matrices once. The returned reference points into the back-end and its contents change at the
// next call with another projection or view.
const Matrix44 &GlesBackend::ViewProjectionOf(const Matrix44 &projection, const Matrix4 &view) {
	ViewProjection &vp = view_projection;
	// The comparison is by bytes, not by value: 0.0 against -0.0 counts as a change and merely
	// costs a new product. Testing valid first keeps an entry that was never filled from matching.
	if (!vp.valid || std::memcmp(&vp.projection, &projection, sizeof(Matrix44)) != 0 ||
		std::memcmp(&vp.view, &view, sizeof(Matrix4)) != 0) {
		vp.projection = projection;
		vp.view = view;
		vp.product = projection * view;
		ToGlMatrix(vp.product, vp.product_columns);
		vp.valid = true;
		// The inverse belongs to the old product. Without this reset
		// SetShaderTransformationBuiltins would go on sending the inverse of the previous camera.
		vp.has_inverse = false;
	}
	return vp.product;
}

// Returns the texture unit, which callers send as the value of the sampler uniform.
uint32_t GlesBackend::BindEngineTexture(const Texture &texture) {
	// The engine's own textures (depth buffer, shadow map, projection map) sample clamped and linear.
	static const TextureUnitConfig config = ClampedTextureConfig(TextureFilter::Linear);
	const EglTexture &t = static_cast<const EglTexture &>(texture);
	// A texture whose target is still 0 is bound as a 2D texture.
	return BindTextureUnit(t.target ? t.target : GL_TEXTURE_2D, t.gl_name, t.has_mipmaps, &config);
}

void GlesBackend::SetShaderSystemBuiltins(float clock, const IntVector2 &internal_resolution, int32_t fx_scale,
	const Color &ambient, bool forward_technique, bool fog_enabled, const Color &fog_color, float fog_near,
	float fog_far, const Texture &depth_buffer) {
	const EglShader *program = static_cast<const EglShader *>(bound_shader.get());
	// One test of the mask spares a program without system built-ins all the location tests below.
	// A set bit says only that some built-in of the range is used, so each location is still
	// checked for -1.
	if (!program || !(program->used_uniforms & kSystemUniforms))
		return;
	const int16_t *at = program->uniform_locations;
	// The rectangle stores edges, not a size: sx 100 and ex 740 give a width of 640. The fraction
	// is kept here, whereas SetViewport truncates to whole pixels for GL.
	const float width = viewport.ex - viewport.sx;
	const float height = viewport.ey - viewport.sy;
	// GL would ignore a location of -1 by itself; the tests are there to save the call and the
	// work of computing the value.
	if (at[kClock] != -1)
		gl.Uniform1f(at[kClock], clock);
	if (at[kViewport] != -1)
		gl.Uniform4f(at[kViewport], viewport.sx, viewport.sy, width, height);
	if (at[kTechniqueIsForward] != -1)
		gl.Uniform1i(at[kTechniqueIsForward], forward_technique ? 1 : 0);
	if (at[kFxScale] != -1)
		gl.Uniform1i(at[kFxScale], fx_scale);
	if (at[kInverseInternalResolution] != -1) {
		const Vector4 v = InverseSizeValue(float(internal_resolution.x), float(internal_resolution.y));
		gl.Uniform4f(at[kInverseInternalResolution], v.x, v.y, v.z, v.w);
	}
	if (at[kInverseViewportSize] != -1) {
		const Vector4 v = InverseSizeValue(width, height);
		gl.Uniform4f(at[kInverseViewportSize], v.x, v.y, v.z, v.w);
	}
	if (at[kAmbientColor] != -1)
		SendColor3(gl, at[kAmbientColor], ambient);
	// Sent whether or not fog is enabled; the switch itself travels in the fog state.
	if (at[kFogColor] != -1)
		SendColor3(gl, at[kFogColor], fog_color);
	if (at[kFogState] != -1) {
		const Vector3 v = FogStateValue(fog_enabled, fog_near, fog_far);
		gl.Uniform3f(at[kFogState], v.x, v.y, v.z);
	}
	// The texture is bound inside the test, so a program that does not sample depth causes no
	// texture binding here.
	if (at[kDepthBuffer] != -1)
		gl.Uniform1i(at[kDepthBuffer], GLint(BindEngineTexture(depth_buffer)));
	// The frame buffer and the G-buffers are bound by the passes that read them.
}

void GlesBackend::SetShaderCameraBuiltins(const Matrix4 &view_world, float a, float b, float c, float d) {
	const EglShader *program = static_cast<const EglShader *>(bound_shader.get());
	if (!program || !(program->used_uniforms & kCameraUniforms))
		return;
	const int16_t *at = program->uniform_locations;
	// Columns count from zero: 2 is the third axis of view_world and 3 its translation.
	if (at[kViewVector] != -1)
		SendVector3(gl, at[kViewVector], view_world.GetColumn(2));
	if (at[kViewPosition] != -1) {
		const Vector3 p = view_world.GetColumn(3);
		// The w of 1 marks a point, so that a translation applies to it in the shader.
		gl.Uniform4f(at[kViewPosition], p.x, p.y, p.z, 1.f);
	}
	if (at[kViewState] != -1)
		gl.Uniform4f(at[kViewState], a, b, c, d);
}

void GlesBackend::SetShaderTransformationBuiltins(const Matrix44 &projection, const Matrix4 &inverse_view,
	const Matrix4 &view, const Matrix4 *models, const Matrix4 *inverse_models, const Matrix4 &inverse_previous_view,
	const Matrix4 &previous_view, const Matrix4 *previous_models, uint32_t count) {
	const EglShader *program = static_cast<const EglShader *>(bound_shader.get());
	if (!program || !(program->used_uniforms & kTransformationUniforms))
		return;
	const int16_t *at = program->uniform_locations;
	// Per-model arrays need their models; a missing array sends nothing rather than reading null.
	const uint32_t model_count = models ? count : 0;

	// The lambdas index their arrays by the same k, so each array that is not null must hold at
	// least count matrices.
	if (model_count && at[kModelMatrix] != -1)
		SendMatrixArray(gl, at[kModelMatrix], model_count, [&](uint32_t k) { return models[k]; });
	if (model_count && inverse_models && at[kInverseModelMatrix] != -1)
		SendMatrixArray(gl, at[kInverseModelMatrix], model_count, [&](uint32_t k) { return inverse_models[k]; });
	// The return type of NormalMatrixOf decides between the 3x3 and the 4x4 upload in
	// SendMatrixArray.
	if (model_count && at[kNormalMatrix] != -1)
		SendMatrixArray(gl, at[kNormalMatrix], model_count, [&](uint32_t k) { return NormalMatrixOf(models[k]); });
	if (model_count && previous_models && at[kPreviousModelMatrix] != -1)
		SendMatrixArray(gl, at[kPreviousModelMatrix], model_count, [&](uint32_t k) { return previous_models[k]; });
	// The view and projection matrices do not depend on the models and are sent even when count is
	// 0 or models is null.
	if (at[kViewMatrix] != -1)
		SendMatrix(gl, at[kViewMatrix], view);
	if (at[kInverseViewMatrix] != -1)
		SendMatrix(gl, at[kInverseViewMatrix], inverse_view);
	// The product applies the model matrix first and the view second; swapping the factors would
	// give a different transform.
	if (model_count && at[kModelViewMatrix] != -1)
		SendMatrixArray(gl, at[kModelViewMatrix], model_count, [&](uint32_t k) { return view * models[k]; });
	if (model_count && at[kNormalViewMatrix] != -1) {
		// Depends on the camera alone, so it is worked out once, outside the lambda that runs for
		// every model.
		const Matrix3 r = WorldToViewRotation(inverse_view);
		SendMatrixArray(gl, at[kNormalViewMatrix], model_count, [&](uint32_t k) { return r * NormalMatrixOf(models[k]); });
	}
	if (at[kProjectionMatrix] != -1)
		SendMatrix(gl, at[kProjectionMatrix], projection);
	if (at[kViewProjectionMatrix] != -1)
		SendMatrix(gl, at[kViewProjectionMatrix], ViewProjectionOf(projection, view));
	if (model_count && at[kModelViewProjectionMatrix] != -1) {
		// Called for its side effect: it brings product_columns up to date for this projection and
		// view. Without it the next line could send products made with an earlier camera.
		ViewProjectionOf(projection, view);
		SendProductArray(gl, at[kModelViewProjectionMatrix], view_projection.product_columns, models, model_count);
	}
	if (at[kInverseViewProjectionMatrix] != -1) {
		ViewProjectionOf(projection, view);
		// Inverted on first demand and then reused by later draws until ViewProjectionOf sees
		// another projection or view and clears the flag.
		if (!view_projection.has_inverse) {
			view_projection.inverse = view_projection.product.Inverse();
			view_projection.has_inverse = true;
		}
		SendMatrix(gl, at[kInverseViewProjectionMatrix], view_projection.inverse);
	}
	// Computed afresh at each call; the cached inverse is of the full view matrix and cannot stand
	// in for this one.
	if (at[kInverseViewProjectionMatrixAtOrigin] != -1)
		SendMatrix(gl, at[kInverseViewProjectionMatrixAtOrigin], InverseViewProjectionAtOrigin(projection, view));
	if (at[kPreviousViewMatrix] != -1)
		SendMatrix(gl, at[kPreviousViewMatrix], previous_view);
	if (at[kInversePreviousViewMatrix] != -1)
		SendMatrix(gl, at[kInversePreviousViewMatrix], inverse_previous_view);
}

void GlesBackend::SetShaderLightBuiltins(const Matrix4 &light_world, const Color &diffuse, const Color &specular,
	float range, float clip_distance, float cone_angle, float edge_angle, const Texture *projection_map,
	const Matrix4 &view_world, const Texture *shadow_map, float shadow_bias, float inverse_shadow_map_size,
	const Color &shadow_color, uint32_t slice_count, const Matrix4 *slice_views, const Matrix44 *slice_projections,
	const float *slice_distances) {
	const EglShader *program = static_cast<const EglShader *>(bound_shader.get());
	if (!program || !(program->used_uniforms & kLightUniforms))
		return;
	const int16_t *at = program->uniform_locations;
	// A second name for view_world, passed on to the light helpers. It is not the matrix that
	// SetShaderTransformationBuiltins calls view and multiplies with the models.
	const Matrix4 &view = view_world;
	// Scales the diffuse and specular colours below; the shadow colour is sent without it.
	const float fade = LightFadeFactor(light_world, view, range, clip_distance);
	// The shadow matrices fill an array of six; more slices, or slices without their views and
	// projections, are refused rather than read past the arrays.
	const bool slices_ok =
		slice_count <= kMaxShadowSlices && (slice_count == 0 || (slice_views && slice_projections));
	// Warns only if the program reads one of the two slice uniforms. The refusal covers just those
	// two, and the rest of the light is still sent.
	if (!slices_ok && (at[kLightShadowMatrix] != -1 || at[kLightPSSMSliceDistance] != -1))
		warn(format("Light with %1 shadow slice(s) refused: at most %2, each with a view and a projection")
				 .arg(std::to_string(slice_count))
				 .arg(std::to_string(kMaxShadowSlices))
				 .str());

	if (at[kLightState] != -1) {
		const Vector4 v = LightStateValue(range, cone_angle, edge_angle, shadow_bias);
		const float state[4] = {v.x, v.y, v.z, v.w};
		gl.Uniform4fv(at[kLightState], 1, state);
	}
	if (at[kLightDiffuseColor] != -1)
		SendColor3(gl, at[kLightDiffuseColor], diffuse, fade);
	if (at[kLightSpecularColor] != -1)
		SendColor3(gl, at[kLightSpecularColor], specular, fade);
	if (at[kLightShadowColor] != -1)
		SendColor3(gl, at[kLightShadowColor], shadow_color);
	if (at[kLightViewPosition] != -1)
		SendVector3(gl, at[kLightViewPosition], LightViewPosition(light_world, view));
	if (at[kLightViewDirection] != -1)
		SendVector3(gl, at[kLightViewDirection], LightViewDirection(light_world, view));
	if (at[kLightShadowMatrix] != -1 && slices_ok) {
		// Room for the largest accepted count, so slices_ok must hold before the loop writes here.
		// With 2 slices, floats 0 to 31 are filled and two matrices are sent; the remaining
		// elements of the uniform keep their earlier values.
		float array[kMaxShadowSlices * 16];
		for (uint32_t k = 0; k < slice_count; ++k)
			ToGlMatrix(ShadowSliceMatrix(slice_projections[k], slice_views[k], view), array + 16 * k);
		gl.UniformMatrix4fv(at[kLightShadowMatrix], GLsizei(slice_count), GL_FALSE, array);
	}
	if (at[kInverseShadowMapSize] != -1)
		gl.Uniform1f(at[kInverseShadowMapSize], inverse_shadow_map_size);
	// Without a shadow map the sampler keeps the unit it was last given. The projection map below
	// behaves in the same way.
	if (at[kLightShadowMap] != -1 && shadow_map)
		gl.Uniform1i(at[kLightShadowMap], GLint(BindEngineTexture(*shadow_map)));
	// The uniform is a single vector of four, so it is sent for exactly four slices and
	// slice_distances must then hold four floats. For other counts it keeps its previous value.
	if (at[kLightPSSMSliceDistance] != -1 && slices_ok && slice_count == 4 && slice_distances)
		gl.Uniform4fv(at[kLightPSSMSliceDistance], 1, slice_distances);
	if (at[kViewToLightMatrix] != -1)
		SendMatrix(gl, at[kViewToLightMatrix], ViewToLightMatrix(light_world, view));
	if (at[kLightProjectionMap] != -1 && projection_map)
		gl.Uniform1i(at[kLightProjectionMap], GLint(BindEngineTexture(*projection_map)));
}

void GlesBackend::SetShaderSkeletonBuiltins(uint32_t count, const Matrix4 *bones, const Matrix4 *previous_bones,
	const uint16_t *bone_indices) {
	const EglShader *program = static_cast<const EglShader *>(bound_shader.get());
	if (!program)
		return;
	const int16_t *at = program->uniform_locations;
	// The bone uniforms have no mask, so their locations are tested directly. This comes before
	// the check of the count so that a program without bones never triggers the warning.
	if (at[kBoneMatrix] == -1 && at[kPreviousBoneMatrix] == -1)
		return;
	// The palettes are arrays of 48; a larger skeleton, or one without its bones and indices,
	// is refused rather than read or written past its arrays.
	if (count > kMaxBones || (count > 0 && (!bones || !bone_indices))) {
		warn(format("Skeleton of %1 bone(s) refused: at most %2, with bones and bone indices")
				 .arg(std::to_string(count))
				 .arg(std::to_string(kMaxBones))
				 .str());
		// Nothing has been sent at this point, so the program keeps the palettes of an earlier
		// call.
		return;
	}
	// Palette slot k takes the bone that bone_indices names: with indices {5, 2}, slot 0 gets
	// bones[5] and slot 1 gets bones[2]. Only the count is checked here, so the caller must keep
	// every index within bones. A count of 0 may come with null pointers, because the lambda then
	// never runs.
	if (at[kBoneMatrix] != -1)
		SendMatrixArray(gl, at[kBoneMatrix], count, [&](uint32_t k) { return bones[bone_indices[k]]; });
	// Uses the same indices as the current pose, so a slot refers to the same bone in both
	// palettes. Null previous_bones leaves this uniform as it was.
	if (at[kPreviousBoneMatrix] != -1 && previous_bones)
		SendMatrixArray(gl, at[kPreviousBoneMatrix], count, [&](uint32_t k) { return previous_bones[bone_indices[k]]; });
}

void GlesBackend::SetShaderPickingIdBuiltins(uint32_t id) {
	const EglShader *program = static_cast<const EglShader *>(bound_shader.get());
	// A single built-in needs no mask: its location alone decides.
	if (!program || program->uniform_locations[kPickingId] == -1)
		return;
	const Color c = PickingIdValue(id);
	// All four channels are sent, unlike SendColor3, because PickingIdValue returns the id as a
	// full colour and dropping alpha would lose that part of the value.
	const float rgba[4] = {c.r, c.g, c.b, c.a};
	gl.Uniform4fv(program->uniform_locations[kPickingId], 1, rgba);
}

} // namespace qn
