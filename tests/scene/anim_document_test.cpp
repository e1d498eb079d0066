// Anims and tracks in documents, in the three forms: keys in milliseconds, the supported type
// pairs, and readers that stand where the next scope begins whatever they met.

#include "reflection/serialization.h"
#include "scene/animation/anim.h"
#include "scene/animation/anim_serialization.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

// Checks how anims and tracks are written to a document and what comes back from it, in each form.
// Some documents come from the serializers; others are laid out by hand with the Write helpers, as
// "Track", "Kfs", "Kf" and "v" scopes inside one another, and go through AnimDocument::read, which
// turns the writer's bytes into a loaded reader. ReadTrack and ReadAnims pass that reader to the
// deserializers and check that it ends on the scope where it began. Documents hold key times in
// milliseconds and tracks hold nanoseconds; kMs converts between them.
constexpr int64_t kMs = 1000000;

using qn::Quaternion;
using qn::Vector3;
using qn_test::Form;

class AnimDocument : public ::testing::TestWithParam<Form> {
protected:
	qn::DocumentFormat format() const { return GetParam().format; }

	// A reader over a document the test writes by hand, left as a fuzz seed when named.
	std::unique_ptr<qn::DocumentReader> read(const std::function<void(qn::DocumentWriter &)> &fill,
		const std::string &seed = {});

	qn_test::ScopedSceneTypes types;
};

// Leaves the seed "<name>.<form>" of the anim_tracks fuzz target when QN_ANIM_TRACK_SEEDS names
// a folder: the form byte, a time and a range (three little-endian int64), then the document.
void LeaveSeed(const std::string &name, const std::string &document, int64_t t, int64_t start, int64_t end) {
	// An unset or empty variable makes this a no-op, so ordinary runs write no files.
	const char *folder = std::getenv("QN_ANIM_TRACK_SEEDS");
	if (!folder || !*folder)
		return;
	// GetParam is static, so a free function can ask for the form of the running test. It works
	// only while a test with a Form parameter runs.
	const Form &form = ::testing::TestWithParam<Form>::GetParam();
	// The form byte is the form's position in kDocumentForms, so reordering that table changes
	// what existing seeds mean. The loop has no end check: it relies on the form being in the
	// table, which holds because the suite takes its parameters from there.
	size_t index = 0;
	while (qn_test::kDocumentForms[index].format != form.format)
		++index;
	// The form's name in the file name keeps the seeds of one test from overwriting each other.
	// Binary mode keeps the bytes from being changed as line ends.
	std::ofstream seed(std::string(folder) + "/" + name + "." + form.name, std::ios::binary);
	seed.put(char(index));
	// The lowest byte goes first: a value of 300 becomes 44, 1 and six zeros. The cast to unsigned
	// makes the shift bring in zeros for negative times too.
	for (const int64_t time : {t, start, end})
		for (int byte = 0; byte < 8; ++byte)
			seed.put(char(uint64_t(time) >> (8 * byte)));
	seed << document;
	EXPECT_TRUE(seed.good()) << name;
}

std::unique_ptr<qn::DocumentReader> AnimDocument::read(const std::function<void(qn::DocumentWriter &)> &fill,
	const std::string &seed) {
	auto writer = qn_test::make_writer(format());
	fill(*writer);
	const std::string bytes = qn_test::to_bytes(*writer);
	// 2200 ms lies two whole lengths and 200 ms into the range of 0 to 1000 ms, so the seed starts
	// with a time well past the end.
	if (!seed.empty())
		LeaveSeed(seed, bytes, 2200 * kMs, 0, 1000 * kMs);
	bool ok = false;
	auto reader = qn_test::load(format(), bytes, ok);
	// This has to be an EXPECT: an ASSERT returns without a value and does not compile in a
	// function that returns one.
	EXPECT_TRUE(ok);
	return reader;
}

