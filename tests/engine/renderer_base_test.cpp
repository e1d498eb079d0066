/*
 * Runs the renderer base class against a back-end that records its calls, so the tests can compare
 * what the base asks for, and in which order, without a GPU. A RendererEnvironment supplies the
 * renderer, files, signals and tasks; a test calls the base, then reads the recorded calls, the
 * log or the public members. Opening and closing also change the global g_renderer, which the
 * lifecycle tests follow. Recorded calls and log lines pile up until cleared or taken, so several
 * tests drop them just before the step they check. Tests with worker threads wait for the tasks
 * before reading results.
 */
#include "engine/renderer/renderer.h"
#include "engine/shader/shader.h"
#include "foundation/frustum.h"
#include "tests/engine/renderer_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using qn_test::contains;
using qn_test::LogCapture;
using qn_test::RecordingBuffer;
using qn_test::RecordingRenderer;
using qn_test::RendererEnvironment;

// Cell by cell (an inverse of the identity may hold -0).
template <typename M>
bool same(const M &a, const M &b) {
	// The cell count comes from the size of the type, so one function serves Matrix4 and Matrix44.
	// This holds as long as the matrix consists of nothing but floats stored in one run.
	constexpr size_t cells = sizeof(M) / sizeof(float);
	const float *x = &a.m[0][0], *y = &b.m[0][0];
	// Comparing as floats takes 0 and -0 as equal, which a byte comparison would not. The negated
	// form makes a NaN count as a difference, even against another NaN.
	for (size_t i = 0; i < cells; ++i)
		if (!(x[i] == y[i]))
			return false;
	return true;
}

// --- opening and closing ---

TEST(RendererLifecycle, OpenRunsTheBackendOnceAndMakesTheOpenRenderer) {
	RendererEnvironment env;
	auto &renderer = env.renderer;
	std::vector<std::string> events;
	// The handlers hold a reference to events, so no signal may reach them after that vector is
	// gone.
	renderer->opened.Connect([&](qn::Renderer &r) {
		events.push_back("opened");
		EXPECT_EQ(&r, renderer.get());
	});
	renderer->closed.Connect([&](qn::Renderer &) { events.push_back("closed"); });

	EXPECT_EQ(qn::g_renderer, nullptr);
	ASSERT_TRUE(renderer->Open(true));
	EXPECT_TRUE(renderer->is_open);
	EXPECT_EQ(qn::g_renderer, renderer.get()); // reads like a plain pointer
	EXPECT_STREQ(qn::g_renderer->GetName(), "Recording");
	EXPECT_TRUE(contains(LogCapture::get().take(), "debug: GPU renderer Recording ready on Test device by Test vendor"));
	// The quad buffers: six 16-bit indices, and 80 bytes of vertices rewritten per quad.
	const std::vector<std::string> expected = {"OpenBackend 1", "NewBuffer", "CreateBuffer 12 0 0", "NewBuffer",
		"CreateBuffer 80 1 1"};
	// The whole list is compared, so an additional back-end call during Open fails too. The sizes
	// are 6 indices * 2 bytes = 12 and 4 vertices * 5 floats * 4 bytes = 80.
	EXPECT_EQ(renderer->GetCallNames(), expected);
	const auto &indices = static_cast<RecordingBuffer &>(*renderer->quad_index_buffer).data;
	// The two triangles share the diagonal from corner 0 to corner 2, so the corners must be
	// passed in order around the quad.
	const uint16_t expected_indices[6] = {0, 1, 2, 0, 2, 3};
	// The size must be right before the bytes are compared, or memcmp could read past the recorded
	// data.
	ASSERT_EQ(indices.size(), sizeof(expected_indices));
	EXPECT_EQ(std::memcmp(indices.data(), expected_indices, sizeof(expected_indices)), 0);

	EXPECT_TRUE(renderer->Open(false)); // already open: nothing again
	EXPECT_EQ(renderer->CountCalls("OpenBackend"), 1u);

	renderer->Close();
	EXPECT_FALSE(renderer->is_open);
	EXPECT_EQ(qn::g_renderer.get(), nullptr);
	EXPECT_EQ(renderer->CountCalls("FreeBuffer"), 2u); // the quad buffers' GPU side; the records stay
	EXPECT_TRUE(renderer->quad_index_buffer && renderer->quad_vertex_buffer);
	EXPECT_EQ(renderer->CountCalls("CloseBackend"), 1u);

	renderer->Close(); // closed: nothing happens, nothing is emitted
	EXPECT_EQ(renderer->CountCalls("CloseBackend"), 1u);
	// One pair in this order shows that neither the second Open nor the second Close emitted
	// anything.
	EXPECT_EQ(events, (std::vector<std::string>{"opened", "closed"}));

	// It may be opened again.
	EXPECT_TRUE(renderer->Open());
	// The calls were not cleared since the start, so the count includes the first opening.
	EXPECT_EQ(renderer->CountCalls("OpenBackend"), 2u);
	renderer->Close(); // while `events` is there to hear it
}

