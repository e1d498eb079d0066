#pragma once

// A scene with the core systems and three driven nodes (a transform, a light, a camera), the
// process's frame duration set by the test, and tracks whose value at t is t in milliseconds.

#include "foundation/core_signals.h"
#include "scene/animation/anim.h"
#include "scene/animation/anim_take.h"
#include "scene/animation/bound_anim.h"
#include "scene/components/camera.h"
#include "scene/components/light.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/scoped_global.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace anim_test {

constexpr int64_t kMs = 1000000;

// A float track over 0..1000 ms whose value is its time in milliseconds.
inline std::shared_ptr<qn::AnimTrackFloat> Ramp(const std::string &target, int64_t end_ms = 1000) {
	auto track = std::make_shared<qn::AnimTrackFloat>();
	track->target = target;
	track->InsertKey(0, 0.f);
	track->InsertKey(end_ms * kMs, float(end_ms));
	return track;
}

// A Vector3 track whose x is its time in milliseconds (y twice that, z 1).
inline std::shared_ptr<qn::AnimTrackVector3> RampVector(const std::string &target, int64_t end_ms = 1000) {
	auto track = std::make_shared<qn::AnimTrackVector3>();
	track->target = target;
	track->InsertKey(0, qn::Vector3(0.f, 0.f, 1.f));
	track->InsertKey(end_ms * kMs, qn::Vector3(float(end_ms), float(2 * end_ms), 1.f));
	return track;
}

inline std::shared_ptr<qn::Anim> MakeAnim(const std::string &target, std::vector<std::shared_ptr<qn::AnimTrack>> tracks) {
	auto anim = std::make_shared<qn::Anim>();
	anim->target = target;
	anim->tracks = std::move(tracks);
	return anim;
}

inline std::shared_ptr<qn::AnimTake> MakeTake(const std::string &name, int64_t start, int64_t end,
	std::vector<std::shared_ptr<qn::Anim>> anims) {
	auto take = std::make_shared<qn::AnimTake>();
	take->name = name;
	take->start = start;
	take->end = end;
	take->anims = std::move(anims);
	return take;
}

class PlaybackScene {
public:
	explicit PlaybackScene(uint32_t workers = 0) : tasks(workers) {
		scene = qn::NewScene(nullptr);
		mover = AddNode("mover", {});
		lamp_light = std::make_shared<qn::Light>();
		lamp = AddNode("lamp", {lamp_light});
		eye_camera = std::make_shared<qn::Camera>();
		eye = AddNode("eye", {eye_camera});
		Frame(0);
	}

	std::shared_ptr<qn::Node> AddNode(const std::string &name, std::vector<std::shared_ptr<qn::Component>> components) {
		auto node = std::make_shared<qn::Node>(name);
		node->AddComponent(std::make_shared<qn::Transform>());
		for (auto &component : components)
			node->AddComponent(component);
		scene->AddNode(node);
		return node;
	}

	// The first half of a frame that lasted `dt`: the players advance by it.
	void Update(int64_t dt) {
		signals.last_frame_duration.store(dt);
		scene->Update(dt);
		scene->WaitUpdate(true);
	}
	void Commit() {
		scene->Commit();
		scene->WaitCommit(true);
	}
	void Frame(int64_t dt) {
		Update(dt);
		Commit();
	}

	float Position() const { return mover->GetTransform()->GetPosition().x; }
	float Intensity() const { return lamp_light->GetDiffuseIntensity(); }
	float Zoom() const { return eye_camera->GetZoomFactor(); }

	qn::CoreSignals signals;
	const qn_test::ScopedGlobal<qn::CoreSignals *> signals_swap{qn::g_core_signals, &signals};
	qn_test::ScopedSceneTypes types;
	qn_test::ScopedTasks tasks;
	std::shared_ptr<qn::Scene> scene;
	std::shared_ptr<qn::Node> mover, lamp, eye;
	std::shared_ptr<qn::Light> lamp_light;
	std::shared_ptr<qn::Camera> eye_camera;
};

} // namespace anim_test