// One "Kf" of a float track, by hand.
void WriteFloatKey(qn::DocumentWriter &w, int32_t ms, float value) {
	w.EnterScope("Kf");
	w.WriteInt("t", ms);
	// A single float is stored like a vector with one component, as an "x" inside its own "v"
	// scope.
	w.EnterScope("v");
	w.WriteFloat("x", value);
	w.ExitScope();
	w.ExitScope();
}

// Needs an open "Track" scope. It is apart from WriteTrack so that a test can write a track that
// has a header and no "Kfs".
void WriteTrackHeader(qn::DocumentWriter &w, const char *storage, const char *output, const char *target) {
	w.WriteString("StorageType", storage);
	w.WriteString("OutputType", output);
	w.WriteString("Target", target);
}

// One "Track" with its header, and a "Kfs" scope that `keys` fills, by hand.
void WriteTrack(qn::DocumentWriter &w, const char *storage, const char *output, const char *target,
	const std::function<void(qn::DocumentWriter &)> &keys) {
	w.EnterScope("Track");
	WriteTrackHeader(w, storage, output, target);
	w.EnterScope("Kfs");
	keys(w);
	w.ExitScope();
	w.ExitScope();
}

// Reads the first "Track" of the document's root as a track.
std::shared_ptr<qn::AnimTrack> ReadTrack(qn::DocumentReader &reader) {
	EXPECT_TRUE(reader.EnterScope("Track"));
	auto track = qn::DeserializeAnimTrack(reader);
	// This must hold even when no track was made. If the reader stood deeper, the ExitScope below
	// would close the wrong scope and the caller would go on from the wrong place.
	EXPECT_EQ(reader.GetScopeName(), "Track");
	reader.ExitScope();
	return track;
}

TEST_P(AnimDocument, KeysComeOutSortedAndALaterEqualTimeWins) {
	auto reader = read([](qn::DocumentWriter &w) {
		WriteTrack(w, "Float", "Float", "Light.DiffuseIntensity", [](qn::DocumentWriter &w) {
			WriteFloatKey(w, 500, 1.f);
			WriteFloatKey(w, 0, 2.f);
			WriteFloatKey(w, 1000, 3.f);
			WriteFloatKey(w, 0, 4.f);
		});
	});
	const auto track = std::dynamic_pointer_cast<qn::AnimTrackFloat>(ReadTrack(*reader));
	ASSERT_TRUE(track);
	EXPECT_EQ(track->target, "Light.DiffuseIntensity");
	// Four keys were written, two of them at time 0. The later one, with value 4, replaces the 2,
	// and the rest are sorted by time.
	ASSERT_EQ(track->keys.size(), 3u);
	EXPECT_EQ(track->keys[0].t, 0);
	EXPECT_EQ(track->keys[0].v, 4.f);
	EXPECT_EQ(track->keys[1].t, 500 * kMs);
	EXPECT_EQ(track->keys[1].v, 1.f);
	EXPECT_EQ(track->keys[2].t, 1000 * kMs);
	EXPECT_EQ(track->keys[2].v, 3.f);
}

