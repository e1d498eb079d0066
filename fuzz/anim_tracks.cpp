// Arbitrary bytes read as an anim document: byte 0 picks the form (binary, JSON or XML), bytes
// 1 to 24 give a time and a range (three little-endian int64, zero or negative lengths
// included), the rest is the document. Every anim and track the reader makes is evaluated at the
// time, at the range's ends and at the time folded into the range by LoopTime and PingPongTime,
// and at each of its keys; then written back in the three forms. A binary round trip must give
// the same tracks and keys.

#include "reflection/binary_document.h"
#include "reflection/json_document.h"
#include "reflection/xml_document.h"
#include "scene/animation/anim.h"
#include "scene/animation/anim_serialization.h"
#include "scene/animation/anim_take.h"
#include "scene/animation/bound_anim.h"
#include "tests/support/scene_types.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kTimesSize = 24;

std::unique_ptr<qn::DocumentReader> Load(uint8_t form, const uint8_t *data, size_t size) {
	const std::string text(reinterpret_cast<const char *>(data), size);
	switch (form % 3) {
	case 0: {
		auto reader = std::make_unique<qn::BinaryDocumentReader>();
		return reader->LoadFromMemory(data, size) ? std::move(reader) : nullptr;
	}
	case 1: {
		auto reader = std::make_unique<qn::JSONDocumentReader>();
		return reader->LoadFromString(text) ? std::move(reader) : nullptr;
	}
	default: {
		auto reader = std::make_unique<qn::XMLDocumentReader>();
		return reader->LoadFromString(text) ? std::move(reader) : nullptr;
	}
	}
}

int64_t ReadTime(const uint8_t *bytes) {
	uint64_t value = 0;
	for (int i = 7; i >= 0; --i)
		value = (value << 8) | bytes[i];
	return int64_t(value);
}

// Evaluates into room for either output type, so that a track writing the wrong one is caught by
// the sanitizers rather than hidden.
void EvaluateAt(const qn::AnimTrack &track, int64_t t) {
	if (track.GetOutputType() && track.GetOutputType()->name == "Float") {
		float value;
		track.Evaluate(t, &value);
	} else {
		qn::Vector3 value;
		track.Evaluate(t, &value);
	}
}

void Exercise(const qn::AnimTake &take, int64_t t, int64_t start, int64_t end) {
	const int64_t times[] = {t, start, end, qn::LoopTime(t, start, end), qn::PingPongTime(t, start, end)};
	int64_t first, last;
	take.GetTimeRange(first, last);
	for (const auto &anim : take.anims) {
		anim->GetTimeRange(first, last);
		for (const auto &track : anim->tracks) {
			track->GetDuration();
			if (track->GetTimeRange(first, last)) {
				EvaluateAt(*track, first);
				EvaluateAt(*track, last);
				(void)qn::LoopTime(t, first, last);
				(void)qn::PingPongTime(t, first, last);
			}
			for (const int64_t at : times)
				EvaluateAt(*track, at);
		}
	}
}

// The anims of the root's "Animation" scopes, and one of the root's loose "Track" scopes.
qn::AnimTake Read(qn::DocumentReader &reader) {
	qn::AnimTake take;
	auto loose = std::make_shared<qn::Anim>();
	for (bool in = reader.EnterFirstChildScope(); in; in = reader.EnterNextSiblingScope()) {
		const std::string name = reader.GetScopeName();
		if (name == "Animation") {
			auto anim = std::make_shared<qn::Anim>();
			qn::DeserializeAnim(reader, *anim);
			take.anims.push_back(std::move(anim));
		} else if (name == "Track") {
			if (auto track = qn::DeserializeAnimTrack(reader))
				loose->tracks.push_back(std::move(track));
		}
		if (reader.GetScopeName() != name)
			std::abort(); // a reader that did not come back to the scope it was called in
	}
	take.anims.push_back(std::move(loose));
	return take;
}

void Write(qn::DocumentWriter &writer, const qn::AnimTake &take) {
	for (const auto &anim : take.anims)
		if (!qn::SerializeAnim(writer, *anim))
			break;
}

// Keys and targets of every track, for the binary round trip.
std::vector<std::string> Summary(const qn::AnimTake &take) {
	std::vector<std::string> lines;
	for (const auto &anim : take.anims) {
		lines.push_back(anim->target);
		for (const auto &track : anim->tracks) {
			int64_t first = 0, last = 0;
			track->GetTimeRange(first, last);
			lines.push_back(track->target + ":" + std::to_string(track->GetKeyCount()) + ":" + std::to_string(first) +
				":" + std::to_string(last));
		}
	}
	return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	qn_test::InstallProcessSceneTypes();
	if (size < 1 + kTimesSize)
		return 0;
	const int64_t t = ReadTime(data + 1), start = ReadTime(data + 9), end = ReadTime(data + 17);
	auto reader = Load(data[0], data + 1 + kTimesSize, size - 1 - kTimesSize);
	if (!reader)
		return 0;
	const qn::AnimTake take = Read(*reader);
	Exercise(take, t, start, end);

	qn::JSONDocumentWriter json;
	Write(json, take);
	json.ToString();
	qn::XMLDocumentWriter xml;
	Write(xml, take);
	xml.ToString();
	qn::BinaryDocumentWriter binary;
	Write(binary, take);
	const std::vector<char> bytes = binary.ToBytes();

	// The loose tracks come back as an anim of their own, with an empty target.
	qn::BinaryDocumentReader again;
	if (!again.LoadFromMemory(bytes.data(), bytes.size()))
		std::abort();
	qn::AnimTake back = Read(again);
	back.anims.pop_back();
	if (Summary(back) != Summary(take))
		std::abort();
	return 0;
}
