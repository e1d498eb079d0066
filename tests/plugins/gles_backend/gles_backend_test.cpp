// The GL back-end's operations on real GL, with the calls they send recorded: state, sources,
// draws, textures, the texture-unit cache, buffers, render targets, errors and contexts.

#include "tests/plugins/gles_backend/gl_test_support.h"

#include "foundation/thread.h"
#include "reflection/type_registry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using qn_test::CallsStartingWith;
using qn_test::TakeGlCalls;

// Compares whole lines, level prefix included, so an expectation such as "error: RenderTarget:
// Missing attachment" also pins the level the message was logged at. Earlier messages count too,
// which is why most tests empty the log just before the call they look at.
bool LogHas(const std::vector<std::string> &lines, const std::string &line) {
	for (const std::string &l : lines)
		if (l == line)
			return true;
	return false;
}

// Substring variant for messages whose tail depends on the driver, such as the version text after
// "Created new OpenGL context version ".
bool LogHasText(const std::vector<std::string> &lines, const std::string &text) {
	for (const std::string &l : lines)
		if (l.find(text) != std::string::npos)
			return true;
	return false;
}

// Gives the back-end's own record behind a texture. The cast is unchecked, so the texture must
// come from the GL back-end. The result is a reference into the shared object: it shows later
// changes and must not outlive the last owner.
const qn::EglTexture &Egl(const std::shared_ptr<qn::Texture> &texture) {
	return static_cast<const qn::EglTexture &>(*texture);
}

// A program that reads the given attributes and writes a constant colour.
const char *const kColorAndPositionProgram = R"(
variant {
	vertex {
		out { vec4 v_color; }
		source %{
			v_color = vColor0;
			%out.position% = vec4(vPosition, 1.0);
		%}
	}
	pixel {
		in { vec4 v_color; }
		source %{
			%out.color% = v_color;
		%}
	}
}
)";

// --- state and draws ---

class GlesState : public qn_test::GlBackendTest {};

// The height tells the possible conversions apart: 50.2 - 0.5 = 49.7 truncates to 49, while
// truncating both edges first (50 - 0) or rounding the difference would give 50. The width, 100.4,
// comes out as 100 either way.
TEST_F(GlesState, ViewportAndScissorTruncateAfterTheDifference) {
	backend->SetViewport(qn::Rect{0.5f, 0.5f, 100.9f, 50.2f});
	backend->SetClippingRect(qn::Rect{0.5f, 0.5f, 100.9f, 50.2f});
	const auto calls = TakeGlCalls();
	EXPECT_EQ(CallsStartingWith(calls, "Viewport"), std::vector<std::string>{"Viewport 0 0 100 49"});
	EXPECT_EQ(CallsStartingWith(calls, "Scissor"), std::vector<std::string>{"Scissor 0 0 100 49"});
	EXPECT_EQ(CallsStartingWith(calls, "Enable"), std::vector<std::string>{"Enable 3089"});
	// The getter hands back the rectangle as it was given, with its fraction. Only the numbers
	// sent to GL are whole.
	EXPECT_EQ(backend->GetViewport().ex, 100.9f);
}

TEST_F(GlesState, ClippingRectStartingAtMinusOneTurnsClippingOff) {
	// Clipping is switched on first so that the later call has something to switch off, and the
	// calls of this set-up are dropped before the real step.
	backend->SetClippingRect(qn::Rect{4.f, 4.f, 8.f, 8.f});
	TakeGlCalls();
	backend->SetClippingRect(qn::Rect{-1.f, 3.f, 8.f, 8.f});
	// The whole record is compared, so the test also fails if a Scissor call is sent along with
	// the Disable.
	EXPECT_EQ(TakeGlCalls(), std::vector<std::string>{"Disable 3089"});
	// A start of -1 in x is enough to mean "no clipping": the 3, 8, 8 given with it are not kept,
	// and the getter answers -1 on all four sides.
	const qn::Rect rect = backend->GetClippingRect();
	EXPECT_EQ(rect.sx, -1.f);
	EXPECT_EQ(rect.sy, -1.f);
	EXPECT_EQ(rect.ex, -1.f);
	EXPECT_EQ(rect.ey, -1.f);
}

TEST_F(GlesState, ClearSendsOnlyWhatTheFlagsAsk) {
	struct Case {
		qn::ClearFlags flags;
		std::vector<std::string> calls;
	};
	// The flag bits add up in one call: 256 for depth plus 16384 for colour is 16640. Without the
	// colour flag no ClearColor may be sent, and with no flags at all the Clear call still goes
	// out, with an empty mask.
	const Case cases[] = {
		{0, {"Clear 0"}},
		{qn::ClearDepth, {"Clear 256"}},
		{qn::ClearColor, {"ClearColor 0.5 0.25 0 1", "Clear 16384"}},
		{qn::ClearColor | qn::ClearDepth, {"ClearColor 0.5 0.25 0 1", "Clear 16640"}},
	};
	for (const Case &c : cases) {
		backend->Clear(qn::Color(0.5f, 0.25f, 0.f, 1.f), 0.3f, c.flags);
		// Comparing the full list, not only the Clear entries, is what catches a state call that
		// the flags did not ask for.
		EXPECT_EQ(TakeGlCalls(), c.calls) << "flags " << c.flags;
	}
}

TEST_F(GlesState, DrawElementsOffsetsByTheIndexSize) {
	struct Case {
		qn::GpuPrimitiveType primitive;
		qn::IndexType type;
		uint32_t first;
		std::string call;
	};
	// The last number is a byte offset, first index times index size: 3 * 2 = 6 for 16-bit, 3 * 1
	// = 3 for 8-bit and 3 * 4 = 12 for 32-bit indices. Each row has another primitive and another
	// index type, so a wrong mapping of either shows as well.
	const Case cases[] = {
		{qn::GpuPrimitiveTriangles, qn::IndexUShort, 3, "DrawElements 4 6 5123 6"},
		{qn::GpuPrimitiveLines, qn::IndexUByte, 3, "DrawElements 1 6 5121 3"},
		{qn::GpuPrimitivePoints, qn::IndexUInt, 3, "DrawElements 0 6 5125 12"},
	};
	for (const Case &c : cases) {
		backend->DrawElements(c.primitive, 6, c.type, c.first);
		EXPECT_EQ(CallsStartingWith(TakeGlCalls(), "DrawElements"), std::vector<std::string>{c.call});
	}
}

TEST_F(GlesState, VertexSourceSkipsAttributesTheProgramLacksButCountsTheirBytes) {
	ASSERT_TRUE(backend->SetShader(DefaultProgram())); // reads vPosition and vUV0, not vColor0
	// Three attributes of 12, 4 and 8 bytes fill the stride of 24. The middle one, semantic 6, is
	// not read by the program, yet its 4 bytes must still push the UVs to offset 12 + 4 = 16.
	// Leaving them out would place the UVs at 12, on top of the colour.
	qn::VertexLayout layout;
	layout.AddAttribute(0, 3, qn::VertexFloat, false);
	layout.AddAttribute(6, 4, qn::VertexUByte, true);
	layout.AddAttribute(2, 2, qn::VertexFloat, false);
	layout.stride = 24;
	auto buffer = backend->NewBufferWithSize(240, qn::VertexBuffer, qn::BufferStatic);
	TakeGlCalls();

	backend->SetVertexSource(*buffer, layout);
	const auto calls = TakeGlCalls();
	const auto pointers = CallsStartingWith(calls, "VertexAttribPointer");
	ASSERT_EQ(pointers.size(), 2u);
	// The search text starts after the attribute's location, because the linker chooses that
	// number. What follows is component count, type, normalised flag, stride and offset.
	EXPECT_NE(pointers[0].find(" 3 5126 0 24 0"), std::string::npos) << pointers[0];
	EXPECT_NE(pointers[1].find(" 2 5126 0 24 16"), std::string::npos) << pointers[1];
	EXPECT_EQ(CallsStartingWith(calls, "EnableVertexAttribArray").size(), 2u);

	// The same source again switches no array on or off.
	backend->SetVertexSource(*buffer, layout);
	// The pointers may be sent again here. Only the on and off switches are redundant, since the
	// same two arrays are already enabled.
	const auto again = TakeGlCalls();
	EXPECT_TRUE(CallsStartingWith(again, "EnableVertexAttribArray").empty());
	EXPECT_TRUE(CallsStartingWith(again, "DisableVertexAttribArray").empty());

	// A layout without UVs switches that array off, once.
	backend->SetVertexSource(*buffer, qn::GetPositionVertexLayout());
	// Exactly one call is expected: the position array is in both layouts and has to stay on.
	EXPECT_EQ(CallsStartingWith(TakeGlCalls(), "DisableVertexAttribArray").size(), 1u);
}