TEST_P(AnimDocument, KeyTimesAreMillisecondsTruncatedWhenWritten) {
	// Pairs of nanoseconds and the milliseconds expected for them. The division drops the fraction
	// towards zero: 1999999 gives 1, -1999999 gives -1 and not -2, and 999999 gives 0. The last
	// case is the smallest int32_t, spelled as -2147483647 - 1 because 2147483648 does not fit an
	// int before the minus applies.
	const struct {
		int64_t held;
		int32_t written;
	} cases[] = {{1234 * kMs, 1234}, {1999999, 1}, {-1999999, -1}, {999999, 0}, {-2147483648LL * kMs, -2147483647 - 1}};
	qn::AnimTrackFloat track;
	for (const auto &c : cases)
		track.InsertKey(c.held, 1.f);
	auto writer = qn_test::make_writer(format());
	ASSERT_TRUE(qn::SerializeAnimTrack(*writer, track));
	auto reader = qn_test::reopen(format(), *writer);
	ASSERT_TRUE(reader);
	// The scopes are walked by hand to see the stored integers themselves, which
	// DeserializeAnimTrack would turn into nanoseconds.
	ASSERT_TRUE(reader->EnterScopePath("Track/Kfs"));
	std::vector<int32_t> written;
	for (bool in = reader->EnterFirstChildScope(); in; in = reader->EnterNextSiblingScope()) {
		// No case gives 12345, so a read that left the variable alone would show in the
		// comparison.
		int32_t t = 12345;
		EXPECT_TRUE(reader->ReadInt("t", t));
		written.push_back(t);
	}
	// The keys are in time order in the track, and so in the document.
	EXPECT_EQ(written, (std::vector<int32_t>{-2147483647 - 1, -1, 0, 1, 1234}));

	// And a written 1234 comes back as 1,234,000,000 ns.
	reader = read([](qn::DocumentWriter &w) {
		WriteTrack(w, "Float", "Float", "", [](qn::DocumentWriter &w) {
			WriteFloatKey(w, 1234, 1.f);
		});
	});
	const auto back = std::dynamic_pointer_cast<qn::AnimTrackFloat>(ReadTrack(*reader));
	ASSERT_TRUE(back);
	ASSERT_EQ(back->keys.size(), 1u);
	EXPECT_EQ(back->keys[0].t, 1234000000);
}

TEST_P(AnimDocument, OnlyTheThreeTypePairsMakeATrack) {
	// Storage and output are matched as a pair and by exact spelling: "float" is refused, and a
	// quaternion track is accepted only with Vector3 as its output.
	const struct {
		const char *storage, *output;
		bool made;
	} cases[] = {
		{"Float", "Float", true}, {"Vector3", "Vector3", true}, {"Quaternion", "Vector3", true},
		{"Float", "Vector3", false}, {"Vector3", "Float", false}, {"Quaternion", "Quaternion", false},
		{"Int", "Int", false}, {"", "", false}, {"float", "float", false},
	};
	for (const auto &c : cases) {
		auto reader = read([&](qn::DocumentWriter &w) {
			// The key is the same in each case and has just an "x", too little for a Vector3. The
			// track is made all the same, so the header alone decides.
			WriteTrack(w, c.storage, c.output, "Transform.Position", [](qn::DocumentWriter &w) {
				WriteFloatKey(w, 0, 1.f);
			});
		});
		const auto track = ReadTrack(*reader);
		EXPECT_EQ(track != nullptr, c.made) << c.storage << "/" << c.output;
	}
}

// Root: "Animation" {"Target", "Tracks" {tracks}} written by `tracks`, then a second "Animation"
// with one good float track, so that a test sees where the first read left the reader.
void WriteTwoAnims(qn::DocumentWriter &w, const std::function<void(qn::DocumentWriter &)> &tracks) {
	w.EnterScope("Animation");
	w.WriteString("Target", "first");
	w.EnterScope("Tracks");
	tracks(w);
	w.ExitScope();
	w.ExitScope();
	w.EnterScope("Animation");
	w.WriteString("Target", "second");
	w.EnterScope("Tracks");
	WriteTrack(w, "Float", "Float", "Camera.ZoomFactor", [](qn::DocumentWriter &w) {
		WriteFloatKey(w, 10, 5.f);
	});
	w.ExitScope();
	w.ExitScope();
}

// Every "Animation" of the root, read in turn.
std::vector<qn::Anim> ReadAnims(qn::DocumentReader &reader) {
	std::vector<qn::Anim> anims;
	// `continue` still runs the step to the next sibling, so scopes with other names are passed
	// over without being entered further.
	for (bool in = reader.EnterFirstChildScope(); in; in = reader.EnterNextSiblingScope()) {
		if (reader.GetScopeName() != "Animation")
			continue;
		anims.emplace_back();
		EXPECT_TRUE(qn::DeserializeAnim(reader, anims.back()));
		// A read that ended inside the anim would make the next sibling step walk the wrong level.
		EXPECT_EQ(reader.GetScopeName(), "Animation");
	}
	// When no sibling is left, the reader goes back to the parent, so the loop ends at the root
	// without an ExitScope.
	EXPECT_EQ(reader.GetScopeName(), "root");
	return anims;
}

