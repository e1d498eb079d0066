#include "scene/animation/anim.h"

#include "reflection/basic_types.h"
#include "reflection/math_types.h"
#include "reflection/type_registry.h"
#include "scene/animation/anim_take.h"

#include <cmath>

namespace qn {

namespace {

template <typename T> Type *RegisteredType() {
	return g_type_registry ? g_type_registry->GetType<T>() : nullptr;
}

// Where a time falls among the keys (which are not empty).
struct KeySpan {
	enum Case { Start, End, Between } at;
	size_t a; // the key of the start and end cases, the key before t between keys
};

// Searches backwards from the last key, so that times near the end are found fast.
template <typename Key> KeySpan FindKeys(const std::vector<Key> &keys, int64_t t) {
	size_t i = keys.size() - 1;
	while (keys[i].t >= t) {
		if (i == 0)
			return {KeySpan::Start, 0};
		--i;
	}
	if (i == keys.size() - 1)
		return {KeySpan::End, i};
	return {KeySpan::Between, i};
}

// The part of the way from key a to key b at t (a.t < t <= b.t), in seconds over seconds: both
// spans go from nanoseconds through double to float. The spans are non-negative, so unsigned
// subtraction gives them without overflow.
float KeyFactor(int64_t a, int64_t b, int64_t t) {
	const float d1 = static_cast<float>(static_cast<double>(uint64_t(t) - uint64_t(a))) / 1e9f;
	const float d2 = static_cast<float>(static_cast<double>(uint64_t(b) - uint64_t(a))) / 1e9f;
	return d1 / d2;
}

float Lerp(float a, float b, float f) { return a + (b - a) * f; }
Vector3 Lerp(const Vector3 &a, const Vector3 &b, float f) {
	return Vector3(Lerp(a.x, b.x, f), Lerp(a.y, b.y, f), Lerp(a.z, b.z, f));
}
Quaternion Lerp(const Quaternion &a, const Quaternion &b, float f) {
	return Quaternion(Lerp(a.x, b.x, f), Lerp(a.y, b.y, f), Lerp(a.z, b.z, f), Lerp(a.w, b.w, f));
}

Vector3 ToOutput(const Vector3 &v, Vector3 *) { return v; }
float ToOutput(float v, float *) { return v; }
// The per-component blend of the generic track, kept for its quaternion instance, which is
// never made on its own: its x, y, z parts.
Vector3 ToOutput(const Quaternion &q, Vector3 *) { return Vector3(q.x, q.y, q.z); }

template <typename S, typename Key> S Sample(const std::vector<Key> &keys, int64_t t) {
	const KeySpan span = FindKeys(keys, t);
	if (span.at != KeySpan::Between)
		return keys[span.a].v;
	const Key &a = keys[span.a], &b = keys[span.a + 1];
	return Lerp(a.v, b.v, KeyFactor(a.t, b.t, t));
}

} // namespace

template <typename S, typename O> Type *AnimTrackT<S, O>::GetStorageType() const { return RegisteredType<S>(); }

template <typename S, typename O> Type *AnimTrackT<S, O>::GetOutputType() const { return RegisteredType<O>(); }

template <typename S, typename O> int64_t AnimTrackT<S, O>::GetDuration() const {
	return keys.empty() ? 0 : keys.back().t - keys.front().t;
}

template <typename S, typename O> bool AnimTrackT<S, O>::GetTimeRange(int64_t &first, int64_t &last) const {
	if (keys.empty())
		return false;
	first = keys.front().t;
	last = keys.back().t;
	return true;
}

template <typename S, typename O> bool AnimTrackT<S, O>::Evaluate(int64_t t, void *out) const {
	if (keys.empty())
		return false;
	O *value = static_cast<O *>(out);
	*value = ToOutput(Sample<S>(keys, t), value);
	return true;
}

template <typename S, typename O> void AnimTrackT<S, O>::InsertKey(int64_t t, const S &v) {
	size_t i = keys.size();
	while (i > 0) {
		Key &before = keys[i - 1];
		if (before.t == t) {
			before.v = v;
			return;
		}
		if (before.t < t)
			break;
		--i;
	}
	keys.insert(keys.begin() + std::ptrdiff_t(i), Key{t, v});
}

template class AnimTrackT<float, float>;
template class AnimTrackT<Vector3, Vector3>;
template class AnimTrackT<Quaternion, Vector3>;

bool AnimTrackQuaternionToVector::Evaluate(int64_t t, void *out) const {
	if (keys.empty())
		return false;
	const KeySpan span = FindKeys(keys, t);
	Quaternion rotation = keys[span.a].v;
	if (span.at == KeySpan::Between) {
		const Key &a = keys[span.a], &b = keys[span.a + 1];
		rotation = Slerp(KeyFactor(a.t, b.t, t), a.v, b.v);
	}
	*static_cast<Vector3 *>(out) = rotation.ToMatrix3().ToEuler(RotationOrder::YXZ);
	return true;
}

namespace {

// The earliest first key and latest last key over the tracks; false when none has a key.
template <typename Tracks> bool TracksTimeRange(const Tracks &tracks, int64_t &first, int64_t &last, bool &found) {
	for (const auto &track : tracks) {
		int64_t a, b;
		if (!track || !track->GetTimeRange(a, b))
			continue;
		if (!found || a < first)
			first = a;
		if (!found || b > last)
			last = b;
		found = true;
	}
	return found;
}

} // namespace

bool Anim::GetTimeRange(int64_t &first, int64_t &last) const {
	int64_t a = 0, b = 0;
	bool found = false;
	if (!TracksTimeRange(tracks, a, b, found))
		return false;
	first = a;
	last = b;
	return true;
}

bool AnimTake::GetTimeRange(int64_t &first, int64_t &last) const {
	int64_t a = 0, b = 0;
	bool found = false;
	for (const auto &anim : anims)
		if (anim)
			TracksTimeRange(anim->tracks, a, b, found);
	if (!found)
		return false;
	first = a;
	last = b;
	return true;
}

bool AnimValueNear(const Vector3 &a, const Vector3 &b, float tolerance) {
	const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
	return tolerance >= std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool AnimValueNear(const Quaternion &a, const Quaternion &b, float tolerance) {
	const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, dw = a.w - b.w;
	return tolerance >= std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
}

} // namespace qn
