/*
 * Fills the table of GL entry points by name through a resolver, then calls the glGetString it has
 * just loaded and parses that version text into the same table. The context must already be
 * current, because that call depends on it.
 */
#include "plugins/gles_backend/gl_functions.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

namespace qn {

bool ParseGlVersion(const char *text, int32_t &major, int32_t &minor) {
	if (!text)
		return false;
	for (const char *prefix : {"OpenGL ES-CM ", "OpenGL ES-CL ", "OpenGL ES "}) {
		const size_t length = std::strlen(prefix);
		if (std::strncmp(text, prefix, length) == 0) {
			text += length;
			break;
		}
	}
	// strtol stops at the first character that is not a digit, so "OpenGL ES 3.2 text" gives 3 up
	// to the dot, then 2, and the rest is ignored.
	char *end = nullptr;
	const long parsed_major = std::strtol(text, &end, 10);
	if (end == text || *end != '.')
		return false;
	const char *minor_text = end + 1;
	const long parsed_minor = std::strtol(minor_text, &end, 10);
	if (end == minor_text)
		return false;
	major = int32_t(parsed_major);
	minor = int32_t(parsed_minor);
	return true;
}

bool LoadGlFunctions(GlFunctions &gl, GlProcResolver resolve) {
	gl = GlFunctions();
#define QN_GL_LOAD(type, name) gl.name = reinterpret_cast<type>(resolve("gl" #name));
	QN_GL_FUNCTIONS(QN_GL_LOAD)
#undef QN_GL_LOAD
	// The debug output entry point also goes by its extension name on older drivers.
	if (!gl.DebugMessageCallback)
		gl.DebugMessageCallback = reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKPROC>(resolve("glDebugMessageCallbackARB"));
	if (!gl.GetString)
		return false;
	return ParseGlVersion(reinterpret_cast<const char *>(gl.GetString(GL_VERSION)), gl.major_version,
		gl.minor_version);
}

} // namespace qn