// A missing track or one of another class gives an empty list, so a wrong document fails a
// comparison instead of crashing the test. An empty result therefore does not prove that a float
// track without keys is there; tests ask GetKeyCount for that.
std::vector<float> FloatValues(const qn::Anim &anim, size_t track) {
	if (track >= anim.tracks.size())
		return {};
	const auto *floats = dynamic_cast<const qn::AnimTrackFloat *>(anim.tracks[track].get());
	if (!floats)
		return {};
	std::vector<float> values;
	for (const auto &key : floats->keys)
		values.push_back(key.v);
	return values;
}

TEST_P(AnimDocument, ForeignScopesAmongTracksAndKeysAreSkipped) {
	auto reader = read([](qn::DocumentWriter &w) {
		WriteTwoAnims(w, [](qn::DocumentWriter &w) {
			w.EnterScope("Comment");
			w.WriteString("text", "not a track");
			w.ExitScope();
			WriteTrack(w, "Float", "Float", "Light.DiffuseIntensity", [](qn::DocumentWriter &w) {
				WriteFloatKey(w, 0, 1.f);
				// This stands between two good keys: unlike a broken "Kf", a scope with another
				// name does not end the list.
				w.EnterScope("Note");
				w.ExitScope();
				WriteFloatKey(w, 20, 2.f);
			});
			w.EnterScope("Track");
			// Float with Vector3 is not a supported pair, so this track is dropped, while the read
			// of the anim still succeeds.
			WriteTrackHeader(w, "Float", "Vector3", "Transform.Position");
			w.ExitScope();
		});
	}, "foreign_scopes");
	const auto anims = ReadAnims(*reader);
	ASSERT_EQ(anims.size(), 2u);
	EXPECT_EQ(anims[0].target, "first");
	// Of the three scopes under "Tracks", only the good float track is left.
	ASSERT_EQ(anims[0].tracks.size(), 1u);
	EXPECT_EQ(FloatValues(anims[0], 0), (std::vector<float>{1.f, 2.f}));
	EXPECT_EQ(anims[1].target, "second");
	EXPECT_EQ(FloatValues(anims[1], 0), (std::vector<float>{5.f}));
}

// A key without a time is skipped; a key without a value, or with one that does not read, ends
// its list, and the reader goes on with the next track and the next anim from the right place.
TEST_P(AnimDocument, BrokenKeysLeaveTheReaderWhereTheNextScopeBegins) {
	auto reader = read([](qn::DocumentWriter &w) {
		WriteTwoAnims(w, [](qn::DocumentWriter &w) {
			WriteTrack(w, "Float", "Float", "Light.DiffuseIntensity", [](qn::DocumentWriter &w) {
				WriteFloatKey(w, 0, 1.f);
				w.EnterScope("Kf"); // no "t"
				w.EnterScope("v");
				w.WriteFloat("x", 99.f);
				w.ExitScope();
				w.ExitScope();
				WriteFloatKey(w, 10, 2.f);
				w.EnterScope("Kf"); // no "v": the list ends
				w.WriteInt("t", 20);
				w.ExitScope();
				WriteFloatKey(w, 30, 3.f);
			});

			WriteTrack(w, "Float", "Float", "Light.SpecularIntensity", [](qn::DocumentWriter &w) {
				WriteFloatKey(w, 0, 4.f);
				w.EnterScope("Kf"); // a "v" without "x": the list ends
				w.WriteInt("t", 5);
				w.EnterScope("v");
				// The "v" scope can be entered and is not empty, so what fails here is reading the
				// value, not finding its scope.
				w.WriteString("y", "nothing");
				w.ExitScope();
				w.ExitScope();
				WriteFloatKey(w, 6, 5.f);
			});

			WriteTrack(w, "Vector3", "Vector3", "Transform.Scale", [](qn::DocumentWriter &w) {
				w.EnterScope("Kf"); // a Vector3 without "z": the list ends before any key
				w.WriteInt("t", 0);
				w.EnterScope("v");
				w.WriteFloat("x", 1.f);
				w.WriteFloat("y", 1.f);
				w.ExitScope();
				w.ExitScope();
			});

			WriteTrack(w, "Float", "Float", "Camera.ZNear", [](qn::DocumentWriter &w) {
				WriteFloatKey(w, 7, 6.f);
			});
		});
	}, "broken_keys");
	const auto anims = ReadAnims(*reader);
	ASSERT_EQ(anims.size(), 2u);
	ASSERT_EQ(anims[0].tracks.size(), 4u);
	// The 99 is missing because its key has no time, and the 3 because the key before it ended the
	// list.
	EXPECT_EQ(FloatValues(anims[0], 0), (std::vector<float>{1.f, 2.f}));
	// The 5 was written after the broken key and is lost with the rest of the list.
	EXPECT_EQ(FloatValues(anims[0], 1), (std::vector<float>{4.f}));
	// A track whose first key is broken is still kept, with its target and no keys, so the tracks
	// after it keep their positions.
	EXPECT_EQ(anims[0].tracks[2]->GetKeyCount(), 0);
	EXPECT_EQ(anims[0].tracks[2]->target, "Transform.Scale");
	// This track follows three broken ones; its 6 shows that each of them left the reader at the
	// right place.
	EXPECT_EQ(FloatValues(anims[0], 3), (std::vector<float>{6.f}));
	EXPECT_EQ(anims[1].target, "second");
	EXPECT_EQ(FloatValues(anims[1], 0), (std::vector<float>{5.f}));
}

