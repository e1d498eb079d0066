// A decorator drawn on real GL (Mesa llvmpipe) by its scene's frame cycle: a field of grass tufts
// on a ground plane, seen at a low angle, thinned with distance. Drawn with every task inline
// (DecoratorGolden) and with task workers started, the frame then drawn on worker 0
// (DecoratorGoldenThreads); both must give the reference under tests/data/decorator/, and the
// same pixels. After an intended change of the drawing, write the reference again with
// QN_UPDATE_GOLDEN=1 ./test_plugins_gles_backend --gtest_filter='DecoratorGolden.*' and look at it.

#include "tests/support/scene_gl_fixture.h"

#include "scene/components/decorator.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

using qn::Color;
using qn::Matrix4;
using qn::Vector3;
using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

// A lit surface of one colour.
std::string ColouredSurface(const Vector3 &diffuse) {
	return "variant {\n\tpixel {\n\t\tsource %{\n\t\t\t%diffuse% = vec3(" + std::to_string(diffuse.x) + ", " +
		std::to_string(diffuse.y) + ", " + std::to_string(diffuse.z) +
		");\n\t\t\t%specular% = vec3(0.0, 0.0, 0.0);\n\t\t%}\n\t}\n}\n";
}

constexpr int kSide = 60;         // tufts per row and per column
constexpr float kSpacing = 0.4f;  // between neighbouring tufts
constexpr float kTuftHalf = 0.2f; // half-size of the tuft's box before its instance scale

class DecoratorRender : public qn_test::SceneGlTest {
protected:
	// The field: ground, sun, sky and 3,600 tufts from 0 to 24 units ahead of the camera, drawn
	// in full up to 6 units away and thinned to one per leaf at 24.
	qn::Picture DrawField() {
		AddEnvironment(Color(0.45f, 0.6f, 0.85f, 1.f), Color(0.25f, 0.25f, 0.25f, 1.f));
		AddCamera(Vector3(0.f, 0.8f, -0.6f), Vector3(0.f, 0.1f, 10.f));
		AddLight("sun", qn::Light::Linear, LookingAt(Vector3(-4.f, 8.f, -3.f), Vector3(0.f, 0.f, 8.f)),
			Color(1.f, 0.95f, 0.85f, 1.f), 0.f);
		const auto soil = Material("soil.isl", ColouredSurface(Vector3(0.45f, 0.33f, 0.2f)));
		const auto grass = Material("grass.isl", ColouredSurface(Vector3(0.25f, 0.65f, 0.15f)));
		AddObject("ground", Upload(qn_test::LitPlaneGeometry(14.f), soil), Matrix4::TranslationMatrix(Vector3(0.f, 0.f, 11.f)));

		auto decorator = std::make_shared<qn::Decorator>();
		decorator->SetGeometry(Upload(qn_test::LitBoxGeometry(kTuftHalf), grass));
		decorator->SetRange(24.f);
		decorator->SetDecimateRangeStart(6.f);
		uint32_t seed = 38;
		const auto next = [&seed] {
			seed = seed * 1664525u + 1013904223u;
			return float(seed >> 8) / float(1u << 24);
		};
		for (int row = 0; row < kSide; ++row)
			for (int column = 0; column < kSide; ++column) {
				// One draw per statement: the order of a call's arguments differs between compilers.
				const float angle = next() * 3.1415927f;
				const float width = 0.25f + 0.2f * next();
				const float dx = next() * 0.2f;
				const float dz = next() * 0.2f;
				const Vector3 at((float(column) - kSide * 0.5f) * kSpacing + dx, kTuftHalf, float(row) * kSpacing + dz);
				Matrix4 world = Matrix4::TranslationMatrix(at);
				world.SetAxisX(Vector3(std::cos(angle), 0.f, -std::sin(angle)) * width);
				world.SetAxisZ(Vector3(std::sin(angle), 0.f, std::cos(angle)) * width);
				decorator->AddInstance(world);
			}
		AddNode("grass", Matrix4::Identity, {decorator});
		RunFrames(2);

		// Thinned: of the instances considered, fewer than all were drawn.
		const auto &renderable = *decorator->GetDecoratorRenderable();
		EXPECT_EQ(renderable.instances.size(), size_t(kSide * kSide));
		EXPECT_GT(renderable.GetLastDrawnCount(), 300u);
		EXPECT_LT(renderable.GetLastDrawnCount(), uint32_t(kSide * kSide));
		return Capture();
	}

	void CheckField(const qn::Picture &picture) {
		const uint8_t *sky = picture.GetPixelAddress(kSize / 2, 1);
		EXPECT_GT(int(sky[2]), int(sky[0])) << "sky above the field";
		// Near the camera the tufts cover most of the bottom rows: green above red and blue.
		int green = 0;
		for (int x = 0; x < kSize; ++x) {
			const uint8_t *p = picture.GetPixelAddress(x, kSize - 3);
			if (p[1] > p[0] && p[1] > p[2])
				++green;
		}
		EXPECT_GT(green, kSize / 2);
	}
};

class DecoratorGolden : public DecoratorRender {};

class DecoratorGoldenThreads : public qn_test::WithTaskWorkers<DecoratorRender> {};

TEST_F(DecoratorGolden, AThinnedFieldSeenAtALowAngle) {
	if (!backend)
		return;
	const qn::Picture picture = DrawField();
	CheckField(picture);
	EXPECT_TRUE(MatchesGolden(picture, "grass_field", kGoldenMax, kGoldenMean, "decorator"));
}

// The frame drawn on worker 0 while the other workers cull gives the reference, and the very
// pixels of the same field drawn with every task inline.
TEST_F(DecoratorGoldenThreads, AThinnedFieldSeenAtALowAngle) {
	if (!backend)
		return;
	const qn::Picture threaded = DrawField();
	EXPECT_TRUE(MatchesGolden(threaded, "grass_field", kGoldenMax, kGoldenMean, "decorator"));
	ExpectSameDrawnInline(threaded, [&] { return DrawField(); });
}

} // namespace