TEST(RendererLifecycle, AFailingBackendLeavesTheRendererClosed) {
	RendererEnvironment env;
	env.renderer->Fail("OpenBackend");
	bool opened = false;
	env.renderer->opened.Connect([&](qn::Renderer &) { opened = true; });
	EXPECT_FALSE(env.renderer->Open());
	EXPECT_FALSE(env.renderer->is_open);
	EXPECT_FALSE(opened);
	EXPECT_EQ(qn::g_renderer.get(), nullptr);
	// The failed call is the last one: no quad buffers are made once the back-end has refused to
	// open.
	EXPECT_EQ(env.renderer->GetCallNames(), (std::vector<std::string>{"OpenBackend 0"}));
}

TEST(RendererLifecycle, ASecondOpenRendererIsReportedAndReplacesTheFirst) {
	RendererEnvironment env;
	ASSERT_TRUE(env.renderer->Open());
	// A first opening reports nothing, so the assertion found below comes from the second one.
	EXPECT_TRUE(qn_test::reported_assertions().empty());
	auto second = std::make_shared<RecordingRenderer>();
	ASSERT_TRUE(second->Open());
	// The assertion is recorded and does not stop the opening: the second Open still returns true
	// and takes over g_renderer.
	EXPECT_EQ(qn_test::reported_assertions(),
		(std::vector<std::string>{"engine/renderer:320 qn::Renderer::Open !g_renderer"}));
	EXPECT_EQ(qn::g_renderer.get(), second.get());
	second->Close();
}

TEST(RendererLifecycle, OpenMountsTheCoreResourcesWhenNothingServesThem) {
	RendererEnvironment env;
	// Static, so that the lambda below can count without capturing anything. A static keeps its
	// value when the test is run again in one process, hence the reset on the next line.
	static int mounts = 0;
	mounts = 0;
	// Counts the call and reports success, but mounts nothing.
	qn::g_core_resource_mounter = [] { return ++mounts > 0; };
	ASSERT_TRUE(env.renderer->Open());
	EXPECT_EQ(mounts, 1);
	EXPECT_TRUE(contains(LogCapture::get().take(),
		"debug: Filesystem '@core/' is not mounted, mounting from internal resources"));
	env.renderer->Close();

	// From here on a driver serves the prefix, so the next Open must leave the mounter alone and
	// the count stays at 1.
	env.files.MountPrefix(std::make_shared<qn::MemoryFileDriver>(), "@core/");
	// Drops the message of the first opening, which would otherwise be found by the last check.
	LogCapture::get().take();
	ASSERT_TRUE(env.renderer->Open());
	EXPECT_EQ(mounts, 1);
	EXPECT_FALSE(qn_test::contains_text(LogCapture::get().take(), "is not mounted"));
}

TEST(RendererLifecycle, OpenLoadsTheDefaultShaderThroughTheShaderCache) {
	RendererEnvironment env;
	// The default shader is looked up under this prefix, so the mount and the file have to be
	// there before Open.
	env.files.MountPrefix(env.memory, "@core/");
	ASSERT_TRUE(env.files.StringToFile(qn::Default2DShaderPath, "shader text"));
	ASSERT_TRUE(env.renderer->Open());
	ASSERT_TRUE(env.renderer->default_2d_shader);
	EXPECT_EQ(env.renderer->default_2d_shader->name, qn::Default2DShaderPath);
	EXPECT_EQ(env.renderer->FindCachedShader(qn::Default2DShaderPath), env.renderer->default_2d_shader);
	env.renderer->Close();
	// Close lets go of the shader in both places, the member and the cache; a reference left in
	// either would keep it past the closing.
	EXPECT_FALSE(env.renderer->default_2d_shader);
	EXPECT_FALSE(env.renderer->FindCachedShader(qn::Default2DShaderPath));
}