TEST_P(AnimDocument, AnimWithoutTracksScopeReadsEmpty) {
	auto reader = read([](qn::DocumentWriter &w) {
		w.EnterScope("Animation");
		w.WriteString("Target", "lonely");
		w.ExitScope();
	});
	ASSERT_TRUE(reader->EnterScope("Animation"));
	qn::Anim anim;
	// A missing "Tracks" scope is not an error: the read returns true and leaves the list empty.
	EXPECT_TRUE(qn::DeserializeAnim(*reader, anim));
	EXPECT_EQ(anim.target, "lonely");
	EXPECT_TRUE(anim.tracks.empty());
	EXPECT_EQ(reader->GetScopeName(), "Animation");
}

TEST_P(AnimDocument, AnimsRoundTrip) {
	qn::Anim anim;
	anim.target = "mover";
	auto floats = std::make_shared<qn::AnimTrackFloat>();
	floats->target = "Light.DiffuseIntensity";
	// All the times are whole milliseconds, so truncation loses nothing, and the values are exact
	// in binary, so the comparisons below can be exact. The negative time checks that the sign is
	// kept.
	floats->InsertKey(-250 * kMs, -1.5f);
	floats->InsertKey(0, 0.25f);
	floats->InsertKey(1234 * kMs, 3.75f);
	auto vectors = std::make_shared<qn::AnimTrackVector3>();
	vectors->target = "Transform.Position";
	vectors->InsertKey(0, Vector3(1.f, -2.f, 3.5f));
	vectors->InsertKey(500 * kMs, Vector3(0.f, 0.f, 0.f));
	auto rotations = std::make_shared<qn::AnimTrackQuaternionToVector>();
	rotations->target = "Transform.Rotation";
	rotations->InsertKey(0, Quaternion(0.f, 0.f, 0.f, 1.f));
	// Four components of 0.5 make a quaternion of length 1, as 4 * 0.25 = 1.
	rotations->InsertKey(100 * kMs, Quaternion(0.5f, 0.5f, 0.5f, 0.5f));
	// A track without keys must be written too, or its target would be lost.
	auto keyless = std::make_shared<qn::AnimTrackFloat>();
	keyless->target = "Camera.ZoomFactor";
	anim.tracks = {floats, vectors, rotations, keyless};

	auto writer = qn_test::make_writer(format());
	ASSERT_TRUE(qn::SerializeAnim(*writer, anim));
	// The time of 1500 ms lies half a length past the end of the range.
	LeaveSeed("anim", qn_test::to_bytes(*writer), 1500 * kMs, 0, 1000 * kMs);
	// Here the range has no length and the time lies before it, which gives a negative offset to a
	// span of zero.
	LeaveSeed("anim_zero_range", qn_test::to_bytes(*writer), -200 * kMs, 300 * kMs, 300 * kMs);
	auto reader = qn_test::reopen(format(), *writer);
	ASSERT_TRUE(reader);
	ASSERT_TRUE(reader->EnterScope("Animation"));
	qn::Anim back;
	ASSERT_TRUE(qn::DeserializeAnim(*reader, back));
	EXPECT_EQ(back.target, "mover");
	ASSERT_EQ(back.tracks.size(), 4u);

	// The casts check that each track comes back as its own class and in the order it was written.
	const auto *f = dynamic_cast<const qn::AnimTrackFloat *>(back.tracks[0].get());
	ASSERT_TRUE(f);
	EXPECT_EQ(f->target, floats->target);
	ASSERT_EQ(f->keys.size(), floats->keys.size());
	for (size_t i = 0; i < f->keys.size(); ++i) {
		EXPECT_EQ(f->keys[i].t, floats->keys[i].t);
		EXPECT_EQ(f->keys[i].v, floats->keys[i].v);
	}
	const auto *v = dynamic_cast<const qn::AnimTrackVector3 *>(back.tracks[1].get());
	ASSERT_TRUE(v);
	EXPECT_EQ(v->target, vectors->target);
	ASSERT_EQ(v->keys.size(), 2u);
	EXPECT_EQ(v->keys[0].v, vectors->keys[0].v);
	EXPECT_EQ(v->keys[1].v, vectors->keys[1].v);
	EXPECT_EQ(v->keys[1].t, 500 * kMs);
	const auto *q = dynamic_cast<const qn::AnimTrackQuaternionToVector *>(back.tracks[2].get());
	ASSERT_TRUE(q);
	// The keys come back as quaternions, the storage type, although the output type in the header
	// is Vector3.
	ASSERT_EQ(q->keys.size(), 2u);
	EXPECT_EQ(q->keys[0].v, rotations->keys[0].v);
	EXPECT_EQ(q->keys[1].v, rotations->keys[1].v);
	EXPECT_EQ(back.tracks[3]->target, "Camera.ZoomFactor");
	EXPECT_EQ(back.tracks[3]->GetKeyCount(), 0);
}

