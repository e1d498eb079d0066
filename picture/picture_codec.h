#pragma once

#include <vector>

namespace qn {

// A picture codec of the pictures subsystem. Its load and save operations arrive with that
// subsystem; the list below only carries codecs between plug-ins and the core.
class PictureCodec {
public:
	virtual ~PictureCodec() = default;
};

// The picture codec list: the codecs the pictures subsystem offers a file to. It does not own
// them: a plug-in that adds a codec keeps it.
using PictureCodecList = std::vector<PictureCodec *>;

// Created empty by start-up; shared with plug-ins.
extern PictureCodecList *g_picture_codecs;

} // namespace qn
