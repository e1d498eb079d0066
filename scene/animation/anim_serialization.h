#pragma once

// Anims and their tracks in documents:
//   "Animation" {"Target", "Tracks" {"Track" {"StorageType", "OutputType", "Target",
//                 "Kfs" {"Kf" {"t" (milliseconds), "v" {"x" value}}}}}}
// Readers start inside the scope they read ("Animation", "Track") and leave the reader there,
// whatever they met inside; writers open the scope they write.

#include "scene/animation/anim.h"

#include <memory>

namespace qn {

class DocumentReader;
class DocumentWriter;

// One track from the current "Track" scope; empty when the storage and output types form no
// supported pair ("Float"/"Float", "Vector3"/"Vector3", "Quaternion"/"Vector3"). A key list that
// breaks off keeps the keys read before.
std::shared_ptr<AnimTrack> DeserializeAnimTrack(DocumentReader &reader);
// Writes a "Track" scope; false when the track is of no supported kind or a key fails.
bool SerializeAnimTrack(DocumentWriter &writer, const AnimTrack &track);

// An anim from the current "Animation" scope: its target and every "Track" that reads. Always
// true.
bool DeserializeAnim(DocumentReader &reader, Anim &anim);
// Writes an "Animation" scope; false at the first track that fails.
bool SerializeAnim(DocumentWriter &writer, const Anim &anim);

// The "Kfs" list of a track, read from or written into the current "Track" scope. Reading skips
// a "Kf" without a readable "t" and stops (false) at one whose "v" is missing or unreadable;
// keys are inserted in time order, a later key replacing the value of an earlier one at the same
// time. Writing stores times as milliseconds truncated toward zero.
template <typename S, typename O> bool DeserializeAnimKeys(DocumentReader &reader, AnimTrackT<S, O> &track);
template <typename S, typename O> bool SerializeAnimKeys(DocumentWriter &writer, const AnimTrackT<S, O> &track);

} // namespace qn