// A track class of none of the supported kinds: its write fails and stops the anim's.
class OddTrack : public qn::AnimTrack {
public:
	// Int with Int is also one of the pairs that the reader refuses.
	qn::Type *GetStorageType() const override { return qn::g_type_registry->GetType("Int"); }
	qn::Type *GetOutputType() const override { return qn::g_type_registry->GetType("Int"); }
	int64_t GetDuration() const override { return 0; }
	int GetKeyCount() const override { return 0; }
	bool GetTimeRange(int64_t &, int64_t &) const override { return false; }
	bool Evaluate(int64_t, void *) const override { return false; }
};

TEST_P(AnimDocument, UnsupportedTrackFailsTheWrite) {
	qn::Anim anim;
	// The odd track comes first and a good one follows, so a write that went on and reported only
	// its last track would wrongly return true.
	anim.tracks = {std::make_shared<OddTrack>(), std::make_shared<qn::AnimTrackFloat>()};
	auto writer = qn_test::make_writer(format());
	EXPECT_FALSE(qn::SerializeAnim(*writer, anim));
	// Every scope the failed write opened is closed again.
	EXPECT_FALSE(writer->ExitScope());
}

// The suite runs over the same table that LeaveSeed searches for its form byte.
INSTANTIATE_TEST_SUITE_P(Forms, AnimDocument, ::testing::ValuesIn(qn_test::kDocumentForms),
	[](const auto &info) { return std::string(info.param.name); });

} // namespace