// The arrays of a layout are worked out once and replayed while nothing changed: another program
// or the same layout object rewritten in place must give the arrays of what is set now.
TEST_F(GlesState, VertexSourceFollowsTheBoundProgramAndTheLayoutContents) {
	const std::shared_ptr<qn::GpuShader> textured = DefaultProgram(); // vPosition and vUV0
	const std::shared_ptr<qn::GpuShader> coloured = BuildProgram("colour", kColorAndPositionProgram);
	ASSERT_TRUE(textured && coloured);
	// Builds the expected call from the location the linker really gave the semantic. The index
	// into attribute_locations is the same number that AddAttribute takes as its first argument.
	auto pointer = [](const std::shared_ptr<qn::GpuShader> &program, uint8_t semantic, const std::string &rest) {
		const int location = static_cast<const qn::EglShader &>(*program).attribute_locations[semantic];
		return "VertexAttribPointer " + std::to_string(location) + " " + rest;
	};
	qn::VertexLayout layout;
	layout.AddAttribute(0, 3, qn::VertexFloat, false);
	layout.AddAttribute(6, 4, qn::VertexUByte, true);
	layout.AddAttribute(2, 2, qn::VertexFloat, false);
	auto buffer = backend->NewBufferWithSize(280, qn::VertexBuffer, qn::BufferStatic);
	struct Step {
		std::shared_ptr<qn::GpuShader> program;
		uint8_t stride; // written into the same layout object before the call
		std::vector<std::string> pointers;
	};
	// The order of the steps matters, as each changes one thing against the step before it:
	// nothing, the program, the stride, the program again. Step 4 returns to the textured program
	// at stride 28, so arrays remembered from its use at stride 24 would be wrong. With no program
	// there is nothing to feed and no pointer may be sent.
	const Step steps[] = {
		{textured, 24, {pointer(textured, 0, "3 5126 0 24 0"), pointer(textured, 2, "2 5126 0 24 16")}},
		{textured, 24, {pointer(textured, 0, "3 5126 0 24 0"), pointer(textured, 2, "2 5126 0 24 16")}},
		{coloured, 24, {pointer(coloured, 0, "3 5126 0 24 0"), pointer(coloured, 6, "4 5121 1 24 12")}},
		{coloured, 28, {pointer(coloured, 0, "3 5126 0 28 0"), pointer(coloured, 6, "4 5121 1 28 12")}},
		{textured, 28, {pointer(textured, 0, "3 5126 0 28 0"), pointer(textured, 2, "2 5126 0 28 16")}},
		{nullptr, 28, {}},
	};
	for (size_t i = 0; i < std::size(steps); ++i) {
		const Step &step = steps[i];
		// The answer is not checked, since the last step binds no program and SetShader answers
		// false for that.
		backend->SetShader(step.program);
		// The layout keeps its address while its contents change, so a cache that compared only
		// the address would replay the old stride in step 3.
		layout.stride = step.stride;
		TakeGlCalls();
		backend->SetVertexSource(*buffer, layout);
		EXPECT_EQ(CallsStartingWith(TakeGlCalls(), "VertexAttribPointer"), step.pointers) << "step " << i;
	}
}

TEST_F(GlesState, OddAttributeSizesAdvanceToTheNextEvenByte) {
	ASSERT_TRUE(backend->SetShader(BuildProgram("colour", kColorAndPositionProgram)));
	qn::VertexLayout layout;
	// Three bytes end at offset 3, which is moved up to 4 before the next attribute. The position
	// then takes bytes 4 to 15 and fills the stride of 16. Without the step it would start at 3.
	layout.AddAttribute(6, 3, qn::VertexUByte, true);
	layout.AddAttribute(0, 3, qn::VertexFloat, false);
	layout.stride = 16;
	auto buffer = backend->NewBufferWithSize(160, qn::VertexBuffer, qn::BufferStatic);
	TakeGlCalls();
	backend->SetVertexSource(*buffer, layout);
	const auto pointers = CallsStartingWith(TakeGlCalls(), "VertexAttribPointer");
	ASSERT_EQ(pointers.size(), 2u);
	EXPECT_NE(pointers[0].find(" 3 5121 1 16 0"), std::string::npos) << pointers[0];
	EXPECT_NE(pointers[1].find(" 3 5126 0 16 4"), std::string::npos) << pointers[1];
}

TEST_F(GlesState, InstancedDrawNeedsTheInstanceMatrix) {
	// The default program has no instance matrix to feed, so the instance buffer has nowhere to
	// go.
	ASSERT_TRUE(backend->SetShader(DefaultProgram()));
	auto instances = backend->NewBufferWithSize(144, qn::VertexBuffer, qn::BufferStatic);
	TakeGlCalls();
	backend->DrawElementsInstanced(1, *instances, qn::GpuPrimitiveTriangles, 6, qn::IndexUShort);
	// The record must be completely empty: the draw has to give up before it binds the instance
	// buffer or changes an array, not just leave out the final draw call.
	EXPECT_TRUE(TakeGlCalls().empty());
}

// An instanced draw switches its instance arrays off afterwards; a vertex source that had one of
// those arrays on must switch it on again rather than trust a stale cache.
TEST_F(GlesState, InstancedDrawLeavesNoStaleArrayInTheCache) {
	const std::string text = R"(
variant {
	vertex {
		source %{
			%out.position% = vInstanceModelMatrix * vec4(vPosition, 1.0);
		%}
	}
	pixel {
		source %{
			%out.color% = vec4(1.0);
		%}
	}
}
)";
	std::shared_ptr<qn::GpuShader> program = BuildProgram("instanced", text);
	ASSERT_TRUE(backend->SetShader(program));
	// Semantic 14 is the first column of the matrix. A mat4 attribute takes four locations in a
	// row in GL, and this one is where it starts.
	const int matrix = static_cast<const qn::EglShader &>(*program).attribute_locations[14];
	// A location of -1 means that the program does not read the attribute. The mask and call
	// checks below would then prove nothing, so the test stops here.
	ASSERT_GE(matrix, 0);
	// 12 bytes of position and 16 bytes of column make the stride of 28. Feeding a matrix column
	// per vertex is what makes the vertex source and the instanced draw share an array.
	qn::VertexLayout layout; // the matrix's first column fed per vertex
	layout.AddAttribute(0, 3, qn::VertexFloat, false);
	layout.AddAttribute(14, 4, qn::VertexFloat, false);
	layout.stride = 28;
	auto vertices = backend->NewBufferWithSize(280, qn::VertexBuffer, qn::BufferStatic);
	auto instances = backend->NewBufferWithSize(144, qn::VertexBuffer, qn::BufferStatic);
	// 12 bytes hold the six 16-bit indices of the draw.
	auto indices = backend->NewBufferWithSize(12, qn::IndexBuffer, qn::BufferStatic);
	backend->SetIndexSource(*indices);
	// The vertex source has to come before the draw: it puts the shared array into the cache as
	// enabled, and the draw then switches that same array off.
	backend->SetVertexSource(*vertices, layout);
	backend->DrawElementsInstanced(1, *instances, qn::GpuPrimitiveTriangles, 6, qn::IndexUShort);
	TakeGlCalls();
	backend->SetVertexSource(*vertices, layout);
	// One enable is expected, for the first column. The position array was untouched by the draw
	// and is still on, and the other three columns are not in this layout.
	EXPECT_EQ(CallsStartingWith(TakeGlCalls(), "EnableVertexAttribArray"),
		std::vector<std::string>{"EnableVertexAttribArray " + std::to_string(matrix)});
}

TEST_F(GlesState, RenderStatesMapToTheirGlValues) {
	backend->SetDepthFunc(qn::DepthLessEqual);
	backend->SetBlendFunc(qn::BlendSrcAlpha, qn::BlendOneMinusDstAlpha);
	backend->EnableAlphaToCoverage(true);
	backend->EnableCulling(false);
	// An offset of 0, 0 counts as no offset and switches the feature off, and any real offset
	// switches it on. Calling them in this order gives a Disable followed by an Enable of the same
	// number, 32823.
	backend->SetPolygonDepthOffset(0.f, 0.f);
	backend->SetPolygonDepthOffset(1.f, 2.f);
	// The calls are taken before the queries below. Enables and disables are judged by what was
	// sent, the depth and blend functions by what GL holds afterwards.
	const auto calls = TakeGlCalls();
	EXPECT_EQ(CallsStartingWith(calls, "Enable"), (std::vector<std::string>{"Enable 32926", "Enable 32823"}));
	EXPECT_EQ(CallsStartingWith(calls, "Disable"), (std::vector<std::string>{"Disable 2884", "Disable 32823"}));
	GLint value = 0;
	backend->gl.GetIntegerv(GL_DEPTH_FUNC, &value);
	EXPECT_EQ(value, GL_LEQUAL);
	backend->gl.GetIntegerv(GL_BLEND_DST_RGB, &value);
	EXPECT_EQ(value, GL_ONE_MINUS_DST_ALPHA);
}

TEST_F(GlesState, InvalidatingTheCacheForgetsProgramArraysAndUnits) {
	// The three kinds of cached state are each filled first: a program, enabled arrays and an
	// occupied texture unit. Otherwise the checks for empty values would pass without the
	// invalidation doing anything.
	ASSERT_TRUE(backend->SetShader(DefaultProgram()));
	backend->SetVertexSource(*backend->quad_vertex_buffer, qn::GetPositionUV0VertexLayout());
	auto texture = MakeTexture("t", 1, 1, {1, 2, 3, 4});
	// A null configuration is accepted here: the texture is bound without the caller choosing any
	// sampling.
	backend->BindTextureUnit(GL_TEXTURE_2D, GLuint(texture->GetNativeHandle()), false, nullptr);
	backend->InvalidateStateCache();
	EXPECT_EQ(backend->GetShader(), nullptr);
	// One bit per attribute location, set while the back-end takes that array as enabled. Zero
	// means none is assumed to be on.
	EXPECT_EQ(backend->enabled_attribute_mask, 0u);
	for (const qn::TextureUnitEntry &unit : backend->texture_units)
		EXPECT_EQ(unit.name, 0u);
}

// Binding the bound program again still sends it and answers its state now; no program, bound
// once or twice, is unbound in GL and answers false; a program after none is bound again.
TEST_F(GlesState, SetShaderSendsTheProgramEachTimeAndAnswersItsState) {
	const std::shared_ptr<qn::GpuShader> program = DefaultProgram();
	const std::string use = "UseProgram " + std::to_string(static_cast<const qn::EglShader &>(*program).program);
	struct Step {
		std::shared_ptr<qn::GpuShader> shader;
		bool ready; // the program's state before the call
		bool answer;
		std::string call;
	};
	// The third row is the one that separates binding from answering: a program that is not ready
	// is still sent to GL and still returned by GetShader, but the answer is false. The last row
	// follows an unbind, so remembering the program from row three would be wrong there.
	const Step steps[] = {
		{program, true, true, use},
		{program, true, true, use},
		{program, false, false, use},
		{nullptr, true, false, "UseProgram 0"},
		{nullptr, true, false, "UseProgram 0"},
		{program, true, true, use},
	};
	for (size_t i = 0; i < std::size(steps); ++i) {
		const Step &step = steps[i];
		// The state is set on the program even for the rows that bind none. The program is ready
		// there, so an answer taken from the previously bound program would come out true and
		// fail.
		if (step.ready)
			program->SetReady();
		else
			program->SetNotReady();
		TakeGlCalls();
		EXPECT_EQ(backend->SetShader(step.shader), step.answer) << "step " << i;
		EXPECT_EQ(CallsStartingWith(TakeGlCalls(), "UseProgram"), std::vector<std::string>{step.call}) << "step " << i;
		EXPECT_EQ(backend->GetShader(), step.shader) << "step " << i;
	}
}

