#include "scene/documents/scene_takes.h"

#include "reflection/document.h"
#include "scene/animation/anim_take.h"

namespace qn {

namespace {

constexpr int64_t kNanosecondsPerMillisecond = 1000000;

} // namespace

int32_t TakeTimeToDocument(int64_t nanoseconds) {
	return static_cast<int32_t>(nanoseconds / kNanosecondsPerMillisecond);
}

int64_t TakeTimeFromDocument(int32_t milliseconds) { return int64_t(milliseconds) * kNanosecondsPerMillisecond; }

std::shared_ptr<AnimTake> ReadTake(DocumentReader &reader) {
	auto take = std::make_shared<AnimTake>();
	int32_t start = 0, end = 0;
	reader.ReadString("Name", take->name);
	reader.ReadInt("Start", start);
	reader.ReadInt("End", end);
	take->start = TakeTimeFromDocument(start);
	take->end = TakeTimeFromDocument(end);
	return take;
}

bool WriteTake(DocumentWriter &writer, const AnimTake &take) {
	DocumentScopeGuard scope(writer, "Take");
	if (!scope.entered)
		return false;
	writer.WriteString("Name", take.name);
	writer.WriteInt("Start", TakeTimeToDocument(take.start));
	writer.WriteInt("End", TakeTimeToDocument(take.end));
	DocumentScopeGuard anims(writer, "Animations");
	return anims.entered;
}

} // namespace qn