TEST(RendererLifecycle, DestroyingTheOpenRendererClearsTheOpenRenderer) {
	RendererEnvironment env;
	std::vector<std::string> events;
	// Connected after the environment made its own renderer, so the events below come from the
	// second renderer alone.
	env.signals.renderer_created.Connect([&](qn::Renderer &) { events.push_back("created"); });
	env.signals.renderer_destroyed.Connect([&](qn::Renderer &) { events.push_back("destroyed"); });
	auto renderer = std::make_shared<RecordingRenderer>();
	ASSERT_TRUE(renderer->Open());
	LogCapture::get().take();
	// Drops the last reference, so the destructor runs while this is still the open renderer.
	renderer.reset();
	EXPECT_EQ(qn::g_renderer.get(), nullptr);
	const auto lines = LogCapture::get().take();
	EXPECT_TRUE(contains(lines, "debug: Deleting renderer"));
	EXPECT_TRUE(contains(lines, "warn: Deleting the open renderer without closing it, no renderer is open now"));
	EXPECT_EQ(events, (std::vector<std::string>{"created", "destroyed"}));
	env.signals.renderer_created.DisconnectAll(); // `events` goes before the environment's renderer
	env.signals.renderer_destroyed.DisconnectAll();

	// A renderer that is not the open one leaves the open renderer alone.
	ASSERT_TRUE(env.renderer->Open());
	{ RecordingRenderer other; }
	EXPECT_EQ(qn::g_renderer.get(), env.renderer.get());
}

TEST(RendererLifecycle, CapabilitiesKeepTheirDefaultsUnlessAnsweredWithTheirType) {
	RendererEnvironment env;
	qn::Type *bool_type = env.types.GetType("Bool");
	qn::Type *int_type = env.types.GetType("Int");
	const bool no = false;
	// The second value is for the low byte row: 0x1f02 does not fit the 8-bit field, and its low
	// byte 0x02 gives 2.
	const int32_t anisotropy = 16, wide = 0x1f02;
	// The three answers belong to capabilities 2, 3 and 4; an empty value means the back-end gave
	// no answer.
	struct Case {
		const char *name;
		qn::TypeValue blit, spare, aniso;
		uint8_t flags, max_anisotropy;
	};
	// The flags start as 3, both bits set. Answering false for capability 2 clears the low bit and
	// leaves 2; answering false for capability 3 clears the next bit and leaves 1. An answer of
	// the wrong type is ignored, so that row keeps 3 and 4.
	const Case cases[] = {
		{"nothing answered", {}, {}, {}, 3, 4},
		{"blit off", qn::TypeValue(bool_type, &no), {}, qn::TypeValue(int_type, &anisotropy), 2, 16},
		{"spare flag off", {}, qn::TypeValue(bool_type, &no), {}, 1, 4},
		{"wrong types", qn::TypeValue(int_type, &anisotropy), {}, qn::TypeValue(bool_type, &no), 3, 4},
		{"low byte", {}, {}, qn::TypeValue(int_type, &wide), 3, 2},
	};
	for (const Case &c : cases) {
		// A new renderer for each row, so that a row starts from the defaults and not from the
		// answers of the row before.
		auto renderer = std::make_shared<RecordingRenderer>();
		renderer->capability_answers[2] = c.blit;
		renderer->capability_answers[3] = c.spare;
		renderer->capability_answers[4] = c.aniso;
		renderer->CacheCapabilities();
		EXPECT_EQ(renderer->capability_flags, c.flags) << c.name;
		EXPECT_EQ(renderer->max_anisotropy, c.max_anisotropy) << c.name;
		// The qualified name bypasses the virtual call and asks the base class itself, which
		// answers nothing.
		EXPECT_TRUE(renderer->qn::Renderer::GetCapability(2).IsEmpty());
	}
}

// --- matrices, states and drawing ---

