/*
 * Converts one animation take between memory and its document scope, leaving each anim's content
 * to the anim serializer. Reading and writing share the same scope and value names, so a name
 * changed on one side must change on the other. Times pass through one pair of converters both
 * ways.
 */
#include "scene/documents/scene_takes.h"

#include "reflection/document.h"
#include "scene/animation/anim.h"
#include "scene/animation/anim_serialization.h"
#include "scene/animation/anim_take.h"

#include <string>

namespace qn {

namespace {

constexpr int64_t kNanosecondsPerMillisecond = 1000000;

} // namespace

int32_t TakeTimeToDocument(int64_t nanoseconds) {
	// The part below a millisecond is lost: 1,999,999 ns is written as 1 and reads back as
	// 1,000,000.
	return static_cast<int32_t>(nanoseconds / kNanosecondsPerMillisecond);
}

// The product needs 64 bits: 3000 ms is already 3,000,000,000 ns, beyond int32_t.
int64_t TakeTimeFromDocument(int32_t milliseconds) { return int64_t(milliseconds) * kNanosecondsPerMillisecond; }

std::shared_ptr<AnimTake> ReadTake(DocumentReader &reader) {
	auto take = std::make_shared<AnimTake>();
	int32_t start = 0, end = 0;
	reader.ReadString("Name", take->name);
	reader.ReadInt("Start", start);
	reader.ReadInt("End", end);
	take->start = TakeTimeFromDocument(start);
	take->end = TakeTimeFromDocument(end);
	if (!reader.EnterScope("Animations"))
		return take;
	// Every scope entered is left again, whatever the anim reader met, so that reading goes on
	// from the "Take" scope.
	const bool read = ForEachChildScope(reader, [&](const std::string &name) {
		if (name != "Animation")
			return true;
		auto anim = std::make_shared<Anim>();
		if (!DeserializeAnim(reader, *anim))
			return false;
		take->anims.push_back(std::move(anim));
		return true;
	});
	reader.ExitScope();
	return read ? take : nullptr;
}

bool WriteTake(DocumentWriter &writer, const AnimTake &take) {
	DocumentScopeGuard scope(writer, "Take");
	if (!scope.entered)
		return false;
	writer.WriteString("Name", take.name);
	writer.WriteInt("Start", TakeTimeToDocument(take.start));
	writer.WriteInt("End", TakeTimeToDocument(take.end));
	// Declared after `scope`, so it is destroyed first and "Animations" is left before "Take", on
	// early returns too.
	DocumentScopeGuard anims(writer, "Animations");
	if (!anims.entered)
		return false;
	for (const auto &anim : take.anims)
		if (anim && !SerializeAnim(writer, *anim))
			return false;
	return true;
}

} // namespace qn