// The bound program compiled again reads other attributes: the same layout must give the arrays
// of its new locations, and switch on the ones it did not read before.
TEST_F(GlesState, VertexSourceFollowsTheBoundProgramCompiledAgain) {
	// Runs the full path from text to program: parse, convert into vertex and pixel source,
	// compile into the given object. The order is needed because each step reads what the one
	// before filled in, and a failure stops the chain. The object stays the same, so it can be
	// compiled again while it is bound.
	auto compile = [&](const std::shared_ptr<qn::GpuShader> &shader, const std::string &text) {
		qn::Shader parsed;
		parsed.name = shader->GetName();
		std::string vertex, pixel;
		return qn::ParseShaderSource(parsed, text) && backend->ConvertShaderSource(parsed, vertex, pixel) &&
			backend->shader_compiler->Compile(*backend, shader, parsed.variables, vertex, pixel);
	};
	const std::string position_only = R"(
variant {
	vertex { source %{ %out.position% = vec4(vPosition, 1.0); %} }
	pixel { source %{ %out.color% = vec4(1.0); %} }
}
)";
	std::shared_ptr<qn::GpuShader> program = backend->NewShader("recompiled");
	ASSERT_TRUE(compile(program, position_only));
	// The test marks the program ready itself, because SetShader answers with that state and the
	// next line requires true.
	program->SetReady();
	ASSERT_TRUE(backend->SetShader(program));
	// This pointer is kept across the second compilation and read again afterwards. The test
	// therefore relies on the locations being rewritten in place inside the shader object.
	const int8_t *locations = static_cast<const qn::EglShader &>(*program).attribute_locations;
	ASSERT_EQ(locations[6], -1);
	qn::VertexLayout layout;
	layout.AddAttribute(0, 3, qn::VertexFloat, false);
	layout.AddAttribute(6, 4, qn::VertexUByte, true);
	// 12 bytes of position plus 4 of colour. The stride does not change during the test, so the
	// only thing that can change the result is the program.
	layout.stride = 16;
	auto buffer = backend->NewBufferWithSize(160, qn::VertexBuffer, qn::BufferStatic);
	TakeGlCalls();
	backend->SetVertexSource(*buffer, layout);
	// The colour is in the layout but not in the program, so one pointer is sent.
	EXPECT_EQ(CallsStartingWith(TakeGlCalls(), "VertexAttribPointer"),
		std::vector<std::string>{"VertexAttribPointer " + std::to_string(locations[0]) + " 3 5126 0 16 0"});

	// SetShader is not called again after this. The compilation alone has to make the remembered
	// arrays invalid, although program object, layout and buffer are all the same as before.
	ASSERT_TRUE(compile(program, kColorAndPositionProgram));
	ASSERT_EQ(backend->GetShader(), program);
	ASSERT_NE(locations[6], -1);
	TakeGlCalls();
	backend->SetVertexSource(*buffer, layout);
	const auto calls = TakeGlCalls();
	EXPECT_EQ(CallsStartingWith(calls, "VertexAttribPointer"),
		(std::vector<std::string>{"VertexAttribPointer " + std::to_string(locations[0]) + " 3 5126 0 16 0",
			"VertexAttribPointer " + std::to_string(locations[6]) + " 4 5121 1 16 12"}));
	// Only the array of the newly read attribute is checked for its switch. Where the position
	// ends up is up to the linker, so no fixed set of enables can be expected for it.
	EXPECT_EQ(CallsStartingWith(calls, "EnableVertexAttribArray " + std::to_string(locations[6])).size(), 1u);
}

// After the state cache is forgotten, GL's arrays are taken as switched off: the next vertex
// source with the same program and layout switches its arrays on again.
TEST_F(GlesState, VertexSourceSwitchesItsArraysOnAgainAfterTheCacheIsForgotten) {
	const std::shared_ptr<qn::GpuShader> program = DefaultProgram(); // vPosition and vUV0
	// Both locations must be real ones, as they are also used as shift counts further down.
	const int8_t *locations = static_cast<const qn::EglShader &>(*program).attribute_locations;
	const std::vector<std::string> enables = {"EnableVertexAttribArray " + std::to_string(locations[0]),
		"EnableVertexAttribArray " + std::to_string(locations[2])};
	const qn::VertexLayout &layout = qn::GetPositionUV0VertexLayout();
	ASSERT_TRUE(backend->SetShader(program));
	backend->SetVertexSource(*backend->quad_vertex_buffer, layout);
	backend->InvalidateStateCache();
	// Forgetting the cache also forgets the bound program, so it has to be set again before a
	// vertex source can find its attribute locations.
	ASSERT_TRUE(backend->SetShader(program));
	TakeGlCalls();
	backend->SetVertexSource(*backend->quad_vertex_buffer, layout);
	auto calls = TakeGlCalls();
	auto switched = CallsStartingWith(calls, "EnableVertexAttribArray");
	// Both lists are sorted before they are compared, since the order in which the arrays are
	// switched on does not matter.
	std::sort(switched.begin(), switched.end());
	std::vector<std::string> expected = enables;
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(switched, expected);
	EXPECT_EQ(CallsStartingWith(calls, "VertexAttribPointer").size(), 2u);
	// Bit n stands for location n. With locations 0 and 1, for example, the mask would be 1 + 2 =
	// 3.
	EXPECT_EQ(backend->enabled_attribute_mask, (1u << locations[0]) | (1u << locations[2]));

	// And once switched on, the same source again only sends the buffer and the pointers.
	backend->SetVertexSource(*backend->quad_vertex_buffer, layout);
	calls = TakeGlCalls();
	EXPECT_TRUE(CallsStartingWith(calls, "EnableVertexAttribArray").empty());
	EXPECT_EQ(CallsStartingWith(calls, "VertexAttribPointer").size(), 2u);
}

// --- framebuffer capture ---

