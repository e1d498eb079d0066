#pragma once

// The OpenGL entry points the back-end calls, loaded by name once per root context into a table
// of its own. Every call goes through the table, so a table pointed elsewhere (counting or empty
// functions) sees exactly what the back-end sends to GL.

#include <GL/glcorearb.h>

#include <cstdint>

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif
#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif
#ifndef GL_TEXTURE_EXTERNAL_OES
#define GL_TEXTURE_EXTERNAL_OES 0x8D65
#endif

namespace qn {

// X(type of the entry point, name without the "gl" prefix)
#define QN_GL_FUNCTIONS(X) \
	X(PFNGLACTIVETEXTUREPROC, ActiveTexture) \
	X(PFNGLATTACHSHADERPROC, AttachShader) \
	X(PFNGLBINDBUFFERPROC, BindBuffer) \
	X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer) \
	X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer) \
	X(PFNGLBINDTEXTUREPROC, BindTexture) \
	X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray) \
	X(PFNGLBLENDFUNCPROC, BlendFunc) \
	X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer) \
	X(PFNGLBUFFERDATAPROC, BufferData) \
	X(PFNGLBUFFERSUBDATAPROC, BufferSubData) \
	X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus) \
	X(PFNGLCLEARPROC, Clear) \
	X(PFNGLCLEARCOLORPROC, ClearColor) \
	X(PFNGLCOLORMASKPROC, ColorMask) \
	X(PFNGLCOMPILESHADERPROC, CompileShader) \
	X(PFNGLCOMPRESSEDTEXIMAGE3DPROC, CompressedTexImage3D) \
	X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D) \
	X(PFNGLCREATEPROGRAMPROC, CreateProgram) \
	X(PFNGLCREATESHADERPROC, CreateShader) \
	X(PFNGLCULLFACEPROC, CullFace) \
	X(PFNGLDEBUGMESSAGECALLBACKPROC, DebugMessageCallback) \
	X(PFNGLDELETEBUFFERSPROC, DeleteBuffers) \
	X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers) \
	X(PFNGLDELETEPROGRAMPROC, DeleteProgram) \
	X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers) \
	X(PFNGLDELETESHADERPROC, DeleteShader) \
	X(PFNGLDELETETEXTURESPROC, DeleteTextures) \
	X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays) \
	X(PFNGLDEPTHFUNCPROC, DepthFunc) \
	X(PFNGLDEPTHMASKPROC, DepthMask) \
	X(PFNGLDETACHSHADERPROC, DetachShader) \
	X(PFNGLDISABLEPROC, Disable) \
	X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray) \
	X(PFNGLDRAWBUFFERPROC, DrawBuffer) \
	X(PFNGLDRAWBUFFERSPROC, DrawBuffers) \
	X(PFNGLDRAWELEMENTSPROC, DrawElements) \
	X(PFNGLDRAWELEMENTSINSTANCEDPROC, DrawElementsInstanced) \
	X(PFNGLENABLEPROC, Enable) \
	X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray) \
	X(PFNGLFINISHPROC, Finish) \
	X(PFNGLFLUSHPROC, Flush) \
	X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer) \
	X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D) \
	X(PFNGLFRONTFACEPROC, FrontFace) \
	X(PFNGLGENBUFFERSPROC, GenBuffers) \
	X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers) \
	X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers) \
	X(PFNGLGENTEXTURESPROC, GenTextures) \
	X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays) \
	X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap) \
	X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation) \
	X(PFNGLGETBUFFERSUBDATAPROC, GetBufferSubData) \
	X(PFNGLGETERRORPROC, GetError) \
	X(PFNGLGETINTEGERVPROC, GetIntegerv) \
	X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog) \
	X(PFNGLGETPROGRAMIVPROC, GetProgramiv) \
	X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog) \
	X(PFNGLGETSHADERIVPROC, GetShaderiv) \
	X(PFNGLGETSTRINGPROC, GetString) \
	X(PFNGLGETTEXIMAGEPROC, GetTexImage) \
	X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation) \
	X(PFNGLLINKPROGRAMPROC, LinkProgram) \
	X(PFNGLPIXELSTOREIPROC, PixelStorei) \
	X(PFNGLPOLYGONMODEPROC, PolygonMode) \
	X(PFNGLPOLYGONOFFSETPROC, PolygonOffset) \
	X(PFNGLPOPDEBUGGROUPPROC, PopDebugGroup) \
	X(PFNGLPUSHDEBUGGROUPPROC, PushDebugGroup) \
	X(PFNGLREADBUFFERPROC, ReadBuffer) \
	X(PFNGLREADPIXELSPROC, ReadPixels) \
	X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample) \
	X(PFNGLSCISSORPROC, Scissor) \
	X(PFNGLSHADERSOURCEPROC, ShaderSource) \
	X(PFNGLTEXIMAGE2DPROC, TexImage2D) \
	X(PFNGLTEXIMAGE3DPROC, TexImage3D) \
	X(PFNGLTEXPARAMETERFPROC, TexParameterf) \
	X(PFNGLTEXPARAMETERIPROC, TexParameteri) \
	X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D) \
	X(PFNGLUNIFORM1FPROC, Uniform1f) \
	X(PFNGLUNIFORM1FVPROC, Uniform1fv) \
	X(PFNGLUNIFORM1IPROC, Uniform1i) \
	X(PFNGLUNIFORM1IVPROC, Uniform1iv) \
	X(PFNGLUNIFORM1UIVPROC, Uniform1uiv) \
	X(PFNGLUNIFORM2FVPROC, Uniform2fv) \
	X(PFNGLUNIFORM2IVPROC, Uniform2iv) \
	X(PFNGLUNIFORM2UIVPROC, Uniform2uiv) \
	X(PFNGLUNIFORM3FPROC, Uniform3f) \
	X(PFNGLUNIFORM3FVPROC, Uniform3fv) \
	X(PFNGLUNIFORM3IVPROC, Uniform3iv) \
	X(PFNGLUNIFORM3UIVPROC, Uniform3uiv) \
	X(PFNGLUNIFORM4FPROC, Uniform4f) \
	X(PFNGLUNIFORM4FVPROC, Uniform4fv) \
	X(PFNGLUNIFORM4IVPROC, Uniform4iv) \
	X(PFNGLUNIFORM4UIVPROC, Uniform4uiv) \
	X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv) \
	X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv) \
	X(PFNGLUSEPROGRAMPROC, UseProgram) \
	X(PFNGLVERTEXATTRIBDIVISORPROC, VertexAttribDivisor) \
	X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer) \
	X(PFNGLVIEWPORTPROC, Viewport)

struct GlFunctions {
#define QN_GL_MEMBER(type, name) type name = nullptr;
	QN_GL_FUNCTIONS(QN_GL_MEMBER)
#undef QN_GL_MEMBER

	// The context's version, read from GL_VERSION by Load.
	int32_t major_version = 0;
	int32_t minor_version = 0;
};

// Resolves an entry point by its full name ("glGenTextures"); null when it is missing.
using GlProcResolver = void *(*)(const char *name);

// Fills the table through `resolve` with the context current. Missing entry points stay null.
// False when glGetString is missing or GL_VERSION gives no version.
bool LoadGlFunctions(GlFunctions &gl, GlProcResolver resolve);

// Reads "major.minor" from a GL_VERSION text, after an optional "OpenGL ES-CM ", "OpenGL ES-CL "
// or "OpenGL ES " prefix. False when the text holds no version.
bool ParseGlVersion(const char *text, int32_t &major, int32_t &minor);

} // namespace qn
