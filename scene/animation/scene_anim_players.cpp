// The take players of a scene: starting, controlling and advancing them.

#include "foundation/core_signals.h"
#include "scene/animation/anim.h"
#include "scene/animation/anim_take.h"
#include "scene/animation/bound_anim.h"
#include "scene/graph/group.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"

#include <algorithm>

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
	// The frame's sets reach each commit queue in one go when the players are done.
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
		for (const auto &anim : player->anims)
			anim->Apply(t);
	}
	if (ended.empty())
		return;
	std::erase_if(anim_players, [&ended](const std::shared_ptr<SceneBoundAnim> &player) {
		return std::find(ended.begin(), ended.end(), player.get()) != ended.end();
	});
}

} // namespace qn