TEST_F(GlesState, CaptureFramebufferReadsTheBoundTargetTopRowFirst) {
	// The window's framebuffer is blue; the bound target gets red above green.
	backend->Clear(qn::Color(0.f, 0.f, 1.f, 1.f), 1.f, qn::ClearColor);
	auto color = backend->NewTextureWithSize("target", 4, 2, qn::TextureRGBA8, qn::TextureNoAA,
		qn::TextureIsRenderTarget, false);
	auto target = backend->NewRenderTarget();
	ASSERT_TRUE(backend->CreateRenderTarget(*target));
	backend->SetRenderTargetColorTexture(*target, color);
	backend->SetRenderTarget(target);
	backend->SetViewport(qn::Rect{0.f, 0.f, 4.f, 2.f});
	// The whole target becomes green first. The clear after it is limited by the clipping
	// rectangle and overwrites one row with red, which leaves the two rows different.
	backend->Clear(qn::Color(0.f, 1.f, 0.f, 1.f), 1.f, qn::ClearColor);
	backend->SetClippingRect(qn::Rect{0.f, 1.f, 4.f, 2.f}); // GL's upper row
	backend->Clear(qn::Color(1.f, 0.f, 0.f, 1.f), 1.f, qn::ClearColor);
	// Clipping is switched off again because the rectangle limits clears, as this test itself
	// makes use of.
	backend->DisableClippingRect();

	qn::Picture picture;
	ASSERT_TRUE(backend->CaptureFramebuffer(picture));
	ASSERT_EQ(picture.GetWidth(), 4);
	ASSERT_EQ(picture.GetHeight(), 2);
	EXPECT_EQ(picture.GetFormat(), qn::PictureFormat::RGBA32);
	// GL counts rows from the bottom, the picture from the top. Red was written to GL's row 1 and
	// must appear in picture row 0. A capture without the flip would show green here and red
	// below.
	const uint8_t *top = picture.GetPixelAddress(0, 0);
	// The last pixel of the last row, so a wrong row length would show here too.
	const uint8_t *bottom = picture.GetPixelAddress(3, 1);
	EXPECT_EQ((std::vector<uint8_t>{top[0], top[1], top[2], top[3]}), (std::vector<uint8_t>{255, 0, 0, 255}));
	EXPECT_EQ((std::vector<uint8_t>{bottom[0], bottom[1], bottom[2], bottom[3]}), (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST_F(GlesState, CaptureFramebufferAnswersFalseWhenGlRefusesTheRead) {
	auto target = backend->NewRenderTarget();
	ASSERT_TRUE(backend->CreateRenderTarget(*target));
	backend->SetRenderTarget(target); // no attachment: nothing can be read
	qn::Picture picture;
	EXPECT_FALSE(backend->CaptureFramebuffer(picture));
	// Returns to the window's framebuffer, so the unusable target is not left bound.
	backend->UnsetRenderTarget();
}

// --- textures ---

class GlesTextures : public qn_test::GlBackendTest {};

TEST_F(GlesTextures, MipmapsFollowUsageAndSize) {
	auto texture = backend->NewTexture("a");
	// 300 * 200 pixels of 4 bytes, 240000 bytes in all. Neither side is a power of two, and
	// mipmaps are still expected.
	std::vector<uint8_t> pixels(300 * 200 * 4, 9);
	ASSERT_TRUE(backend->CreateTexture(*texture, pixels.data(), uint32_t(pixels.size()), 300, 200, qn::TextureRGBA8,
		qn::TextureNoAA, qn::TextureIsShaderResource, true));
	EXPECT_TRUE(Egl(texture).has_mipmaps);
	EXPECT_TRUE(texture->IsReady());
	EXPECT_EQ(texture->GetWidth(), 300);
	EXPECT_EQ(texture->GetBitsPerPixel(), 32);
	TakeGlCalls();

	// The same texture object is created a second time, now as a render target. Mipmaps are asked
	// for again with the last argument, but the usage decides against them, so the flag from the
	// first creation must be cleared.
	ASSERT_TRUE(backend->CreateTexture(*texture, pixels.data(), uint32_t(pixels.size()), 300, 200, qn::TextureRGBA8,
		qn::TextureNoAA, qn::TextureIsRenderTarget, true));
	EXPECT_FALSE(Egl(texture).has_mipmaps);
	const auto calls = TakeGlCalls();
	EXPECT_EQ(CallsStartingWith(calls, "DeleteTextures").size(), 1u); // the first storage is freed
	EXPECT_EQ(CallsStartingWith(calls, "TexParameteri 3553 33085"), std::vector<std::string>{"TexParameteri 3553 33085 0"});
}

TEST_F(GlesTextures, MultisampledTexturesAreRenderBuffers) {
	auto texture = backend->NewTexture("msaa");
	// There is no data to upload and mipmaps are requested anyway. The sample count turns the
	// request into a renderbuffer, which has no mip levels.
	ASSERT_TRUE(backend->CreateTexture(*texture, nullptr, 0, 64, 32, qn::TextureRGBA8, qn::TextureMSAA4x,
		qn::TextureIsRenderTarget, true));
	EXPECT_FALSE(Egl(texture).is_texture);
	EXPECT_FALSE(Egl(texture).has_mipmaps);
	const auto calls = TakeGlCalls();
	EXPECT_EQ(CallsStartingWith(calls, "RenderbufferStorageMultisample"),
		std::vector<std::string>{"RenderbufferStorageMultisample 36161 4 32856 64 32"});
	// No texture name may be created on the side, as nothing would use it.
	EXPECT_TRUE(CallsStartingWith(calls, "GenTextures").empty());
	// Freeing has to follow is_texture: renderbuffers have their own names and their own delete
	// call in GL.
	backend->FreeTexture(*texture);
	EXPECT_EQ(CallsStartingWith(TakeGlCalls(), "DeleteRenderbuffers").size(), 1u);
}

TEST_F(GlesTextures, InvalidFormatIsRefusedWithItsName) {
	auto texture = backend->NewTexture("bad format");
	// Drops messages from the set-up so that the line found below belongs to the refused call.
	env.TakeLog();
	// The format value is cast from a bare number to get one that the back-end does not accept.
	EXPECT_FALSE(backend->CreateTexture(*texture, nullptr, 0, 4, 4, qn::TextureFormat(9), qn::TextureNoAA,
		qn::TextureIsShaderResource, false));
	EXPECT_TRUE(LogHas(env.TakeLog(), "error: Cannot create texture 'bad format', invalid format"));
}

TEST_F(GlesTextures, StorageGlCannotAllocateMakesTheTextureFail) {
	// The limit depends on the driver, so it is asked for at run time. One pixel more in width,
	// with a height of only 4, breaks that limit without asking for much memory.
	GLint max_size = 0;
	backend->gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
	ASSERT_GT(max_size, 0);
	auto texture = backend->NewTexture("too large");
	EXPECT_FALSE(backend->CreateTexture(*texture, nullptr, 0, uint32_t(max_size) + 1, 4, qn::TextureRGBA8,
		qn::TextureNoAA, qn::TextureIsShaderResource, false));
	// A failed creation leaves a definite state behind: code that waits for the texture can see
	// the failure rather than a texture that never gets ready.
	EXPECT_TRUE(texture->IsFailed());
	EXPECT_EQ(texture->GetNativeHandle(), 0u); // the name GL gave is deleted again
}

TEST_F(GlesTextures, ShadowMapsCompareDepth) {
	auto shadow = backend->NewShadowMap(1024, 1024, "shadow");
	ASSERT_TRUE(shadow);
	EXPECT_TRUE(shadow->IsReady());
	// No format was passed in: the 24-bit depth format is the choice of NewShadowMap.
	EXPECT_EQ(Egl(shadow).internal_format, GLenum(GL_DEPTH_COMPONENT24));
	EXPECT_FALSE(Egl(shadow).has_mipmaps);
	const auto calls = TakeGlCalls();
	// Each prefix names one parameter, and comparing with a one-element list shows that it is set
	// exactly once, to this value.
	EXPECT_EQ(CallsStartingWith(calls, "TexParameteri 3553 34892"), std::vector<std::string>{"TexParameteri 3553 34892 34894"});
	EXPECT_EQ(CallsStartingWith(calls, "TexParameteri 3553 34893"), std::vector<std::string>{"TexParameteri 3553 34893 515"});
}

TEST_F(GlesTextures, RegionsAreValidatedBeforeAnyUpload) {
	auto texture = backend->NewTextureWithSize("64", 64, 64, qn::TextureRGBA8, qn::TextureNoAA,
		qn::TextureIsShaderResource, false);
	const std::string outside = "debug: BlitTexture error: region outside of the texture bound";
	const std::string short_data = "debug: BlitTexture error: not enough data provided";
	struct Case {
		uint32_t width, height, x, y, size;
		bool accepted;
		std::string log;
	};
	// A 4 x 4 region needs 4 * 4 * 4 = 64 bytes, so 63 is one too few. At x = 62 the region would
	// end at 66, while at 60 it ends exactly on 64 and fits. An empty region, or one that starts
	// on the far edge, is refused without a message. In the last two rows 32-bit sums would give
	// 0xFFFFFFF8 + 10 = 2 and 0xFFFFFFF0 + 20 = 4, which look as if they fit.
	const Case cases[] = {
		{4, 4, 62, 0, 64, false, outside},
		{4, 4, 0, 0, 63, false, short_data},
		{4, 4, 0, 0, 64, true, ""},
		{4, 4, 60, 60, 64, true, ""},
		{0, 4, 0, 0, 64, false, ""},
		{4, 4, 64, 0, 64, false, ""},
		// Sizes whose 32-bit sums and products wrap around to something that would fit.
		{0xFFFFFFF8u, 4, 10, 0, 0xFFFFFFFFu, false, outside},
		{4, 0xFFFFFFF0u, 0, 20, 0xFFFFFFFFu, false, outside},
	};
	// The buffer really holds 64 bytes, whatever size a row claims. The rows with huge sizes must
	// be refused before any of the data is read.
	std::vector<uint8_t> data(64, 7);
	for (const Case &c : cases) {
		env.TakeLog();
		TakeGlCalls();
		EXPECT_EQ(backend->BlitTexture(*texture, data.data(), c.size, c.width, c.height, c.x, c.y), c.accepted)
			<< c.width << "x" << c.height << " at " << c.x << "," << c.y;
		const auto log = env.TakeLog();
		if (c.log.empty()) {
			// The streamed part runs only when the check fails, that is when the log has at least
			// one line, so front() is not called on an empty list.
			EXPECT_TRUE(log.empty()) << log.front();
		} else {
			EXPECT_TRUE(LogHas(log, c.log)) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
		}
		// The presence of a BindTexture call has to match acceptance: a refused region must not
		// even bind the texture.
		EXPECT_EQ(CallsStartingWith(TakeGlCalls(), "BindTexture").empty(), !c.accepted);
	}
}

TEST_F(GlesTextures, DataSizeCheckDoesNotWrapIn32Bits) {
	// 60000 x 60000 pixels of 128 bits: the byte count overflows 32 bits and must not shrink to
	// something a small buffer satisfies.
	qn::EglTexture record("huge");
	// The check only reads the record, so no storage of this size is ever allocated. The region
	// covers the whole texture, which passes the bounds check and makes the size check the one
	// that decides.
	record.width = 60000;
	record.height = 60000;
	// The internal format supplies the 16 bytes per pixel. 60000 * 60000 * 16 is 57600000000
	// bytes, far above the largest 32-bit number, 4294967295.
	record.internal_format = GL_RGBA32F;
	env.TakeLog();
	EXPECT_FALSE(qn::GlesBackend::ValidateTextureRegion(record, 60000, 60000, 0, 0, 1024));
	EXPECT_TRUE(LogHas(env.TakeLog(), "debug: BlitTexture error: not enough data provided"));
}

TEST_F(GlesTextures, CapturedTexturesGiveBackTheirBytes) {
	struct Case {
		qn::TextureFormat format;
		qn::PictureFormat picture;
		uint32_t bytes_per_pixel;
	};
	const Case cases[] = {
		{qn::TextureRGBA8, qn::PictureFormat::RGBA32, 4},
		{qn::TextureBGRA8, qn::PictureFormat::BGRA32, 4},
		{qn::TextureRGBA16, qn::PictureFormat::RGBA64, 8},
		{qn::TextureRGBA32F, qn::PictureFormat::RGBA128F, 16},
		{qn::TextureR8, qn::PictureFormat::Gray8, 1},
		{qn::TextureR16, qn::PictureFormat::Gray16, 2},
	};
	const uint32_t width = 3, height = 2; // an odd row length: rows are packed without padding
	for (const Case &c : cases) {
		std::vector<uint8_t> data(width * height * c.bytes_per_pixel);
		// Neighbouring bytes differ (11, 48, 85 and so on), and with an odd factor no value comes
		// back within 256 bytes. The largest case has 3 * 2 * 16 = 96 bytes, so swapped channels,
		// rows or pixels cannot go unnoticed.
		for (size_t i = 0; i < data.size(); ++i)
			data[i] = uint8_t(i * 37 + 11);
		// An arbitrary byte pattern may be a NaN, which need not come back bit for bit. Sixteenths
		// are exact in binary floating point, so these values can be compared as bytes.
		if (c.format == qn::TextureRGBA32F) {
			for (size_t i = 0; i < data.size() / 4; ++i) {
				const float value = float(i) / 16.f;
				std::memcpy(&data[i * 4], &value, 4);
			}
		}
		auto texture = backend->NewTexture("round trip");
		ASSERT_TRUE(backend->CreateTexture(*texture, data.data(), uint32_t(data.size()), width, height, c.format,
			qn::TextureNoAA, qn::TextureIsShaderResource, false));
		qn::Picture picture;
		ASSERT_TRUE(backend->CaptureTexture(*texture, picture)) << int(c.format);
		EXPECT_EQ(picture.GetFormat(), c.picture) << int(c.format);
		// This check has to stop the test, because the comparison below reads data.size() bytes
		// from the picture. For the 8-bit format that is 3 * 2 = 6 bytes, where rows padded to
		// four bytes would give more.
		ASSERT_EQ(picture.GetDataSize(), data.size()) << int(c.format);
		EXPECT_EQ(std::memcmp(picture.GetData(), data.data(), data.size()), 0) << int(c.format);
	}
	// Not every texture format can be captured: the two-channel one is answered with false.
	auto rg = backend->NewTextureWithSize("rg", 2, 2, qn::TextureRG8, qn::TextureNoAA, qn::TextureIsShaderResource, false);
	qn::Picture picture;
	EXPECT_FALSE(backend->CaptureTexture(*rg, picture));
}

TEST_F(GlesTextures, UpdateRunsOnTheWorkerThreadAndEndsReady) {
	auto texture = backend->NewTextureWithSize("updated", 4, 4, qn::TextureRGBA8, qn::TextureNoAA,
		qn::TextureIsShaderResource, false);
	// Both flags are shared between the test and the worker thread, hence atomic. One holds the
	// worker back, the other tells when the update has finished.
	std::atomic<bool> done{false}, release{false};
	std::string thread_name;
	// The worker waits until the test has looked at the pending state.
	backend->worker.post([&] {
		// While this task runs, the upload queued behind it cannot start, so the texture is sure
		// to be seen in its pending state.
		while (!release)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	});
	{
		std::vector<uint8_t> bytes(2 * 2 * 4, 200);
		// The 2 x 2 block goes to x = 1, y = 1, the middle of the 4 x 4 texture, and needs all of
		// its 16 bytes.
		backend->UpdateTexture(texture, bytes.data(), uint32_t(bytes.size()), 2, 2, 1, 1, 0);
		EXPECT_FALSE(texture->IsReady());
		texture->CallWhenDone([&] {
			// The name is written before the flag is set. The test reads it only after seeing the
			// flag, so the plain string needs no lock.
			thread_name = qn::GetThreadName(qn::GetCurrentThreadId());
			done = true;
		});
		std::fill(bytes.begin(), bytes.end(), 0); // the upload works on its own copy
	}
	// Must come after the checks and the overwriting of the bytes above. Released earlier, the
	// upload could finish first and the pending state would be missed.
	release = true;
	// Waits at most 500 * 10 ms, five seconds, so a lost callback ends in a failed test and not in
	// a hang.
	for (int i = 0; i < 500 && !done; ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	ASSERT_TRUE(done);
	EXPECT_TRUE(texture->IsReady());
	EXPECT_EQ(thread_name, "EGL worker");
	qn::Picture picture;
	ASSERT_TRUE(backend->CaptureTexture(*texture, picture));
	// The corners are outside the block and must still be zero, while (1, 1) and (2, 2) are its
	// first and last pixel. The block is centred, so this check does not depend on the row order.
	EXPECT_EQ(picture.GetPixelAddress(0, 0)[0], 0);
	EXPECT_EQ(picture.GetPixelAddress(1, 1)[0], 200);
	EXPECT_EQ(picture.GetPixelAddress(2, 2)[3], 200);
	EXPECT_EQ(picture.GetPixelAddress(3, 3)[0], 0);
}

TEST_F(GlesTextures, RefusedUpdateLeavesTheStateAlone) {
	auto texture = backend->NewTextureWithSize("kept", 4, 4, qn::TextureRGBA8, qn::TextureNoAA,
		qn::TextureIsShaderResource, false);
	std::vector<uint8_t> bytes(16, 1);
	// The region ends at x = 2 + 4 = 6 in a texture 4 wide, and 16 bytes are also too few for its
	// 64. The refusal has to come before the texture is marked as pending: no upload follows that
	// could make it ready again.
	backend->UpdateTexture(texture, bytes.data(), uint32_t(bytes.size()), 4, 4, 2, 0, 0);
	EXPECT_TRUE(texture->IsReady());
}

TEST_F(GlesTextures, ResizeKeepsFormatAndTakesTheNewSize) {
	auto texture = backend->NewTextureWithSize("resized", 4, 4, qn::TextureRGBA16, qn::TextureNoAA,
		qn::TextureIsShaderResource, false);
	// 8 x 2 has as many pixels as 4 x 4, so the pixel count alone would not show the change. Width
	// and height are therefore checked one by one. The contents after a resize are not part of
	// this test.
	backend->ResizeTexture(*texture, 8, 2);
	qn::Picture picture;
	ASSERT_TRUE(backend->CaptureTexture(*texture, picture));
	EXPECT_EQ(picture.GetWidth(), 8);
	EXPECT_EQ(picture.GetHeight(), 2);
	EXPECT_EQ(picture.GetFormat(), qn::PictureFormat::RGBA64);
}

// --- the texture-unit cache ---

class GlesTextureUnits : public qn_test::GlBackendTest {
protected:
	// Makes textures that differ in name and first byte, then drops the calls this took, so that a
	// test starts with an empty record.
	std::vector<std::shared_ptr<qn::Texture>> MakeTextures(int count) {
		std::vector<std::shared_ptr<qn::Texture>> textures;
		for (int i = 0; i < count; ++i)
			textures.push_back(MakeTexture("unit " + std::to_string(i), 1, 1, {uint8_t(i), 0, 0, 255}));
		TakeGlCalls();
		return textures;
	}
	// Binds with the given sampling, or the default one, and returns the number of the unit the
	// back-end chose. The configuration is passed by address and may be a temporary, which lives
	// until the call has returned.
	uint32_t Bind(const std::shared_ptr<qn::Texture> &texture, const qn::TextureUnitConfig &config = {}) {
		return backend->BindTextureUnit(GL_TEXTURE_2D, GLuint(texture->GetNativeHandle()), false, &config);
	}
};

TEST_F(GlesTextureUnits, SeventeenTexturesEvictTheOldestUnit) {
	auto textures = MakeTextures(17);
	// Starts from empty units so that the numbering begins at 0, whatever units were used while
	// the textures were made.
	backend->ResetTextureUnits(0);
	for (uint32_t i = 0; i < 16; ++i)
		EXPECT_EQ(Bind(textures[i]), i);
	// All 16 units are taken, so the seventeenth texture replaces the one whose last bind lies
	// furthest back.
	EXPECT_EQ(Bind(textures[16]), 0u); // unit 0 was bound least recently
	TakeGlCalls();
	// Texture 0 lost its unit to texture 16, and the oldest entry is now texture 1 in unit 1. The
	// number 33985 is GL_TEXTURE0 (33984) plus that unit.
	EXPECT_EQ(Bind(textures[0]), 1u); // back again: a new unit, with its parameters set up
	const auto calls = TakeGlCalls();
	EXPECT_EQ(CallsStartingWith(calls, "ActiveTexture"), std::vector<std::string>{"ActiveTexture 33985"});
	EXPECT_EQ(CallsStartingWith(calls, "BindTexture").size(), 1u);
	// A unit that gets another texture has its sampling sent in full, as four parameters.
	EXPECT_EQ(CallsStartingWith(calls, "TexParameteri").size(), 4u);
}

TEST_F(GlesTextureUnits, AHitWithTheSameSamplingCostsNoGlCall) {
	auto textures = MakeTextures(2);
	const uint32_t unit = Bind(textures[0]);
	// Another texture is bound in between, so the hit is not on the unit used last. Even then no
	// ActiveTexture call is expected.
	Bind(textures[1]);
	TakeGlCalls();
	EXPECT_EQ(Bind(textures[0]), unit);
	EXPECT_TRUE(TakeGlCalls().empty());
	// Texture name 0 means no texture: nothing is sent, and the answer is 0. That is also the
	// number of a real unit, so callers cannot use it to tell the two apart.
	EXPECT_EQ(backend->BindTextureUnit(GL_TEXTURE_2D, 0, false, nullptr), 0u);
	EXPECT_TRUE(TakeGlCalls().empty());
}

TEST_F(GlesTextureUnits, AHitWithOtherSamplingSetsTheNewSampling) {
	auto textures = MakeTextures(1);
	const uint32_t unit = Bind(textures[0]);
	qn::TextureUnitConfig nearest_repeat;
	nearest_repeat.SetMinFilter(qn::TextureFilter::Nearest);
	nearest_repeat.SetMagFilter(qn::TextureFilter::Nearest);
	nearest_repeat.SetWrapU(qn::TextureUV::Repeat);
	TakeGlCalls();
	EXPECT_EQ(Bind(textures[0], nearest_repeat), unit);
	const auto calls = TakeGlCalls();
	// The texture is already in its unit, so only the parameters that describe the sampling are
	// sent.
	EXPECT_TRUE(CallsStartingWith(calls, "BindTexture").empty());
	EXPECT_EQ(CallsStartingWith(calls, "TexParameteri 3553 10241"), std::vector<std::string>{"TexParameteri 3553 10241 9728"});
	EXPECT_EQ(CallsStartingWith(calls, "TexParameteri 3553 10242"), std::vector<std::string>{"TexParameteri 3553 10242 10497"});
	// Despite its name, the variable receives the name of the texture bound to the unit. It shows
	// that changing the sampling left the texture in place.
	GLint filter = 0;
	backend->gl.ActiveTexture(GL_TEXTURE0 + unit);
	backend->gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &filter);
	EXPECT_EQ(GLuint(filter), GLuint(textures[0]->GetNativeHandle()));
}

TEST_F(GlesTextureUnits, UnbindingFreesTheUnit) {
	auto textures = MakeTextures(3);
	backend->ResetTextureUnits(0);
	Bind(textures[0]);
	Bind(textures[1]);
	// The unit is emptied in the cache as well. If the entry stayed, the next Bind of this texture
	// would count as a hit although GL no longer has it there.
	backend->UnbindTexture(*textures[0]);
	EXPECT_EQ(backend->texture_units[0].name, 0u);
	EXPECT_EQ(Bind(textures[2]), 0u); // the freed unit is the first free one
	TakeGlCalls();
	// Unit 0 now holds texture 2 and unit 1 still holds texture 1, which makes unit 2 the first
	// free one.
	EXPECT_EQ(Bind(textures[0]), 2u); // no longer cached: bound again with its sampling
	EXPECT_EQ(CallsStartingWith(TakeGlCalls(), "BindTexture").size(), 1u);
}

TEST_F(GlesTextureUnits, ResetFreesEveryUnitAndFreedTexturesLeaveTheirUnit) {
	auto textures = MakeTextures(16);
	// Fills all the units first, so the reset below has entries to remove.
	for (auto &texture : textures)
		Bind(texture);
	backend->ResetTextureUnits(0);
	for (uint32_t i = 0; i < 16; ++i)
		EXPECT_EQ(Bind(textures[i]), i);
	// Read before the texture is freed, to show that unit 5 held a real name and that the zero
	// below comes from the release.
	const GLuint name = GLuint(textures[5]->GetNativeHandle());
	backend->FreeTexture(*textures[5]);
	// GL may give a deleted name to a new texture. An entry left behind would then look like a hit
	// for a texture that was never bound to this unit.
	EXPECT_EQ(backend->texture_units[5].name, 0u);
	EXPECT_NE(name, 0u);
}

// --- buffers ---

class GlesBuffers : public qn_test::GlBackendTest {
protected:
	// Reads a buffer back through MapBuffer and copies the bytes out. The shadow is then cleared
	// by hand instead of calling UnmapBuffer, which would write the bytes back to GL. The copy has
	// to be taken before that, as the mapping ends there.
	std::vector<uint8_t> Contents(qn::GpuBuffer &buffer) {
		auto *bytes = static_cast<uint8_t *>(backend->MapBuffer(buffer));
		std::vector<uint8_t> out(bytes, bytes + backend->GetBufferSize(buffer));
		static_cast<qn::EglBuffer &>(buffer).shadow.clear();
		return out;
	}
};

TEST_F(GlesBuffers, CreateFreesTheOldBufferAndKeepsTypeAndUsage) {
	auto buffer = backend->NewBuffer();
	TakeGlCalls();
	backend->FreeBuffer(*buffer); // never created: nothing to send
	EXPECT_TRUE(TakeGlCalls().empty());
	ASSERT_TRUE(backend->CreateBuffer(*buffer, nullptr, 256, qn::VertexBuffer, qn::BufferDynamic));
	EXPECT_EQ(backend->GetBufferSize(*buffer), 256u);
	// A reference to the same object, so the checks after the second creation read its new values
	// without another cast.
	const auto &record = static_cast<const qn::EglBuffer &>(*buffer);
	EXPECT_EQ(record.target, GLenum(GL_ARRAY_BUFFER));
	// Dynamic buffers are given GL's stream usage, static ones its static usage.
	EXPECT_EQ(record.usage, GLenum(GL_STREAM_DRAW));
	TakeGlCalls();
	ASSERT_TRUE(backend->CreateBuffer(*buffer, nullptr, 16, qn::IndexBuffer, qn::BufferStatic));
	const auto calls = TakeGlCalls();
	ASSERT_EQ(CallsStartingWith(calls, "DeleteBuffers").size(), 1u);
	// Compares positions in the recorded order: the old buffer has to be deleted before the new
	// name is generated. The check above makes sure there is a delete call to look for.
	EXPECT_LT(std::find(calls.begin(), calls.end(), CallsStartingWith(calls, "DeleteBuffers")[0]),
		std::find(calls.begin(), calls.end(), CallsStartingWith(calls, "GenBuffers")[0]));
	EXPECT_EQ(record.target, GLenum(GL_ELEMENT_ARRAY_BUFFER));
	EXPECT_EQ(record.usage, GLenum(GL_STATIC_DRAW));
}

TEST_F(GlesBuffers, UpdatesThatDoNotFitAreRefused) {
	auto buffer = backend->NewBufferWithSize(256, qn::VertexBuffer, qn::BufferStatic);
	// 300 bytes, so even the largest size in the table could be read from it. The refusals are
	// about the buffer, not about missing data.
	std::vector<uint8_t> data(300, 1);
	struct Case {
		uint32_t offset, size;
		bool accepted;
		std::string log;
	};
	// 200 + 100 = 300 is past the end, while 156 + 100 = 256 ends exactly on it. In the third row
	// a 32-bit sum would wrap around: 0xFFFFFFF0 + 32 gives 16, which seems to fit in 256. With
	// offset 0 the message leaves the offset out.
	const Case cases[] = {
		{0, 300, false, "debug: UpdateBuffer() cannot copy 300 bytes to a buffer of 256 byte(s)"},
		{200, 100, false, "debug: UpdateBuffer() cannot copy 100 bytes at offset 200 to a buffer of 256 byte(s)"},
		{0xFFFFFFF0u, 32, false, "debug: UpdateBuffer() cannot copy 32 bytes at offset 4294967280 to a buffer of 256 byte(s)"},
		{156, 100, true, ""},
		{0, 256, true, ""},
	};
	for (const Case &c : cases) {
		env.TakeLog();
		TakeGlCalls();
		EXPECT_EQ(backend->UpdateBuffer(*buffer, data.data(), c.offset, c.size), c.accepted) << c.offset << "+" << c.size;
		const auto log = env.TakeLog();
		if (!c.log.empty()) {
			EXPECT_TRUE(LogHas(log, c.log)) << c.offset << "+" << c.size;
		}
		// A refused update must stop before GL, an accepted one is sent as a single write.
		EXPECT_EQ(CallsStartingWith(TakeGlCalls(), "BufferSubData").size(), c.accepted ? 1u : 0u);
	}
}

TEST_F(GlesBuffers, UpdatesLandAtTheirOffset) {
	const uint8_t initial[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	auto buffer = backend->NewBufferWithData(initial, 8, qn::VertexBuffer, qn::BufferStatic);
	const uint8_t patch[2] = {90, 91};
	// Two bytes at offset 5 replace the values 6 and 7. The 8 behind them stays, which shows that
	// the write has the right length too.
	ASSERT_TRUE(backend->UpdateBuffer(*buffer, patch, 5, 2));
	EXPECT_EQ(Contents(*buffer), (std::vector<uint8_t>{1, 2, 3, 4, 5, 90, 91, 8}));
}

TEST_F(GlesBuffers, UpdateReportsWhatGlRefuses) {
	auto buffer = backend->NewBufferWithSize(64, qn::VertexBuffer, qn::BufferStatic);
	backend->FreeBuffer(*buffer); // name 0: GL refuses a write to no buffer
	// The size is put back by hand so that 4 bytes pass the back-end's own check. The call then
	// reaches GL, and the false answer has to come from GL's error.
	static_cast<qn::EglBuffer &>(*buffer).size = 64;
	const uint8_t data[4] = {};
	EXPECT_FALSE(backend->UpdateBuffer(*buffer, data, 0, 4));
}

TEST_F(GlesBuffers, MappingStartsFromTheCurrentContents) {
	std::vector<uint8_t> initial(64);
	// Values from 1 to 64, none of them zero, so a mapping that merely starts as cleared memory
	// cannot pass.
	for (size_t i = 0; i < initial.size(); ++i)
		initial[i] = uint8_t(i + 1);
	auto buffer = backend->NewBufferWithData(initial.data(), 64, qn::VertexBuffer, qn::BufferStatic);
	auto *mapped = static_cast<uint8_t *>(backend->MapBuffer(*buffer));
	EXPECT_EQ(std::vector<uint8_t>(mapped, mapped + 64), initial);
	mapped[10] = 200; // a partial write
	TakeGlCalls();
	// Unmapping sends the contents back in one write. Only byte 10 was changed, so the other 63
	// must already have been right in the mapping or they would be destroyed here.
	backend->UnmapBuffer(*buffer);
	EXPECT_EQ(CallsStartingWith(TakeGlCalls(), "BufferSubData").size(), 1u);
	// The shadow exists only while the buffer is mapped. The pointer from MapBuffer must not be
	// used after this.
	EXPECT_TRUE(static_cast<qn::EglBuffer &>(*buffer).shadow.empty());
	initial[10] = 200;
	EXPECT_EQ(Contents(*buffer), initial);
}

// --- render targets ---

class GlesRenderTargets : public qn_test::GlBackendTest {
protected:
	// Makes a target with one colour texture that can also be read by shaders. No caller gets the
	// texture separately, so the target has to keep it alive. The check is an EXPECT because
	// gtest's ASSERT macros cannot be used in a function that returns a value.
	std::shared_ptr<qn::RenderTarget> ColorTarget(uint32_t width, uint32_t height) {
		auto target = backend->NewRenderTarget();
		EXPECT_TRUE(backend->CreateRenderTarget(*target));
		backend->SetRenderTargetColorTexture(*target, backend->NewTextureWithSize("colour", width, height,
			qn::TextureRGBA8, qn::TextureNoAA, qn::TextureIsRenderTarget | qn::TextureIsShaderResource, false));
		return target;
	}
};

TEST_F(GlesRenderTargets, BindingTheSameTargetTwiceBindsItsFramebufferOnce) {
	auto target = ColorTarget(8, 8);
	TakeGlCalls();
	backend->SetRenderTarget(target);
	backend->SetRenderTarget(target);
	const auto calls = TakeGlCalls();
	// The framebuffer is bound once because the second call finds it already bound. The attachment
	// is still sent both times.
	EXPECT_EQ(CallsStartingWith(calls, "BindFramebuffer").size(), 1u);
	EXPECT_EQ(CallsStartingWith(calls, "FramebufferTexture2D 36160 36064").size(), 2u);
	EXPECT_EQ(backend->bound_render_target, target);
	EXPECT_TRUE(backend->CheckRenderTarget());
}

// A target bound pass after pass sends its attachments each time, but its draw buffers and its
// emptied depth attachment (the framebuffer's own state) only when they change or the state
// cache was invalidated.
TEST_F(GlesRenderTargets, RebindingSendsOnlyTheAttachmentsWhileTheFramebufferStateIsKnown) {
	auto target = ColorTarget(8, 8);
	auto depth = backend->NewShadowMap(8, 8, "depth");
	// Binds the target and returns how often four kinds of call were sent, in this order: colour
	// attachment, draw buffers, read buffer, depth attachment. Earlier calls are dropped first, so
	// each result covers one bind.
	const auto bind = [&] {
		TakeGlCalls();
		backend->SetRenderTarget(target);
		const auto calls = TakeGlCalls();
		return std::vector<size_t>{CallsStartingWith(calls, "FramebufferTexture2D 36160 36064").size(),
			CallsStartingWith(calls, "DrawBuffers").size(), CallsStartingWith(calls, "ReadBuffer").size(),
			CallsStartingWith(calls, "FramebufferTexture2D 36160 36096").size()};
	};
	using Counts = std::vector<size_t>;
	// On the first bind nothing is known about the new framebuffer, so everything is sent,
	// including the emptying of its depth attachment.
	EXPECT_EQ(bind(), (Counts{1, 1, 1, 1}));
	EXPECT_EQ(bind(), (Counts{1, 0, 0, 0}));
	backend->SetRenderTargetDepthTexture(*target, depth);
	// With a depth texture attached the last count is that attachment. Two lines down the same
	// count stands for emptying it again, which is needed once and not on the bind after that.
	EXPECT_EQ(bind(), (Counts{1, 0, 0, 1}));
	backend->SetRenderTargetDepthTexture(*target, nullptr);
	EXPECT_EQ(bind(), (Counts{1, 0, 0, 1}));
	EXPECT_EQ(bind(), (Counts{1, 0, 0, 0}));
	backend->SetRenderTargetColorTextures(*target, nullptr, 0);
	// The draw-buffer count is 0 although that state changes: a target without colour uses the
	// DrawBuffer call, which the longer prefix "DrawBuffers" does not match. The changed read
	// buffer shows that the update took place.
	EXPECT_EQ(bind(), (Counts{0, 0, 1, 0}));
	backend->SetRenderTargetColorTexture(*target, backend->NewTextureWithSize("again", 8, 8, qn::TextureRGBA8,
		qn::TextureNoAA, qn::TextureIsRenderTarget | qn::TextureIsShaderResource, false));
	// The colour is back, so draw and read buffers are sent again. The depth attachment is still
	// known to be empty and is left alone.
	EXPECT_EQ(bind(), (Counts{1, 1, 1, 0}));
	backend->InvalidateStateCache();
	EXPECT_EQ(bind(), (Counts{1, 1, 1, 1}));
	EXPECT_TRUE(backend->CheckRenderTarget());
}

TEST_F(GlesRenderTargets, DepthOnlyTargetsDrawNoColour) {
	auto target = backend->NewRenderTarget();
	ASSERT_TRUE(backend->CreateRenderTarget(*target));
	backend->SetRenderTargetDepthTexture(*target, backend->NewShadowMap(16, 16, "depth"));
	TakeGlCalls();
	backend->SetRenderTarget(target);
	const auto calls = TakeGlCalls();
	// The prefix also matches DrawBuffers calls, so the one-element list shows that none of those
	// was sent either.
	EXPECT_EQ(CallsStartingWith(calls, "DrawBuffer"), std::vector<std::string>{"DrawBuffer 0"});
	EXPECT_EQ(CallsStartingWith(calls, "ReadBuffer"), std::vector<std::string>{"ReadBuffer 0"});
	EXPECT_EQ(CallsStartingWith(calls, "FramebufferTexture2D 36160 36096").size(), 1u);
	EXPECT_TRUE(backend->CheckRenderTarget());
}

TEST_F(GlesRenderTargets, IncompleteTargetsAreReported) {
	auto target = backend->NewRenderTarget();
	ASSERT_TRUE(backend->CreateRenderTarget(*target));
	// Binding does not complain about a target without attachments. The problem is reported only
	// when the target is checked.
	backend->SetRenderTarget(target);
	env.TakeLog();
	EXPECT_FALSE(backend->CheckRenderTarget());
	EXPECT_TRUE(LogHas(env.TakeLog(), "error: RenderTarget: Missing attachment"));
}

TEST_F(GlesRenderTargets, UnsettingTheWindowFramebufferOnlyReleasesTheTarget) {
	auto target = ColorTarget(4, 4);
	backend->SetRenderTarget(target);
	backend->UnsetRenderTarget();
	TakeGlCalls();
	// Sets the tracked target by hand while the window's framebuffer is already bound. That leaves
	// a target to let go of, but nothing to change in GL.
	backend->bound_render_target = target;
	backend->UnsetRenderTarget();
	EXPECT_TRUE(TakeGlCalls().empty());
	EXPECT_EQ(backend->bound_render_target, nullptr);
}

TEST_F(GlesRenderTargets, BlitFiltersByWhatItCopiesAndRestoresTheBoundTarget) {
	auto source = ColorTarget(8, 8);
	auto destination = ColorTarget(8, 8);
	auto other = ColorTarget(8, 8);
	const qn::Rect area{0.f, 0.f, 8.f, 8.f};
	struct Case {
		bool color, depth;
		std::string blit;
	};
	// The mask is 16384 for colour, and 16384 + 256 = 16640 with depth. The filter changes with
	// it: GL accepts only nearest filtering when depth is copied, so the linear filter is used for
	// colour alone.
	const Case cases[] = {
		{true, false, "BlitFramebuffer 0 0 8 8 0 0 8 8 16384 9729"},
		{true, true, "BlitFramebuffer 0 0 8 8 0 0 8 8 16640 9728"},
	};
	for (const Case &c : cases) {
		// A third target is bound, neither source nor destination, so finding it bound afterwards
		// means that it was really restored.
		backend->SetRenderTarget(other);
		TakeGlCalls();
		backend->BlitRenderTarget(source, destination, area, area, c.color, c.depth);
		EXPECT_EQ(CallsStartingWith(TakeGlCalls(), "BlitFramebuffer"), std::vector<std::string>{c.blit});
		EXPECT_EQ(backend->bound_render_target, other);
	}
	backend->UnsetRenderTarget();
	backend->BlitRenderTarget(source, destination, area, area, true, false);
	EXPECT_EQ(backend->bound_render_target, nullptr);
	// Starts at -1, which is no framebuffer name, so a query that fails cannot be mistaken for the
	// expected 0.
	GLint bound = -1;
	backend->gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
	EXPECT_EQ(bound, 0); // nothing left bound for reading either
}

TEST_F(GlesRenderTargets, PixelsReadBackAsBlueGreenRedAlpha) {
	auto target = ColorTarget(4, 4);
	backend->SetRenderTarget(target);
	backend->SetViewport(qn::Rect{0.f, 0.f, 4.f, 4.f});
	backend->Clear(qn::Color(1.f, 0.5f, 0.f, 1.f), 1.f, qn::ClearColor);
	// The target is no longer bound when its pixels are read, so the read has to bind it itself
	// and leave the window's framebuffer bound afterwards.
	backend->UnsetRenderTarget();
	uint8_t pixels[2 * 2 * 4] = {};
	backend->ReadRenderTargetPixels(target, pixels, qn::Rect{1.f, 1.f, 3.f, 3.f});
	EXPECT_EQ(pixels[0], 0);
	// 0.5 * 255 is 127.5, which may be stored as 127 or 128. Blue comes first and red third, the
	// reverse of the order given to Clear.
	EXPECT_NEAR(pixels[1], 128, 1);
	EXPECT_EQ(pixels[2], 255);
	// Byte 15 is the alpha of the fourth pixel, 3 * 4 + 3, and shows that the whole 2 x 2 area was
	// written.
	EXPECT_EQ(pixels[15], 255);
	EXPECT_EQ(backend->bound_framebuffer, 0u);
}

TEST_F(GlesRenderTargets, FreedTargetsLoseTheirFramebuffer) {
	auto target = ColorTarget(4, 4);
	backend->SetRenderTarget(target);
	backend->UnsetRenderTarget();
	TakeGlCalls();
	backend->FreeRenderTarget(*target);
	EXPECT_EQ(CallsStartingWith(TakeGlCalls(), "DeleteFramebuffers").size(), 1u);
	// The name is cleared in the record as well, so the freed target no longer refers to a
	// framebuffer that GL has deleted.
	EXPECT_EQ(static_cast<qn::EglRenderTarget &>(*target).framebuffer, 0u);
}

// --- capabilities and errors ---

TEST_F(GlesRenderTargets, CapabilitiesOfMesa) {
	// Capabilities without an answer come back as an empty value, which a caller has to test for
	// before reading it.
	EXPECT_TRUE(backend->GetCapability(qn::CapabilitySpareFlag).IsEmpty());
	EXPECT_TRUE(backend->GetCapability(0).IsEmpty());
	const qn::TypeValue blit = backend->GetCapability(qn::CapabilityFramebufferBlit);
	// The type is checked first and stops the test if it is wrong, because the next line
	// dereferences the typed pointer.
	ASSERT_EQ(blit.GetType(), env.registry.GetType("Bool"));
	EXPECT_TRUE(*blit.Get<bool>());
	const qn::TypeValue anisotropy = backend->GetCapability(qn::CapabilityMaxAnisotropy);
	ASSERT_EQ(anisotropy.GetType(), env.registry.GetType("Int"));
	EXPECT_GE(*anisotropy.Get<int32_t>(), 1);
}

TEST_F(GlesRenderTargets, GlErrorsAreLoggedWithTheirPlace) {
	env.TakeLog();
	// With no error pending the check must stay silent. It also shows that the set-up left none
	// behind, which would otherwise be logged under the wrong place.
	qn::GlesBackend::CheckGLError("here.cpp", 12);
	EXPECT_TRUE(env.TakeLog().empty());
	backend->gl.Enable(0x1234); // not a capability
	// GL keeps an error until it is asked for, so the place in the message is that of the check
	// and not of the call that failed.
	qn::GlesBackend::CheckGLError("here.cpp", 12);
	EXPECT_TRUE(LogHas(env.TakeLog(), "warn: GL invalid enumeration (here.cpp:12)"));
	auto texture = backend->NewTexture("t");
	// Sent directly to GL with a width of -1, past the back-end's own checks, to raise a second
	// kind of error.
	backend->gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, -1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
	qn::GlesBackend::CheckGLError("there.cpp", 7);
	EXPECT_TRUE(LogHas(env.TakeLog(), "warn: GL invalid value (there.cpp:7)"));
}

// --- contexts, surfaces and frames ---

class GlesContexts : public qn_test::GlBackendTest {};

TEST_F(GlesContexts, OpenGivesA33CoreContextAndNamesTheDevice) {
	EXPECT_NE(backend->GetNativeContext(), nullptr);
	EXPECT_TRUE(qn::IsGLContextCurrent(backend->root_context));
	// Joins the version into one number: 3.3 gives 33 and 4.5 would give 45, so a newer context
	// passes too.
	EXPECT_GE(backend->gl.major_version * 10 + backend->gl.minor_version, 33);
	// This and the vendor check tie the test to Mesa's software renderer. On another driver they
	// fail, and the name found is printed.
	EXPECT_NE(backend->device_name.find("llvmpipe"), std::string::npos) << backend->device_name;
	EXPECT_NE(backend->vendor_name.find("Mesa"), std::string::npos) << backend->vendor_name;
	EXPECT_STREQ(backend->GetName(), "EGL");
	EXPECT_STREQ(backend->GetVersion(), "1.0");
	EXPECT_EQ(backend->target_api_level, 1);
	EXPECT_EQ(qn::GlesBackend::GetTargetApiLevelName(1), "OpenGL 3.3");
	EXPECT_STREQ(backend->GetNativeTextureExtensions(), "dds,pvr");
	EXPECT_EQ(backend->NewReservedTexture(3), nullptr);
}

TEST_F(GlesContexts, OpeningAnnouncesTheContextAndTheDevice) {
	// The fixture has already opened the back-end, so it is closed first and the messages up to
	// then are dropped.
	backend->Close();
	env.TakeLog();
	ASSERT_TRUE(backend->Open(false));
	const auto log = env.TakeLog();
	EXPECT_TRUE(LogHas(log, "debug: EGL creating root GL context"));
	EXPECT_TRUE(LogHas(log, "debug: EGL creating worker GL context"));
	EXPECT_TRUE(LogHasText(log, "debug: Created new OpenGL context version "));
	// The names are filled in while opening, so the expected line is put together afterwards from
	// what the back-end holds.
	EXPECT_TRUE(LogHas(log, "debug: GPU renderer EGL ready on " + backend->device_name + " by " + backend->vendor_name));
}

TEST_F(GlesContexts, DebugModeWarnsOnceAndLogsGlMessages) {
	backend->Close();
	env.TakeLog();
	ASSERT_TRUE(backend->Open(true));
	// No CheckGLError follows: in debug mode the error has to reach the log through GL's own
	// messages.
	backend->gl.Enable(0x1234);
	const auto log = env.TakeLog();
	int warnings = 0;
	for (const std::string &line : log)
		if (line == "warn: **** Renderer is running in DEBUG MODE ****")
			++warnings;
	// Opening makes two contexts, root and worker, but the warning may appear only once.
	EXPECT_EQ(warnings, 1);
	EXPECT_TRUE(LogHasText(log, "debug: (GL/API/Error/High): ")) << testing::PrintToString(log);
}

TEST_F(GlesContexts, ADeviceNameSetBeforeOpeningStays) {
	backend->Close();
	// The names are set between closing and opening, so that opening finds them filled and has to
	// leave them as they are.
	backend->device_name = "chosen device";
	backend->vendor_name = "chosen vendor";
	ASSERT_TRUE(backend->Open(false));
	EXPECT_EQ(backend->device_name, "chosen device");
	EXPECT_EQ(backend->vendor_name, "chosen vendor");
}

TEST_F(GlesContexts, OffscreenSurfacesAreEmptyAndStillDrawable) {
	int created = 0;
	backend->output_surface_created.Connect([&](qn::Renderer &, const qn::Surface &) { ++created; });
	const qn::Surface surface = backend->NewOffscreenOutputSurface(320, 200);
	// An empty surface is the normal result here and not a failure: the creation is still
	// signalled, and the surface can still be set as output.
	EXPECT_TRUE(surface.IsEmpty());
	EXPECT_EQ(created, 1);
	EXPECT_EQ(backend->GetOutputSurfaceNativeHandle(surface), 0u);
	// An empty surface has no window behind it, so the root context has to be made current on its
	// own drawable. The output size then reads as 0 x 0.
	backend->SetOutputSurface(surface);
	EXPECT_TRUE(qn::IsGLContextCurrent(backend->root_context));
	EXPECT_NE(backend->root_context.surface, nullptr); // the context's own drawable
	EXPECT_EQ(backend->GetOutputSurfaceSize(), qn::IntVector2(0, 0));
	EXPECT_FALSE(backend->HasOutputSurfaceFocus());
}

TEST_F(GlesContexts, FramesAreCountedAndSignalled) {
	std::vector<std::string> order;
	backend->before_draw_frame.Connect([&](qn::Renderer &) { order.push_back("before"); });
	backend->after_draw_frame.Connect([&](qn::Renderer &) { order.push_back("after"); });
	backend->present.Connect([&](qn::Renderer &) { order.push_back("present"); });
	// Counted from the present value, so frames shown before this point do not matter.
	const uint32_t frames = backend->frame_count;
	// Drawing and showing are independent steps: one DrawFrame gives one before and after pair and
	// does not count, while each of the three ShowFrame calls presents and adds one to the count.
	backend->DrawFrame();
	for (int i = 0; i < 3; ++i)
		backend->ShowFrame();
	EXPECT_EQ(backend->frame_count, frames + 3);
	EXPECT_EQ(order, (std::vector<std::string>{"before", "after", "present", "present", "present"}));
	backend->SetSwapInterval(0);
}

TEST_F(GlesContexts, CloseEndsTheContextsAndTheWorker) {
	backend->Close();
	// Closing has to reset the handles as well as release what they stood for, since the same
	// object is opened again below.
	EXPECT_EQ(backend->GetNativeContext(), nullptr);
	EXPECT_EQ(backend->worker.get_state(), qn::worker_thread::Stopped);
	EXPECT_EQ(backend->worker.context.context, nullptr);
	EXPECT_EQ(backend->vertex_array, 0u);
	// Shows that closing is not final: the worker has to start again after having been stopped.
	ASSERT_TRUE(backend->Open(false));
	EXPECT_NE(backend->GetNativeContext(), nullptr);
	EXPECT_EQ(backend->worker.get_state(), qn::worker_thread::Running);
}

TEST_F(GlesContexts, TwentyOpenCloseCyclesReleaseEverything) {
	// Closed before the counting starts, so the fixture's own contexts and surfaces are not part
	// of the baseline.
	backend->Close();
	const qn::GLObjectCounts before = qn::GetLiveGLObjectCounts();
	for (int cycle = 0; cycle < 20; ++cycle) {
		TakeGlCalls();
		// Every second cycle opens in debug mode, so both ways of opening are checked for
		// leftovers.
		ASSERT_TRUE(backend->Open(cycle % 2 == 1));
		const qn::GLObjectCounts open = qn::GetLiveGLObjectCounts();
		EXPECT_EQ(open.contexts, before.contexts + 2); // root and worker
		EXPECT_EQ(open.surfaces, before.surfaces + 1); // the root's own drawable
		{
			// The inner block makes these objects go away before Close, while the contexts that
			// own their GL names still exist.
			auto texture = MakeTexture("cycle", 2, 2, std::vector<uint8_t>(16, 3));
			auto target = backend->NewRenderTarget();
			backend->CreateRenderTarget(*target);
			auto buffer = backend->NewBufferWithSize(64, qn::VertexBuffer, qn::BufferStatic);
			DefaultProgram();
			// The fixture holds on to the default program in this member, so it has to be released
			// here or it would outlive the cycle's contexts.
			default_program.reset();
		}
		backend->Close();
		// Taken after Close, so the objects the back-end itself makes and deletes are counted too.
		const auto calls = TakeGlCalls();
		EXPECT_EQ(qn::GetLiveGLObjectCounts().contexts, before.contexts) << "cycle " << cycle;
		EXPECT_EQ(qn::GetLiveGLObjectCounts().surfaces, before.surfaces) << "cycle " << cycle;
		// Each kind of object must have as many delete calls as create calls within the cycle, so
		// the numbers are compared per kind and not against fixed values.
		for (const auto &[made, deleted] : std::vector<std::pair<std::string, std::string>>{{"GenTextures", "DeleteTextures"},
				 {"GenBuffers", "DeleteBuffers"}, {"GenFramebuffers", "DeleteFramebuffers"},
				 {"GenVertexArrays", "DeleteVertexArrays"}, {"CreateProgram", "DeleteProgram"}})
			EXPECT_EQ(CallsStartingWith(calls, made).size(), CallsStartingWith(calls, deleted).size())
				<< made << " in cycle " << cycle;
	}
	ASSERT_TRUE(backend->Open(false)); // for the fixture's tear-down
}

TEST_F(GlesContexts, TheLiveListFollowsConstructionAndDestruction) {
	// The fixture's back-end is already in the list, so everything below is relative to this size.
	const auto before = qn::GetLiveGlesBackends();
	auto first = std::make_shared<qn::GlesBackend>(1);
	auto second = std::make_shared<qn::GlesBackend>(1);
	auto live = qn::GetLiveGlesBackends();
	ASSERT_EQ(live.size(), before.size() + 2);
	// New back-ends are added at the end in the order of construction, which makes the last two
	// entries the ones made here.
	EXPECT_EQ(live[live.size() - 2], first.get());
	EXPECT_EQ(live.back(), second.get());
	// Destroying a back-end that was never opened has to work and must remove just its own entry.
	// The second one then moves up and is still last.
	first.reset();
	live = qn::GetLiveGlesBackends();
	ASSERT_EQ(live.size(), before.size() + 1);
	EXPECT_EQ(live.back(), second.get());
	EXPECT_EQ(second->GetNativeContext(), nullptr); // never opened
}

} // namespace
