#pragma once

#include <cstdint>
#include <memory>

namespace qn {

struct AnimTake;
class DocumentReader;
class DocumentWriter;

// A take's start and end are nanoseconds in memory and whole milliseconds in documents, as
// 32-bit signed integers: written truncated toward zero and cut to 32 bits, read widened.
int32_t TakeTimeToDocument(int64_t nanoseconds);
int64_t TakeTimeFromDocument(int32_t milliseconds);

// Reads the "Take" scope the reader is in: "Name", "Start", "End" (a missing value reads as 0)
// and the anims of its "Animations". Null when one of its anims does not read. The reader ends in
// the "Take" scope whatever happens.
std::shared_ptr<AnimTake> ReadTake(DocumentReader &reader);
// Writes one "Take" scope; false when one of its anims does not write. Every scope entered is
// left.
bool WriteTake(DocumentWriter &writer, const AnimTake &take);

} // namespace qn
