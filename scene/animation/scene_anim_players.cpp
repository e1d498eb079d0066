// The take players of a scene: starting, controlling and advancing them.

#include "foundation/core_signals.h"
#include "scene/animation/anim.h"
#include "scene/animation/anim_take.h"
#include "scene/animation/bound_anim.h"
#include "scene/graph/group.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"

#include <algorithm>
#include <new>

namespace qn {

namespace {

std::shared_ptr<AnimTake> FindTake(const std::vector<std::shared_ptr<AnimTake>> &takes, const std::string &name) {
	for (const auto &take : takes)
		if (take && take->name == name)
			return take;
	return nullptr;
}

std::shared_ptr<SceneBoundAnim> MakePlayer(int64_t start, int64_t end, AnimLoopMode mode, int64_t time, float speed) {
	auto player = std::make_shared<SceneBoundAnim>();
	player->time = time == AnimTimeUnset ? start : time;
	player->speed = AnimSpeedToFixed(speed);
	player->start = start;
	player->end = end;
	player->mode = mode;
	return player;
}

// Adds with wrap-around: the clock of a player the host set far out may pass the int64 range.
int64_t WrappingAdd(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }

// speed x dt as a signed 64-bit product (wrapping, not undefined, when it overflows), shifted
// arithmetically by the 8 fraction bits.
int64_t ScaledStep(int32_t speed, int64_t dt) { return int64_t(uint64_t(int64_t(speed)) * uint64_t(dt)) >> 8; }

// Applies every track of the player at `t`. The player's list of targets (the objects its tracks
// write) is handed to the batch to keep, so that a set queued for an object of that list needs
// no hold of its own: the batch vouches for each track's object while the track applies, as
// long as the list still names that object at the track's place. A track whose object differs
// (the host rebound it) is applied without the batch's word, and the list is made again for the
// next frame.
void ApplyPlayer(SceneBoundAnim &player, int64_t t, call_batch &batch) {
	const std::vector<std::shared_ptr<const void>> *kept = player.targets.get();
	if (kept) {
		try {
			batch.keep(player.targets);
		} catch (const std::bad_alloc &) {
			kept = nullptr; // not kept: no track is vouched for this frame
		}
	}
	const size_t kept_count = kept ? kept->size() : 0;
	// No object stays vouched for once the player is done, an exception included.
	struct vouch_reset {
		call_batch &batch;
		~vouch_reset() { batch.vouch_for(nullptr); }
	} reset{batch};
	size_t index = 0;
	bool current = kept != nullptr;
	for (const auto &anim : player.anims) {
		for (const auto &track : anim->tracks) {
			const void *const target = track->GetTarget();
			const bool held = index < kept_count && target && (*kept)[index].get() == target;
			current = current && (held || !target);
			batch.vouch_for(held ? target : nullptr);
			track->Apply(t);
			++index;
		}
	}
	if (current && index == kept_count)
		return;
	try {
		auto targets = std::make_shared<std::vector<std::shared_ptr<const void>>>();
		targets->reserve(index);
		for (const auto &anim : player.anims)
			for (const auto &track : anim->tracks) {
				std::shared_ptr<const void> owner;
				track->GetTarget(&owner);
				targets->push_back(std::move(owner));
			}
		player.targets = std::move(targets);
	} catch (const std::bad_alloc &) {
		// The old list stays: it is checked track by track each frame, so it is never trusted
		// where it is out of date.
	}
}

} // namespace

std::vector<std::shared_ptr<BoundAnim>> Scene::BindTake(const std::string &name) const {
	const auto take = FindTake(takes, name);
	if (!take)
		return {};
	return BindAnims(nodes, take->anims);
}

std::shared_ptr<SceneBoundAnim> Scene::PlayTake(std::shared_ptr<AnimTake> take, std::vector<std::shared_ptr<Node>> nodes,
	int64_t start, int64_t end, AnimLoopMode mode, int64_t time, float speed) {
	if (!take)
		return nullptr;
	auto player = MakePlayer(start, end, mode, time, speed);
	call_queue.push([weak = weak_from_this(), player, take = std::move(take), nodes = std::move(nodes)] {
		const auto scene = weak.lock();
		if (!scene)
			return;
		player->anims = BindAnims(nodes, take->anims);
		scene->anim_players.push_back(player);
	});
	return player;
}

std::shared_ptr<SceneBoundAnim> Scene::PlayTake(std::shared_ptr<AnimTake> take, std::vector<std::shared_ptr<Node>> nodes,
	AnimLoopMode mode, int64_t time, float speed) {
	if (!take)
		return nullptr;
	const int64_t start = take->start, end = take->end;
	return PlayTake(std::move(take), std::move(nodes), start, end, mode, time, speed);
}

std::shared_ptr<SceneBoundAnim> Scene::PlayTake(const std::string &name, std::vector<std::shared_ptr<Node>> nodes,
	AnimLoopMode mode, int64_t time, float speed) {
	return PlayTake(FindTake(takes, name), std::move(nodes), mode, time, speed);
}

std::shared_ptr<SceneBoundAnim> Scene::PlayTake(const std::string &name, std::vector<std::shared_ptr<Node>> nodes,
	int64_t start, int64_t end, AnimLoopMode mode, int64_t time, float speed) {
	return PlayTake(FindTake(takes, name), std::move(nodes), start, end, mode, time, speed);
}

std::shared_ptr<SceneBoundAnim> Scene::PlayTake(const std::shared_ptr<Group> &group, const std::string &name,
	AnimLoopMode mode, int64_t time, float speed) {
	if (!group)
		return nullptr;
	return PlayTake(group->GetTake(name), group->GetNodes(), mode, time, speed);
}

std::shared_ptr<SceneBoundAnim> Scene::PlayTake(const std::shared_ptr<Group> &group, const std::string &name,
	int64_t start, int64_t end, AnimLoopMode mode, int64_t time, float speed) {
	if (!group)
		return nullptr;
	return PlayTake(group->GetTake(name), group->GetNodes(), start, end, mode, time, speed);
}

std::shared_ptr<SceneBoundAnim> Scene::PlayAnims(std::vector<std::shared_ptr<BoundAnim>> anims, AnimLoopMode mode,
	int64_t time, float speed) {
	int64_t start = std::numeric_limits<int64_t>::max(), end = std::numeric_limits<int64_t>::min();
	bool keyed = false;
	for (const auto &anim : anims)
		if (anim && anim->GetTimeRange(start, end))
			keyed = true;
	if (!keyed)
		return nullptr;
	auto player = MakePlayer(start, end, mode, time, speed);
	std::erase(anims, nullptr);
	player->anims = std::move(anims);
	call_queue.push([weak = weak_from_this(), player] {
		if (const auto scene = weak.lock())
			scene->anim_players.push_back(player);
	});
	return player;
}

void Scene::SetAnimPlayerTime(std::shared_ptr<SceneBoundAnim> player, int64_t time) {
	if (!player)
		return;
	call_queue.push([player = std::move(player), time] { player->time = time; });
}

void Scene::SetAnimPlayerSpeed(std::shared_ptr<SceneBoundAnim> player, float speed) {
	if (!player)
		return;
	call_queue.push([player = std::move(player), fixed = AnimSpeedToFixed(speed)] { player->speed = fixed; });
}

void Scene::StopAnimPlayer(std::shared_ptr<SceneBoundAnim> player) {
	if (!player)
		return;
	call_queue.push([weak = weak_from_this(), player = std::move(player)] {
		const auto scene = weak.lock();
		if (!scene)
			return;
		auto &players = scene->anim_players;
		if (const auto it = std::find(players.begin(), players.end(), player); it != players.end())
			players.erase(it);
	});
}

void Scene::UpdateAnimPlayers() {
	const int64_t dt = GetLastFrameDuration();
	std::vector<const SceneBoundAnim *> ended;
	// The frame's sets reach each commit queue in one go once the players are done.
	call_batch gathered;
	for (const auto &player : anim_players) {
		player->time = WrappingAdd(player->time, ScaledStep(player->speed, dt));
		int64_t t = player->time;
		if (player->mode == AnimLoopRepeat) {
			t = LoopTime(t, player->start, player->end);
		} else if (player->mode == AnimLoopPingPong) {
			t = PingPongTime(t, player->start, player->end);
		} else if (t < player->start || t > player->end) {
			ended.push_back(player.get());
			continue;
		}
		ApplyPlayer(*player, t, gathered);
	}
	if (ended.empty())
		return;
	std::erase_if(anim_players, [&ended](const std::shared_ptr<SceneBoundAnim> &player) {
		return std::find(ended.begin(), ended.end(), player.get()) != ended.end();
	});
}

} // namespace qn
