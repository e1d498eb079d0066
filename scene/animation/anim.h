#pragma once

// Animation data: key tracks that drive one property each, the anim that groups the tracks of
// one node, and their evaluation. Times are signed nanoseconds; documents hold milliseconds.

#include "foundation/quaternion.h"
#include "foundation/vector3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class Type;

// One key: a time in nanoseconds and a value of the track's storage type.
template <typename S> struct AnimKey {
	int64_t t;
	S v;
};

// A key track driving one property: `target` is a component prefix and a property name
// ("Transform.Position", "Light.DiffuseIntensity"), empty when the document gave none.
class AnimTrack {
public:
	virtual ~AnimTrack() = default;

	// The registered types of the key values and of what Evaluate writes. Looked up in the
	// process's type registry at each call rather than kept: tests and plug-in hosts replace
	// that registry, and a kept pointer would outlive it. Null without a registry.
	virtual Type *GetStorageType() const = 0;
	virtual Type *GetOutputType() const = 0;
	// Time of the last key minus time of the first; 0 without keys.
	virtual int64_t GetDuration() const = 0;
	virtual int GetKeyCount() const = 0;
	// Times of the first and last key; false, outputs untouched, without keys.
	virtual bool GetTimeRange(int64_t &first, int64_t &last) const = 0;
	// Writes the value at `t` into `out`, an object of the output type: clamped to the first and
	// last key, linear between keys. False, `out` untouched, without keys.
	virtual bool Evaluate(int64_t t, void *out) const = 0;

	std::string target;
};

// A track of keys of storage type S evaluated into O. Keys are sorted by strictly increasing
// time. Instances: <float, float>, <Vector3, Vector3> and the base of
// AnimTrackQuaternionToVector, <Quaternion, Vector3>.
template <typename S, typename O> class AnimTrackT : public AnimTrack {
public:
	using Key = AnimKey<S>;

	Type *GetStorageType() const override;
	Type *GetOutputType() const override;
	int64_t GetDuration() const override;
	int GetKeyCount() const override { return int(keys.size()); }
	bool GetTimeRange(int64_t &first, int64_t &last) const override;
	bool Evaluate(int64_t t, void *out) const override;

	// Inserts a key in time order; a key already at that time takes the new value. Keys that
	// come in time order append without a search.
	void InsertKey(int64_t t, const S &v);

	std::vector<Key> keys;
};

extern template class AnimTrackT<float, float>;
extern template class AnimTrackT<Vector3, Vector3>;
extern template class AnimTrackT<Quaternion, Vector3>;

using AnimTrackFloat = AnimTrackT<float, float>;
using AnimTrackVector3 = AnimTrackT<Vector3, Vector3>;

// Rotation keys played as Euler angles (radians, rotation order YXZ): the keys are
// interpolated spherically, and the rotation is delivered as a Vector3.
class AnimTrackQuaternionToVector : public AnimTrackT<Quaternion, Vector3> {
public:
	bool Evaluate(int64_t t, void *out) const override;
};

// The tracks that drive the components of one node, named by `target`.
class Anim {
public:
	// The earliest first key and the latest last key over every track; false, outputs
	// untouched, when no track has a key. When true both outputs are overwritten.
	bool GetTimeRange(int64_t &first, int64_t &last) const;

	std::string target;
	std::vector<std::shared_ptr<AnimTrack>> tracks;
};

// True when `tolerance` is at least the Euclidean distance of a and b (quaternions as 4-vectors).
bool AnimValueNear(const Vector3 &a, const Vector3 &b, float tolerance);
bool AnimValueNear(const Quaternion &a, const Quaternion &b, float tolerance);

} // namespace qn
