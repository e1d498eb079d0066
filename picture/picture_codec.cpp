#include "picture/picture_codec.h"

namespace qn {

PictureCodecList *g_picture_codecs = nullptr;

} // namespace qn
