/*
 * Connects anim tracks to properties of a node's components and computes clock values for playing
 * them. Binding resolves a track's target through the type registry to a field and keeps it beside
 * the track and the component. Apply then evaluates each track and hands the value to the field's
 * set operation, with no further lookup of the property by name. The type check made while binding
 * is what lets Apply pass values through untyped pointers. The speed and time functions share no
 * state with the bindings.
 */
#include "scene/animation/bound_anim.h"

#include "reflection/basic_types.h"
#include "reflection/math_types.h"
#include "reflection/type.h"
#include "reflection/type_field.h"
#include "reflection/type_registry.h"
#include "scene/components/camera.h"
#include "scene/components/light.h"
#include "scene/components/transform.h"
#include "scene/documents/scene_type_names.h"
#include "scene/graph/node.h"

#include <cmath>
#include <string_view>

namespace qn {

// Evaluate writes through a void pointer, so V must be the track's output type; BindTrack sees to
// that. Without keys Evaluate returns false, and the property keeps its present value.
template <typename C, typename V> void ComponentBoundAnimTrack<C, V>::Apply(int64_t t) {
	V value{};
	if (track && field && component && track->Evaluate(t, &value))
		field->Set(component.get(), &value);
}

template <typename C, typename V>
const void *ComponentBoundAnimTrack<C, V>::GetTarget(std::shared_ptr<const void> *owner) const {
	// The assignment shares ownership with component, so the object lives on while the caller
	// holds owner, even if this track is destroyed.
	if (owner)
		*owner = component;
	return component.get();
}

template class ComponentBoundAnimTrack<Transform, float>;
template class ComponentBoundAnimTrack<Transform, Vector3>;
template class ComponentBoundAnimTrack<Light, float>;
template class ComponentBoundAnimTrack<Light, Vector3>;
template class ComponentBoundAnimTrack<Camera, float>;
template class ComponentBoundAnimTrack<Camera, Vector3>;

void BoundAnim::Apply(int64_t t) {
	for (const auto &track : tracks)
		track->Apply(t);
}

// The caller must seed start and end: with 0 and 0, keys from 5 to 9 give 0 to 9, while seeds of
// the int64 maximum and minimum give 5 to 9.
bool BoundAnim::GetTimeRange(int64_t &start, int64_t &end) const {
	bool found = false;
	for (const auto &bound : tracks) {
		int64_t first, last;
		if (!bound->track || !bound->track->GetTimeRange(first, last))
			continue;
		if (first < start)
			start = first;
		if (last > end)
			end = last;
		found = true;
	}
	return found;
}

// For example, 1.5 gives 384, -0.5 gives -128, and 0.001 gives 0 because 0.256 is truncated.
int32_t AnimSpeedToFixed(float speed) {
	const double fixed = std::trunc(double(speed) * 256.0);
	// NaN is the one value unequal to itself. It has to be caught first, since it fails both range
	// tests below and would reach the int32 cast, which is undefined for it.
	if (!(fixed == fixed))
		return 0;
	// Both int32 limits are exact in double. Values at or past them, infinities included, are
	// answered before the cast, because casting an out-of-range double is undefined.
	if (fixed >= double(std::numeric_limits<int32_t>::max()))
		return std::numeric_limits<int32_t>::max();
	if (fixed <= double(std::numeric_limits<int32_t>::min()))
		return std::numeric_limits<int32_t>::min();
	return int32_t(fixed);
}

namespace {

// The bound track of C for the property named `property` of the component, or null when the
// component's registered type does not declare it with the value type the track writes.
template <typename C>
std::unique_ptr<BoundAnimTrack> BindTrack(const std::shared_ptr<C> &component, std::string_view property,
	const std::shared_ptr<AnimTrack> &track) {
	if (!component || !g_type_registry)
		return nullptr;
	const Type *type = g_type_registry->FindType(GetTypeName<C>());
	TypeField *field = type ? type->FindField(std::string(property)) : nullptr;
	const Type *output = track->GetOutputType();
	// Types are compared by address, so the field and the track must get theirs from the same
	// registry. The match ties the V chosen below by name to the field's own value type.
	if (!field || !field->value_type || !output || field->value_type != output)
		return nullptr;
	const auto make = [&](auto bound) -> std::unique_ptr<BoundAnimTrack> {
		bound->track = track;
		bound->component = component;
		bound->field = field;
		return bound;
	};
	if (output->name == GetTypeName<float>())
		return make(std::make_unique<ComponentBoundAnimTrack<C, float>>());
	if (output->name == GetTypeName<Vector3>())
		return make(std::make_unique<ComponentBoundAnimTrack<C, Vector3>>());
	return nullptr;
}

std::unique_ptr<BoundAnimTrack> BindTrack(const Node &node, const std::shared_ptr<AnimTrack> &track) {
	const std::string_view target = track->target;
	// The prefixes include the dot, so "Transform.Position" leaves "Position" as the property. A
	// target with none of these prefixes binds to nothing.
	for (const auto &[prefix, kind] : {std::pair<std::string_view, int>{"Transform.", 0}, {"Light.", 1}, {"Camera.", 2}}) {
		if (!target.starts_with(prefix))
			continue;
		const std::string_view property = target.substr(prefix.size());
		switch (kind) {
		case 0: return BindTrack(node.GetTransform(), property, track);
		case 1: return BindTrack(node.GetLight(), property, track);
		default: return BindTrack(node.GetCamera(), property, track);
		}
	}
	return nullptr;
}

} // namespace

std::shared_ptr<BoundAnim> BindAnim(const std::shared_ptr<Node> &node, const std::shared_ptr<Anim> &anim) {
	auto bound = std::make_shared<BoundAnim>();
	if (!node || !anim)
		return bound;
	// Null bindings must stay out, because the BoundAnim methods dereference their tracks
	// unchecked.
	for (const auto &track : anim->tracks)
		if (track)
			if (auto bound_track = BindTrack(*node, track))
				bound->tracks.push_back(std::move(bound_track));
	return bound;
}

std::vector<std::shared_ptr<BoundAnim>> BindAnims(const std::vector<std::shared_ptr<Node>> &nodes,
	const std::vector<std::shared_ptr<Anim>> &anims) {
	std::vector<std::shared_ptr<BoundAnim>> bound;
	for (const auto &node : nodes) {
		if (!node)
			continue;
		for (const auto &anim : anims) {
			if (anim && anim->target == node->GetName()) {
				bound.push_back(BindAnim(node, anim));
				// The first matching anim wins for this node. Its binding is added even when none
				// of its tracks could be bound.
				break;
			}
		}
	}
	return bound;
}

// __extension__ keeps GCC and Clang from warning about the non-standard type in pedantic builds.
__extension__ typedef __int128 int128;

// Both folds run in 128 bits: the spans between times taken from documents and hosts can leave
// the int64 range, and the result is brought back into it modulo 2^64.
int64_t LoopTime(int64_t t, int64_t start, int64_t end) {
	const int128 len = int128(end) - start;
	if (len == 0)
		return start;
	// The remainder takes the sign of the dividend, so a time before start needs len added. For
	// the range 10 to 20, 37 gives 17, and 8 leaves -2, then 8, giving 18. The end itself folds to
	// start: 20 gives 10.
	int128 r = (int128(t) - start) % len;
	if (r < 0)
		r += len;
	return int64_t(int128(start) + r);
}

int64_t PingPongTime(int64_t t, int64_t start, int64_t end) {
	const int128 len = int128(end) - start;
	if (len == 0)
		return start;
	const int128 d = int128(t) - start;
	const int128 q = d / len;
	const int128 q_floor = q < 0 ? q - 1 : q;
	int128 r = d - q_floor * len;
	if (r < 0)
		r += len;
	// From start onwards, q counts whole passes and r is the way into the current one; odd passes
	// run backwards. For the range 10 to 20, 33 has q 2 and r 3, giving 13, and 27 has q 1 and r
	// 7, also giving 13. At 20, q is 1 and r is 0, so the end is reached, unlike in LoopTime.
	const bool odd = (q % 2) != 0;
	return int64_t(int128(start) + (odd ? len - r : r));
}

} // namespace qn
