// The simplified API object: its defaults, when it says the application should end, how it
// follows the destruction of its window, and the default material it names.

#include "debug_ui/plus.h"

#include "core/core_archive.h"
#include "engine/assets/asset_files.h"
#include "engine/assets/material.h"
#include "engine/render/render_material.h"
#include "platform/input/input_system.h"
#include "platform/window/window_system.h"
#include "tests/support/asset_environment.h"
#include "tests/platform/x11_test_support.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <memory>

using qn_test::ScopedGlobal;

namespace {

constexpr int kEscape = 24;

// A keyboard whose current and previous Escape states the test sets, frame by frame.
class TestKeyboard : public qn::InputDevice {
public:
	int32_t GetType() override { return 1; }
	void Update() override {}
	bool IsKeyDown(int key) override { return key == kEscape && down; }
	bool WasKeyDown(int key) override { return key == kEscape && was_down; }
	// The next frame: what was down becomes the previous state.
	void Frame(bool now) {
		was_down = down;
		down = now;
	}
	bool down = false;
	bool was_down = false;
};

// A window system and keyboard of the test's own, the process's meanwhile, and a Plus made
// after them.
class PlusTest : public testing::Test {
protected:
	PlusTest() { input.RegisterDevice("keyboard", keyboard); }

	qn::WindowSystem windows;
	const ScopedGlobal<qn::WindowSystem *> windows_swap{qn::g_window_system, &windows};
	qn::InputSystem input;
	const ScopedGlobal<qn::InputSystem *> input_swap{qn::g_input_system, &input};
	std::shared_ptr<TestKeyboard> keyboard = std::make_shared<TestKeyboard>();
	std::unique_ptr<qn::Plus> plus = std::make_unique<qn::Plus>();
};

const qn::Window kOurs{0x500, 0};
qn::Surface SurfaceOf(const qn::Window &window) {
	qn::Surface surface;
	surface.window = window.handle;
	surface.data[0] = 7;
	return surface;
}

TEST_F(PlusTest, StartsWithoutAWindowAndWithTheDefaultsOfEachDrawer) {
	EXPECT_FALSE(plus->IsWindowOpen());
	EXPECT_TRUE(plus->GetWindow() == qn::Window());
	EXPECT_TRUE(plus->GetSurface().IsEmpty());
	EXPECT_EQ(plus->GetDefaultFontPath(), "@core/fonts/default.ttf");
	EXPECT_EQ(plus->GetDefaultMaterialPath(), "@core/materials/default.mat");
	// 2D draws over everything; 3D draws in the scene's depth.
	EXPECT_FALSE(plus->Get2DEngine().GetDepthTest());
	EXPECT_FALSE(plus->Get2DEngine().GetDepthWrite());
	EXPECT_TRUE(plus->Get3DEngine().GetDepthTest());
	EXPECT_TRUE(plus->Get3DEngine().GetDepthWrite());
	for (qn::SimpleGraphicEngine *engine : {&plus->Get2DEngine(), &plus->Get3DEngine()}) {
		EXPECT_EQ(engine->GetBlendMode(), 0);
		EXPECT_EQ(engine->GetCullingMode(), 1);
		EXPECT_EQ(engine->GetBatchCount(), 0u);
	}
	EXPECT_EQ(windows.window_destroyed.ConnectionCount(), 1u);
}

TEST_F(PlusTest, IsAppEndedFollowsItsFlags) {
	// Escape over four frames: pressed, held, released, still up.
	const struct {
		bool escape_down;
		bool ended_with_flags_1;
	} frames[] = {{true, true}, {true, false}, {false, false}, {false, false}};
	for (const auto &frame : frames) {
		keyboard->Frame(frame.escape_down);
		EXPECT_FALSE(plus->IsAppEnded(0));
		EXPECT_EQ(plus->IsAppEnded(1), frame.ended_with_flags_1) << frame.escape_down;
		// No window was ever opened.
		EXPECT_TRUE(plus->IsAppEnded(2));
		EXPECT_TRUE(plus->IsAppEnded(3));
	}

	plus->SetWindow(kOurs, SurfaceOf(kOurs));
	keyboard->Frame(false);
	EXPECT_FALSE(plus->IsAppEnded(2));
	EXPECT_FALSE(plus->IsAppEnded(3));
	keyboard->Frame(true);
	EXPECT_FALSE(plus->IsAppEnded(2));
	EXPECT_TRUE(plus->IsAppEnded(3));
}

TEST_F(PlusTest, WithoutAKeyboardEscapeIsNeverPressed) {
	qn::InputSystem empty;
	const ScopedGlobal<qn::InputSystem *> swap(qn::g_input_system, &empty);
	plus->SetWindow(kOurs, SurfaceOf(kOurs));
	EXPECT_FALSE(plus->IsAppEnded(1));
}

TEST_F(PlusTest, OnlyTheDestructionOfItsOwnWindowIsFollowed) {
	plus->SetWindow(kOurs, SurfaceOf(kOurs));
	const qn::Window others[] = {{0x501, 0}, {0x500, 1}, {0, 0}};
	for (const qn::Window &other : others) {
		windows.window_destroyed.Emit(other);
		EXPECT_TRUE(plus->IsWindowOpen());
		EXPECT_TRUE(plus->GetWindow() == kOurs);
		EXPECT_TRUE(plus->GetSurface() == SurfaceOf(kOurs));
	}
	windows.window_destroyed.Emit(kOurs);
	EXPECT_FALSE(plus->IsWindowOpen());
	EXPECT_TRUE(plus->GetWindow() == qn::Window());
	EXPECT_TRUE(plus->GetSurface().IsEmpty());
	EXPECT_TRUE(plus->IsAppEnded(2));
}

TEST_F(PlusTest, StopsListeningWhenDestroyed) {
	plus.reset();
	EXPECT_EQ(windows.window_destroyed.ConnectionCount(), 0u);
	windows.window_destroyed.Emit(kOurs);
}

TEST(PlusWindowSystem, OutlivesAWindowSystemFreedBeforeIt) {
	auto windows = std::make_unique<qn::WindowSystem>();
	std::unique_ptr<qn::Plus> plus;
	{
		const ScopedGlobal<qn::WindowSystem *> swap(qn::g_window_system, windows.get());
		plus = std::make_unique<qn::Plus>();
		windows.reset(); // a shut-down or a test frees the window system first
	}
	plus.reset();
	// Without any window system there is nothing to listen to.
	const ScopedGlobal<qn::WindowSystem *> none(qn::g_window_system, nullptr);
	qn::Plus alone;
	EXPECT_TRUE(alone.IsAppEnded(2));
}

TEST(PlusDefaults, TheDefaultMaterialIsInTheCoreArchive) {
	qn_test::AssetEnvironment env;
	ASSERT_TRUE(qn::MountCoreResources());
	qn::Plus plus;
	qn::Material material;
	ASSERT_TRUE(qn::LoadMaterialFromFile(plus.GetDefaultMaterialPath(), &material, qn::DocumentFormatUnknown, nullptr));
	EXPECT_EQ(material.shader, qn::DefaultSurfacePath);
	EXPECT_TRUE(qn::g_file_system->Exists(plus.GetDefaultFontPath()));
}

// With real windows under an X server: the window system destroys a window after an allowed
// close request, and only the destruction of the object's own window is followed.
class PlusDisplay : public qn_test::WindowSystemFixture {};

TEST_F(PlusDisplay, ClosingAnotherWindowLeavesTheObjectsWindowAlone) {
	qn::Window &ours = make(160, 120, qn::WindowVisibilityHidden);
	qn::Window &other = make(160, 120, qn::WindowVisibilityHidden);
	ASSERT_NE(ours.handle, 0u);
	ASSERT_NE(other.handle, 0u);
	const qn::Window ours_copy = ours, other_copy = other;
	qn::Plus plus;
	plus.SetWindow(ours, SurfaceOf(ours));

	qn_test::send_delete_request(other);
	ASSERT_TRUE(qn_test::pump_until({ours, other}, [&] { return !qn::IsWindowOpen(other_copy); }));
	EXPECT_TRUE(plus.IsWindowOpen());
	EXPECT_TRUE(plus.GetWindow() == ours_copy);
	EXPECT_FALSE(plus.IsAppEnded(2));

	qn_test::send_delete_request(ours);
	ASSERT_TRUE(qn_test::pump_until({ours}, [&] { return !plus.IsWindowOpen(); }));
	EXPECT_TRUE(plus.GetWindow() == qn::Window());
	EXPECT_TRUE(plus.GetSurface().IsEmpty());
	EXPECT_TRUE(plus.IsAppEnded(2));
}

} // namespace