TEST(RendererBase, MatrixSettersStoreTheInverseBeside) {
	RendererEnvironment env;
	auto &r = *env.renderer;
	const qn::Matrix4 m = qn::Matrix4::TransformationMatrix(qn::Vector3(1, 2, 3), qn::Vector3(0.3f, 0.2f, 0.1f),
		qn::Vector3(2, 2, 2));
	const qn::Matrix4 inverse = m.InverseOrthogonal();
	// Pointers to members let one loop check the four setters, each with the matrix and the
	// inverse it has to fill.
	struct Case {
		void (qn::Renderer::*set)(const qn::Matrix4 &);
		qn::Matrix4 qn::Renderer::*matrix;
		qn::Matrix4 qn::Renderer::*inverse;
	};
	const Case cases[] = {
		{&qn::Renderer::SetViewMatrix, &qn::Renderer::view_matrix, &qn::Renderer::inverse_view_matrix},
		{&qn::Renderer::SetPreviousViewMatrix, &qn::Renderer::previous_view_matrix,
			&qn::Renderer::inverse_previous_view_matrix},
		{&qn::Renderer::SetModelMatrix, &qn::Renderer::model_matrix, &qn::Renderer::inverse_model_matrix},
		{&qn::Renderer::SetPreviousModelMatrix, &qn::Renderer::previous_model_matrix,
			&qn::Renderer::inverse_previous_model_matrix},
	};
	for (const Case &c : cases) {
		(r.*c.set)(m);
		EXPECT_TRUE(same(r.*c.matrix, m));
		EXPECT_TRUE(same(r.*c.inverse, inverse));
	}
	qn::Matrix44 projection = qn::Compute2DProjectionMatrix(1, 10, 4, 4, true);
	r.SetProjectionMatrix(projection);
	EXPECT_TRUE(same(r.projection_matrix, projection));
	EXPECT_TRUE(same(r.view_matrix, m)) << "a setter touches no other matrix";

	r.ResetMatrices();
	for (const qn::Matrix4 *each : {&r.view_matrix, &r.model_matrix, &r.previous_model_matrix, &r.inverse_view_matrix})
		EXPECT_TRUE(same(*each, qn::Matrix4::Identity));
	EXPECT_TRUE(same(r.projection_matrix, qn::Matrix44::Identity));
	// The previous view matrix still holds m from the loop above: a reset does not reach it.
	EXPECT_TRUE(same(r.previous_view_matrix, m));
}

// The state cache's model setters leave the inverse until it is asked for; the eager setters
// make it current again.
TEST(RendererBase, LazyModelSettersWorkTheInverseOutWhenAsked) {
	RendererEnvironment env;
	auto &r = *env.renderer;
	const qn::Matrix4 first = qn::Matrix4::TransformationMatrix(qn::Vector3(1, 2, 3), qn::Vector3(0.3f, 0.2f, 0.1f),
		qn::Vector3(2, 2, 2));
	// Differs from the first matrix, so an inverse kept from an earlier set cannot pass for the
	// new one.
	const qn::Matrix4 second = qn::Matrix4::TranslationMatrix(qn::Vector3(-4, 5, 6));
	struct Case {
		void (qn::Renderer::*set)(const qn::Matrix4 &);
		void (qn::Renderer::*set_lazily)(const qn::Matrix4 &);
		const qn::Matrix4 &(qn::Renderer::*inverse)();
		qn::Matrix4 qn::Renderer::*matrix;
		qn::Matrix4 qn::Renderer::*stored_inverse;
	};
	const Case cases[] = {
		{&qn::Renderer::SetModelMatrix, &qn::Renderer::SetModelMatrixLazily, &qn::Renderer::GetInverseModelMatrix,
			&qn::Renderer::model_matrix, &qn::Renderer::inverse_model_matrix},
		{&qn::Renderer::SetPreviousModelMatrix, &qn::Renderer::SetPreviousModelMatrixLazily,
			&qn::Renderer::GetInversePreviousModelMatrix, &qn::Renderer::previous_model_matrix,
			&qn::Renderer::inverse_previous_model_matrix},
	};
	for (const Case &c : cases) {
		(r.*c.set_lazily)(first);
		EXPECT_TRUE(same(r.*c.matrix, first));
		EXPECT_TRUE(same((r.*c.inverse)(), first.InverseOrthogonal()));
		(r.*c.set_lazily)(second);
		EXPECT_TRUE(same((r.*c.inverse)(), second.InverseOrthogonal())) << "a second lazy set is seen";
		// A lazy set, then an eager one: the inverse asked for afterwards is the eager one's.
		(r.*c.set_lazily)(first);
		(r.*c.set)(second);
		// Reads the member directly instead of through the getter, so the eager setter must have
		// stored the inverse itself.
		EXPECT_TRUE(same(r.*c.stored_inverse, second.InverseOrthogonal()));
		// The getter must not redo the work for the lazy set that came before; a pending mark left
		// behind by it must do no harm.
		EXPECT_TRUE(same((r.*c.inverse)(), second.InverseOrthogonal()));
	}
	// The two inverses are kept apart.
	r.SetModelMatrixLazily(first);
	// Both inverses are now pending at once and are asked for in the opposite order, so a single
	// mark shared by the two would show up as a stale result.
	r.SetPreviousModelMatrixLazily(second);
	EXPECT_TRUE(same(r.GetInversePreviousModelMatrix(), second.InverseOrthogonal()));
	EXPECT_TRUE(same(r.GetInverseModelMatrix(), first.InverseOrthogonal()));
}

