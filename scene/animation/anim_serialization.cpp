/*
 * Reads and writes key tracks and the anims that group them, through the abstract document reader
 * and writer. Reading goes down from the anim to its tracks and on to their key lists, with the
 * storage and output type names picking the class to build. Writing takes the same path and picks
 * the key writer from the type names the track reports. Key values pass through the reflection
 * serializer, so g_type_registry must hold their types before keys can be read or written.
 */
#include "scene/animation/anim_serialization.h"

#include "reflection/basic_types.h"
#include "reflection/document.h"
#include "reflection/math_types.h"
#include "reflection/serialization.h"
#include "reflection/type_registry.h"

namespace qn {

namespace {

// Documents hold int32 milliseconds, and the largest of them times this factor is about 2.1e15,
// well inside int64.
constexpr int64_t kNanosecondsPerMillisecond = 1000000;

// The registered names of the supported storage/output pairs.
const std::string kFloatName = "Float", kVector3Name = "Vector3", kQuaternionName = "Quaternion";

// A null type, which tracks report when there is no registry, gets the static string, so that the
// returned reference stays valid.
const std::string &TypeName(const Type *type) {
	static const std::string none;
	return type ? type->name : none;
}

// The caller chooses S and O by type name; the cast then checks the actual class, and a track that
// merely reports those names gives false. For the Quaternion pair it also accepts the derived
// AnimTrackQuaternionToVector.
template <typename S, typename O> bool WriteKeysOf(DocumentWriter &writer, const AnimTrack &track) {
	const auto *typed = dynamic_cast<const AnimTrackT<S, O> *>(&track);
	return typed && SerializeAnimKeys(writer, *typed);
}

} // namespace

template <typename S, typename O> bool DeserializeAnimKeys(DocumentReader &reader, AnimTrackT<S, O> &track) {
	const DocumentReaderScopeGuard kfs(reader, "Kfs");
	// A track without a key list is valid and simply gains no keys.
	if (!kfs.entered)
		return true;
	Type *storage = g_type_registry ? g_type_registry->GetType<S>() : nullptr;
	if (!storage)
		return false;
	return ForEachChildScope(reader, [&](const std::string &name) {
		if (name != "Kf")
			return true;
		int32_t milliseconds = 0;
		// A key without a time has no place among the others: skipped.
		if (!reader.ReadInt("t", milliseconds))
			return true;
		S value{}; // zeros, or the identity for a quaternion
		{
			const DocumentReaderScopeGuard v(reader, "v");
			// Returning false ends the walk over the keys; those already inserted stay in the
			// track.
			if (!v.entered || !Deserialize(reader, &value, storage, nullptr, "x"))
				return false;
		}
		// Widened before multiplying: 2500 ms is 2500000000 ns, which no longer fits in int32.
		// InsertKey sorts, so the keys may come in any order.
		track.InsertKey(int64_t(milliseconds) * kNanosecondsPerMillisecond, value);
		return true;
	});
}

template <typename S, typename O> bool SerializeAnimKeys(DocumentWriter &writer, const AnimTrackT<S, O> &track) {
	Type *storage = g_type_registry ? g_type_registry->GetType<S>() : nullptr;
	if (!storage)
		return false;
	const DocumentScopeGuard kfs(writer, "Kfs");
	if (!kfs.entered)
		return false;
	// Keys less than a millisecond apart can get the same "t": 1000000 ns and 1500000 ns are both
	// written as 1, and reading them back leaves one key with the later value.
	for (const auto &key : track.keys) {
		const DocumentScopeGuard kf(writer, "Kf");
		if (!kf.entered)
			return false;
		// Truncated toward zero; the low 32 bits are what the document holds.
		writer.WriteInt("t", int32_t(uint32_t(uint64_t(key.t / kNanosecondsPerMillisecond))));
		// Declared after kf and so destroyed before it, which closes "v" ahead of "Kf".
		const DocumentScopeGuard v(writer, "v");
		if (!v.entered || !Serialize(writer, &key.v, storage, nullptr, "x"))
			return false;
	}
	return true;
}

// The template bodies are visible only in this source, so other sources link against these
// instances. A new storage/output pair needs its lines here and a branch in both track functions
// below.
template bool DeserializeAnimKeys(DocumentReader &, AnimTrackT<float, float> &);
template bool DeserializeAnimKeys(DocumentReader &, AnimTrackT<Vector3, Vector3> &);
template bool DeserializeAnimKeys(DocumentReader &, AnimTrackT<Quaternion, Vector3> &);
template bool SerializeAnimKeys(DocumentWriter &, const AnimTrackT<float, float> &);
template bool SerializeAnimKeys(DocumentWriter &, const AnimTrackT<Vector3, Vector3> &);
template bool SerializeAnimKeys(DocumentWriter &, const AnimTrackT<Quaternion, Vector3> &);

std::shared_ptr<AnimTrack> DeserializeAnimTrack(DocumentReader &reader) {
	std::string storage, output, target;
	reader.ReadString("StorageType", storage);
	reader.ReadString("OutputType", output);
	reader.ReadString("Target", target);
	// Moves target out, so it may run only once per call; each branch below returns straight after
	// it.
	const auto read = [&](auto track) -> std::shared_ptr<AnimTrack> {
		track->target = std::move(target);
		// A list that breaks off keeps the keys read before the fault.
		DeserializeAnimKeys(reader, *track);
		return track;
	};
	if (storage == kFloatName && output == kFloatName)
		return read(std::make_shared<AnimTrackT<float, float>>());
	// Builds the derived class rather than the plain AnimTrackT pair, so that Evaluate
	// interpolates spherically and delivers Euler angles instead of blended x, y, z parts.
	if (storage == kQuaternionName && output == kVector3Name)
		return read(std::make_shared<AnimTrackQuaternionToVector>());
	if (storage == kVector3Name && output == kVector3Name)
		return read(std::make_shared<AnimTrackT<Vector3, Vector3>>());
	return nullptr;
}

bool SerializeAnimTrack(DocumentWriter &writer, const AnimTrack &track) {
	const DocumentScopeGuard scope(writer, "Track");
	if (!scope.entered)
		return false;
	const std::string &storage = TypeName(track.GetStorageType());
	const std::string &output = TypeName(track.GetOutputType());
	// These values go out before the pair is checked, so a track of an unsupported pair leaves a
	// "Track" scope without keys behind its false result.
	writer.WriteString("StorageType", storage);
	writer.WriteString("OutputType", output);
	writer.WriteString("Target", track.target);
	if (storage == kFloatName && output == kFloatName)
		return WriteKeysOf<float, float>(writer, track);
	if (storage == kVector3Name && output == kVector3Name)
		return WriteKeysOf<Vector3, Vector3>(writer, track);
	if (storage == kQuaternionName && output == kVector3Name)
		return WriteKeysOf<Quaternion, Vector3>(writer, track);
	return false;
}

bool DeserializeAnim(DocumentReader &reader, Anim &anim) {
	reader.ReadString("Target", anim.target);
	const DocumentReaderScopeGuard tracks(reader, "Tracks");
	if (!tracks.entered)
		return true;
	// Tracks are appended to those anim already holds. One of an unsupported pair comes back null
	// and is dropped without ending the walk.
	ForEachChildScope(reader, [&](const std::string &name) {
		if (name == "Track")
			if (auto track = DeserializeAnimTrack(reader))
				anim.tracks.push_back(std::move(track));
		return true;
	});
	return true;
}

bool SerializeAnim(DocumentWriter &writer, const Anim &anim) {
	const DocumentScopeGuard scope(writer, "Animation");
	if (!scope.entered)
		return false;
	writer.WriteString("Target", anim.target);
	const DocumentScopeGuard tracks(writer, "Tracks");
	if (!tracks.entered)
		return false;
	// An empty pointer counts as a failure too. Tracks written before it stay in the writer, so
	// false can mean a partly written anim.
	for (const auto &track : anim.tracks)
		if (!track || !SerializeAnimTrack(writer, *track))
			return false;
	return true;
}

} // namespace qn
