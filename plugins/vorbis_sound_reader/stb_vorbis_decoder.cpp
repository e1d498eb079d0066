// The decoder behind the codec: stb_vorbis, as CMakeLists.txt prepares it in the build folder,
// under the codec's own function names.

#include "stb_vorbis_names.h"
#include "stb_vorbis_fixed.h"