TEST(RendererBase, TwoDimensionalMatricesMapTheViewportToClipSpace) {
	RendererEnvironment env;
	auto &r = *env.renderer;
	r.SetViewport(qn::Rect(0, 0, 1280, 720));
	// Anything but the identity will do here: it makes visible which matrices the 2D setup resets
	// and which it leaves.
	const qn::Matrix4 view = qn::Matrix4::TranslationMatrix(qn::Vector3(5, 6, 7));
	r.SetViewMatrix(view);
	r.SetModelMatrix(view);
	r.SetPreviousModelMatrix(view);
	r.SetPreviousViewMatrix(view);
	r.Set2DMatrices(true);
	for (const qn::Matrix4 *each : {&r.view_matrix, &r.model_matrix, &r.previous_model_matrix,
			 &r.inverse_view_matrix, &r.inverse_model_matrix, &r.inverse_previous_model_matrix})
		EXPECT_TRUE(same(*each, qn::Matrix4::Identity));
	EXPECT_TRUE(same(r.previous_view_matrix, view)) << "left as it was";

	// Without a given size the projection takes the viewport's, 1280 by 720, and the flag is
	// passed on as the last argument.
	const qn::Matrix44 expected = qn::Compute2DProjectionMatrix(-5000.f, 5000.f, 1280.f, 720.f, true);
	EXPECT_TRUE(same(r.projection_matrix, expected));

	// The overload with a size ignores the viewport, which is still 1280 by 720.
	r.Set2DMatrices(qn::Vector2(64, 32), false);
	const qn::Matrix44 given = qn::Compute2DProjectionMatrix(-5000.f, 5000.f, 64.f, 32.f, false);
	EXPECT_TRUE(same(r.projection_matrix, given));
}

TEST(RendererBase, ScreenPositionsMapToClipCoordinates) {
	RendererEnvironment env;
	env.renderer->SetViewport(qn::Rect(0, 0, 1280, 720));
	struct Case {
		int32_t x, y;
		qn::Vector3 clip;
	};
	// Pixels run down from the top left while clip y runs up. For (320, 540): x is 320 / 1280 =
	// 0.25, giving 2 * 0.25 - 1 = -0.5, and y is 540 / 720 = 0.75, giving 1 - 2 * 0.75 = -0.5. The
	// depth is 0.5 in every row.
	const Case cases[] = {
		{0, 0, {-1.f, 1.f, 0.5f}},
		{1280, 720, {1.f, -1.f, 0.5f}},
		{640, 360, {0.f, 0.f, 0.5f}},
		{320, 540, {-0.5f, -0.5f, 0.5f}},
	};
	for (const Case &c : cases) {
		const qn::Vector3 clip = env.renderer->ScreenPositionToClip(c.x, c.y);
		EXPECT_FLOAT_EQ(clip.x, c.clip.x) << c.x << "," << c.y;
		EXPECT_FLOAT_EQ(clip.y, c.clip.y) << c.x << "," << c.y;
		EXPECT_FLOAT_EQ(clip.z, c.clip.z);
	}
}

TEST(RendererBase, DefaultRenderStatesInTheirOrder) {
	RendererEnvironment env;
	env.renderer->SetDefaultRenderStates();
	// The blend function is set even though blending is turned off, so code that later just
	// enables blending finds it in place.
	const std::vector<std::string> expected = {"EnableDepthTest 1", "SetDepthFunc 1", "EnableCulling 1",
		"SetCullFace 0", "EnableBlending 0", "SetBlendFunc 2 3"};
	EXPECT_EQ(env.renderer->GetCallNames(), expected);
}

TEST(RendererBase, AQuadIsTwoTrianglesFromTheQuadBuffers) {
	RendererEnvironment env;
	auto &r = *env.renderer;
	r.DrawQuad({}, {}, {}, {}, {}, {}, {}, {}); // not open: nothing to draw with
	EXPECT_TRUE(r.GetCallNames().empty());

	ASSERT_TRUE(r.Open());
	// Forgets the buffer creation done by Open, so that the list below holds the quad's calls
	// alone.
	r.ClearCalls();
	const qn::Vector3 p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
	const qn::Vector2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
	r.DrawQuad(p[0], p[1], p[2], p[3], uv[0], uv[1], uv[2], uv[3]);
	// Handles are given out at run time, so the expected texts are built from the buffers and not
	// written out.
	const auto index_handle = std::to_string(static_cast<RecordingBuffer &>(*r.quad_index_buffer).handle);
	const auto vertex_handle = std::to_string(static_cast<RecordingBuffer &>(*r.quad_vertex_buffer).handle);
	// The upload comes before the draw that uses it. A vertex is 5 floats of 4 bytes, hence the
	// stride of 20, and 6 is the number of indices.
	const std::vector<std::string> expected = {"UpdateBuffer 0 80", "SetIndexSource " + index_handle,
		"SetVertexSource " + vertex_handle + " 20", "DrawElements 1 6 1 0"};
	EXPECT_EQ(r.GetCallNames(), expected);
	// Vertex i is (p_i, uv_i), five floats each.
	const auto &bytes = static_cast<RecordingBuffer &>(*r.quad_vertex_buffer).data;
	ASSERT_EQ(bytes.size(), 80u);
	float vertices[20];
	// Copied into a float array instead of reading the byte storage through a float pointer, which
	// would break the aliasing rules.
	std::memcpy(vertices, bytes.data(), 80);
	for (int i = 0; i < 4; ++i) {
		const float expected_vertex[5] = {p[i].x, p[i].y, p[i].z, uv[i].x, uv[i].y};
		EXPECT_EQ(std::memcmp(vertices + 5 * i, expected_vertex, sizeof(expected_vertex)), 0) << i;
	}

	r.ClearCalls();
	// DrawBuffers takes its buffers as they are, so no upload is recorded. The stride now comes
	// from the position layout, 3 floats * 4 bytes = 12, and the count of 3 is passed through.
	qn::DrawBuffers(r, 3, *r.quad_index_buffer, *r.quad_vertex_buffer, qn::GetPositionVertexLayout(), qn::IndexUInt,
		qn::GpuPrimitiveLines);
	EXPECT_EQ(r.GetCallNames(), (std::vector<std::string>{"SetIndexSource " + index_handle,
									 "SetVertexSource " + vertex_handle + " 12", "DrawElements 0 3 2 0"}));
}

// --- base operations ---

TEST(RendererBase, NativeTextureExtensions) {
	RendererEnvironment env;
	// The extension is what follows the last dot of the last path part, in either case. So
	// archive.tar.pvr counts and dir.dds/file does not, and a name that is nothing but .dds has no
	// extension.
	const std::pair<const char *, bool> cases[] = {{"stone.dds", true}, {"@core/textures/STONE.DDS", true},
		{"a/b.Pvr", true}, {"picture.png", false}, {"no_extension", false}, {".dds", false}, {"dir.dds/file", false},
		{"archive.tar.pvr", true}, {"", false}};
	for (const auto &[path, native] : cases)
		EXPECT_EQ(env.renderer->IsNativeTextureExtension(path), native) << path;
}

TEST(RendererBase, RenderTargetRecordsAreFilledByTheBase) {
	RendererEnvironment env;
	auto &r = *env.renderer;
	auto target = r.NewRenderTarget();
	std::shared_ptr<qn::Texture> textures[4];
	for (int i = 0; i < 4; ++i)
		textures[i] = r.NewTexture("colour " + std::to_string(i));

	r.SetRenderTargetColorTextures(*target, textures, 4);
	EXPECT_EQ(target->color_texture_count, 4u);
	// Setting fewer textures than before must also empty the slots that fell out of use, here 2
	// and 3, or the target would keep those textures alive.
	r.SetRenderTargetColorTextures(*target, textures + 1, 2);
	EXPECT_EQ(target->color_texture_count, 2u);
	EXPECT_EQ(target->color_textures[0], textures[1]);
	EXPECT_EQ(target->color_textures[1], textures[2]);
	for (int i = 2; i < 8; ++i)
		EXPECT_FALSE(target->color_textures[i]) << i;

	// Fills four slots again, so that the single-texture setter has something to clear.
	r.SetRenderTargetColorTextures(*target, textures, 4);
	r.SetRenderTargetColorTexture(*target, textures[3]);
	EXPECT_EQ(target->color_texture_count, 1u);
	EXPECT_EQ(target->color_textures[0], textures[3]);
	for (int i = 1; i < 8; ++i)
		EXPECT_FALSE(target->color_textures[i]) << i;

	auto depth = r.NewTexture("depth");
	r.SetRenderTargetDepthTexture(*target, depth);
	EXPECT_EQ(target->depth_texture, depth);
	r.SetRenderTargetDepthTexture(*target, nullptr);
	EXPECT_FALSE(target->depth_texture);
	// The six calls are the ones that made the objects: one render target, four colour textures
	// and one depth texture.
	EXPECT_EQ(r.GetCallNames().size(), 6u) << "filling the record touches no back-end operation";
}

TEST(RendererBase, CachesFindAndCreateByName) {
	RendererEnvironment env;
	auto &r = *env.renderer;
	// Counts how often the factory runs, which must be just once for two requests with the same
	// name.
	int made = 0;
	auto factory = [&](const std::string &name) {
		++made;
		return r.NewTexture(name);
	};
	// Starts with the opposite of the expected answer, so the check shows that the call wrote it.
	bool found = true;
	auto first = r.GetOrCreateCachedTexture("a.png", factory, found);
	EXPECT_FALSE(found);
	auto again = r.GetOrCreateCachedTexture("a.png", factory, found);
	EXPECT_TRUE(found);
	EXPECT_EQ(first, again);
	EXPECT_EQ(made, 1);
	EXPECT_EQ(r.FindCachedTexture("a.png"), first);
	EXPECT_FALSE(r.FindCachedTexture("A.png")) << "names compare exactly";
	EXPECT_FALSE(r.FindCachedShader("a.png")) << "each kind has its own cache";
	// An empty std::function throws when it is called, so a name that is not cached does reach the
	// factory.
	EXPECT_THROW(r.GetOrCreateCachedTexture("b.png", nullptr, found), std::bad_function_call);

	bool shader_found = true;
	auto shader = r.GetOrCreateCachedShader("s.isl", [&](const std::string &n) { return r.NewShader(n); }, shader_found);
	EXPECT_FALSE(shader_found);
	EXPECT_EQ(r.FindCachedShader("s.isl"), shader);
}

TEST(RendererBase, PurgeDropsWhatOnlyTheCacheHolds) {
	RendererEnvironment env;
	auto &r = *env.renderer;
	bool found;
	// The local pointer is a second owner besides the cache, which is what saves this entry from
	// the purge. The results of the next two calls are dropped, leaving the cache as their sole
	// owner.
	auto kept = r.GetOrCreateCachedTexture("kept", [&](const std::string &n) { return r.NewTexture(n); }, found);
	r.GetOrCreateCachedTexture("dropped", [&](const std::string &n) { return r.NewTexture(n); }, found);
	// A second unused texture right after the first, so a purge that skips the entry following a
	// removed one would be caught.
	r.GetOrCreateCachedTexture("last", [&](const std::string &n) { return r.NewTexture(n); }, found);
	auto shader = r.GetOrCreateCachedShader("held", [&](const std::string &n) { return r.NewShader(n); }, found);
	r.GetOrCreateCachedShader("loose", [&](const std::string &n) { return r.NewShader(n); }, found);

	// Three in total over both caches: the textures dropped and last, and the shader loose.
	EXPECT_EQ(r.PurgeCaches(), 3u);
	ASSERT_EQ(r.texture_cache.size(), 1u);
	EXPECT_EQ(r.texture_cache[0], kept);
	ASSERT_EQ(r.shader_cache.size(), 1u);
	EXPECT_EQ(r.shader_cache[0], shader);
	EXPECT_EQ(r.PurgeCaches(), 0u);

	r.ClearCaches();
	EXPECT_TRUE(r.texture_cache.empty());
	EXPECT_TRUE(r.shader_cache.empty());
	// After clearing, the local pointer is the one remaining owner; the cache drops its share but
	// the texture lives on.
	EXPECT_EQ(kept.use_count(), 1);
}

TEST(RendererBase, TheRenderThreadIsWorkerZeroOrAnyThreadWithoutWorkers) {
	RendererEnvironment env;
	// No workers are running yet, so the calling thread counts as the render thread.
	EXPECT_TRUE(qn::IsRenderThread());
	env.tasks.startup(2);
	EXPECT_FALSE(qn::IsRenderThread());
	// The value -1 means the task never ran, which sets it apart from an answer of 0 or 1. Atomic
	// because the workers write and this thread reads.
	std::atomic<int> on_zero{-1}, on_one{-1};
	// The first number after the task picks the worker, 0 here and 1 in the next call.
	qn::run_detached([&] { on_zero = qn::IsRenderThread(); }, 0, 0);
	qn::run_detached([&] { on_one = qn::IsRenderThread(); }, 1, 0);
	// The tasks refer to local variables, so they must be done before the values are read and
	// before the test returns.
	env.wait();
	EXPECT_EQ(on_zero.load(), 1);
	EXPECT_EQ(on_one.load(), 0);
}

} // namespace

namespace {

// Reports success without producing anything, so that a build gets past the compiler and on to the
// conversion by the back-end.
struct AcceptingCompiler : qn::GpuShaderCompiler {
	bool Compile(qn::Renderer &, std::shared_ptr<qn::GpuShader>, std::shared_ptr<qn::ShaderVariableTable>,
		const std::string &, const std::string &) override {
		return true;
	}
};

// Shaders are parsed and converted on the last worker, but the old GPU program is freed on the
// render thread, before the outcome is settled there.
TEST(RendererThreads, BuildingAShaderFreesItsOldProgramOnTheRenderThread) {
	// With three workers the last one is worker 2, so the parsing thread and the render thread,
	// worker 0, are different.
	RendererEnvironment env(3);
	for (bool with_compiler : {false, true}) {
		env.renderer->shader_compiler.reset(with_compiler ? new AcceptingCompiler : nullptr);
		// The second round uses the same shader name, so the first round's call has to go or the
		// count would be two.
		env.renderer->ClearCalls();
		auto shader = env.renderer->NewShaderFromSource("build", "variant { }", false);
		// The build goes on in other threads; the recorded calls and the shader's state are
		// settled once the tasks are done.
		env.wait();
		const auto frees = env.renderer->GetCalls("FreeShader build");
		ASSERT_EQ(frees.size(), 1u) << with_compiler;
		EXPECT_EQ(frees[0].thread, qn_test::worker_name(0)) << with_compiler;
		// The recording back-end converts nothing: with a compiler the shader ends failed,
		// without one it stays pending.
		EXPECT_EQ(shader->IsFailed(), with_compiler);
		EXPECT_EQ(shader->IsDone(), with_compiler);
	}
}

} // namespace

namespace {

TEST(RendererBase, ReloadingACachedShaderParsesItsFileAgain) {
	RendererEnvironment env;
	const std::string path = env.write_file("lit.isl", "variant { }");
	auto shader = env.renderer->LoadShader(path, true);
	ASSERT_TRUE(shader);
	// Loading the shader built it once already, so its calls are dropped to leave those of the
	// reload.
	env.renderer->ClearCalls();
	env.renderer->ReloadResource(path);
	// Freed by the reload, then by the build that parsing the file again starts.
	EXPECT_EQ(env.renderer->CountCalls("FreeShader " + path), 2u);
	// The reload works on the same object, so whoever holds the pointer gets the new contents
	// without another lookup.
	EXPECT_EQ(env.renderer->FindCachedShader(path), shader);

	// Overwrites the file in place; the path and the cached shader stay the same.
	env.write_file("lit.isl", "");
	env.renderer->ClearCalls();
	env.renderer->ReloadResource(path);
	// The one free left is the reload's own, as no build follows to add a second.
	EXPECT_EQ(env.renderer->CountCalls("FreeShader " + path), 1u) << "an empty file is not parsed";
}

} // namespace
