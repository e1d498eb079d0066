// Buffers, render targets, GL errors and capabilities.

#include "plugins/gles_backend/gles_backend.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "reflection/type_value.h"

#include <cstring>

namespace qn {

namespace {

// The static_cast checks nothing at run time: the object must have been made by this back-end's
// own New functions.
EglBuffer &Egl(GpuBuffer &buffer) { return static_cast<EglBuffer &>(buffer); }
EglRenderTarget &Egl(RenderTarget &target) { return static_cast<EglRenderTarget &>(target); }
const EglTexture &Egl(const Texture &texture) { return static_cast<const EglTexture &>(texture); }

// A null target stands for the window's framebuffer, which GL names 0.
uint32_t FramebufferOf(const std::shared_ptr<RenderTarget> &target) {
	return target ? static_cast<const EglRenderTarget &>(*target).framebuffer : 0;
}

// Pixel rectangles reach the back-end as floats; GL takes integers.
struct IntRect {
	GLint x0, y0, x1, y1;
};
// The casts drop the fraction towards zero: an edge at 10.9 becomes 10 and one at -0.5 becomes 0.
IntRect ToIntRect(const Rect &rect) { return IntRect{GLint(rect.sx), GLint(rect.sy), GLint(rect.ex), GLint(rect.ey)}; }

} // namespace

// --- buffers ---

std::shared_ptr<GpuBuffer> GlesBackend::NewBuffer() {
	return std::shared_ptr<GpuBuffer>(new EglBuffer,
		RenderThreadDeleter<GpuBuffer>(&DeleteBufferOnRenderThread, weak_from_this(), 0));
}

// An existing GL buffer is deleted first, so calling this again on the same object replaces its
// contents, size, target and usage. On false the object is left with name 0 and size 0. With null
// data, GL reserves the storage and leaves its contents undefined.
bool GlesBackend::CreateBuffer(GpuBuffer &buffer, const void *data, uint32_t size, BufferType type, BufferUsage usage) {
	EglBuffer &b = Egl(buffer);
	FreeBuffer(buffer);
	gl.GenBuffers(1, &b.gl_name);
	if (b.gl_name == 0)
		return false;
	if (type == IndexBuffer)
		b.target = GL_ELEMENT_ARRAY_BUFFER;
	else if (type == VertexBuffer)
		b.target = GL_ARRAY_BUFFER;
	if (usage == BufferStatic)
		b.usage = GL_STATIC_DRAW;
	else if (usage == BufferDynamic)
		b.usage = GL_STREAM_DRAW;
	b.size = size;
	gl.BindBuffer(b.target, b.gl_name);
	gl.BufferData(b.target, GLsizeiptr(size), data, b.usage);
	return true;
}

// Does nothing on a buffer without a GL name, so freeing twice is harmless and CreateBuffer can
// call it on a new object.
void GlesBackend::FreeBuffer(GpuBuffer &buffer) {
	EglBuffer &b = Egl(buffer);
	if (b.gl_name == 0)
		return;
	gl.DeleteBuffers(1, &b.gl_name);
	b.gl_name = 0;
	b.size = 0;
}

uint32_t GlesBackend::GetBufferSize(GpuBuffer &buffer) { return Egl(buffer).size; }

void *GlesBackend::MapBuffer(GpuBuffer &buffer) {
	EglBuffer &b = Egl(buffer);
	// Sized from the recorded size and filled with zeros. With size 0 the vector is empty and the
	// returned pointer may be null.
	b.shadow.assign(b.size, 0);
	// The copy starts as the buffer's current contents: UnmapBuffer sends all of it back, so a
	// caller that writes part of it must not wipe the rest.
	if (b.gl_name != 0 && b.size != 0) {
		gl.BindBuffer(b.target, b.gl_name);
		gl.GetBufferSubData(b.target, 0, GLsizeiptr(b.size), b.shadow.data());
	}
	return b.shadow.data();
}

// Ends the use of the pointer from MapBuffer: the whole copy goes back at offset 0, then the
// vector is emptied. clear() keeps its memory, so mapping the buffer again at the same size needs
// no new allocation.
void GlesBackend::UnmapBuffer(GpuBuffer &buffer) {
	EglBuffer &b = Egl(buffer);
	UpdateBuffer(buffer, b.shadow.data(), 0, uint32_t(b.shadow.size()));
	b.shadow.clear();
}

bool GlesBackend::UpdateBuffer(GpuBuffer &buffer, const void *data, uint32_t offset, uint32_t size) {
	EglBuffer &b = Egl(buffer);
	if (size > b.size) {
		debug(qn::format("UpdateBuffer() cannot copy %1 bytes to a buffer of %2 byte(s)").arg(size).arg(b.size).str());
		return false;
	}
	// The sum is made in 64 bits because it could wrap in 32: offset 4294967288 with size 16 would
	// give 8 and pass for a 16-byte buffer.
	if (uint64_t(offset) + size > b.size) {
		debug(qn::format("UpdateBuffer() cannot copy %1 bytes at offset %2 to a buffer of %3 byte(s)")
				  .arg(size)
				  .arg(offset)
				  .arg(b.size)
				  .str());
		return false;
	}
	// Takes an error left by an earlier call, which the check after the upload would otherwise
	// report as this one's.
	gl.GetError();
	gl.BindBuffer(b.target, b.gl_name);
	gl.BufferSubData(b.target, GLintptr(offset), GLsizeiptr(size), data);
	return gl.GetError() == GL_NO_ERROR;
}

// --- render targets ---

std::shared_ptr<RenderTarget> GlesBackend::NewRenderTarget() {
	return std::shared_ptr<RenderTarget>(new EglRenderTarget,
		RenderThreadDeleter<RenderTarget>(&DeleteRenderTargetOnRenderThread, weak_from_this(), 0));
}

bool GlesBackend::CreateRenderTarget(RenderTarget &target) {
	EglRenderTarget &t = Egl(target);
	// A target that already has a framebuffer keeps it. A new one gets epoch 0, which differs from
	// the back-end's starting value of 1, so the next SetRenderTarget sends its full state.
	if (t.framebuffer == 0) {
		gl.GenFramebuffers(1, &t.framebuffer);
		t.known_epoch = 0;
	}
	return true;
}

void GlesBackend::FreeRenderTarget(RenderTarget &target) {
	EglRenderTarget &t = Egl(target);
	if (!is_open || t.framebuffer == 0)
		return;
	// GL may hand out a deleted name again. If it stayed recorded here, SetRenderTarget would take
	// a new framebuffer of that name for the bound one and skip the bind.
	if (bound_framebuffer == t.framebuffer)
		bound_framebuffer = 0; // GL falls back to the window's framebuffer
	gl.DeleteFramebuffers(1, &t.framebuffer);
	t.framebuffer = 0;
	t.known_epoch = 0;
}

// Acts on whatever is bound to GL_FRAMEBUFFER, so the target must be bound first. The texture must
// not be null; mip level 0 is attached.
void GlesBackend::AttachTexture(GLenum attachment, const std::shared_ptr<Texture> &texture) {
	const EglTexture &t = Egl(*texture);
	if (t.is_texture)
		gl.FramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, t.gl_name, 0);
	else
		gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, t.gl_name);
}

// A null target changes nothing; going back to the window takes UnsetRenderTarget. The bind comes
// first because every later GL call here changes the bound framebuffer.
void GlesBackend::SetRenderTarget(const std::shared_ptr<RenderTarget> &target) {
	if (!target)
		return;
	EglRenderTarget &t = Egl(*target);
	if (t.framebuffer != bound_framebuffer) {
		bound_framebuffer = t.framebuffer;
		gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
	}
	const uint32_t count = std::min(t.color_texture_count, RenderTarget::MaxColorTextures);
	// Draw and read buffers and the emptied depth attachment are the framebuffer's own state:
	// sent again only when they change or are no longer known.
	const bool known = t.known_epoch == framebuffer_epoch;
	// Attachments are sent on every call, since the target keeps no record of which GL names were
	// attached last.
	for (uint32_t i = 0; i < count; ++i)
		if (t.color_textures[i])
			AttachTexture(GL_COLOR_ATTACHMENT0 + i, t.color_textures[i]);
	// Going from two colour textures to one, for example, sends a list with attachment 0 alone.
	// Without colour textures, as in a depth-only pass, both buffers are set to none, because some
	// GL versions call a framebuffer incomplete when they name an empty attachment.
	if (!known || t.draw_buffer_count != count) {
		if (count > 0) {
			GLenum draw_buffers[RenderTarget::MaxColorTextures];
			for (uint32_t i = 0; i < count; ++i)
				draw_buffers[i] = GL_COLOR_ATTACHMENT0 + i;
			gl.DrawBuffers(GLsizei(count), draw_buffers);
			gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
		} else {
			gl.DrawBuffer(GL_NONE);
			gl.ReadBuffer(GL_NONE);
		}
		t.draw_buffer_count = count;
	}
	if (t.depth_texture) {
		AttachTexture(GL_DEPTH_ATTACHMENT, t.depth_texture);
		t.depth_detached = false;
	} else if (!known || !t.depth_detached) {
		// Attaching name 0 empties the slot, so a depth texture from an earlier pass is no longer
		// tested or written. The flag lets later passes without depth skip this call.
		gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
		t.depth_detached = true;
	}
	// Recorded last, once the state sent above matches what the target's fields say.
	t.known_epoch = framebuffer_epoch;
	// The comparison spares the reference counting when the same target is set again.
	if (bound_render_target != target)
		bound_render_target = target;
}

void GlesBackend::UnsetRenderTarget() {
	// The draw and read buffers belong to the framebuffer, so they are set after the window's is
	// bound.
	if (bound_framebuffer != 0) {
		bound_framebuffer = 0;
		gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
		gl.DrawBuffer(GL_BACK);
		gl.ReadBuffer(GL_BACK);
	}
	bound_render_target.reset();
}

// Tests the framebuffer bound now, so the target has to be set before the call. Any status but
// complete is logged and gives false.
bool GlesBackend::CheckRenderTarget() {
	const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
	switch (status) {
	case GL_FRAMEBUFFER_COMPLETE: return true;
	case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: error("RenderTarget: Incomplete attachment"); break;
	case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: error("RenderTarget: Missing attachment"); break;
	case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: error("RenderTarget: Incomplete draw buffer"); break;
	case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: error("RenderTarget: Incomplete read buffer"); break;
	case GL_FRAMEBUFFER_UNSUPPORTED: error("RenderTarget: Unsupported combination"); break;
	case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
		error("RenderTarget: Incomplete multisample (make sure that all attachments are using the same dimensions, "
			  "bit depth and AA mode)");
		break;
	default: error(qn::format("RenderTarget: OpenGL status %1").arg(uint32_t(status)).str()); break;
	}
	return false;
}

void GlesBackend::BlitRenderTarget(const std::shared_ptr<RenderTarget> &source,
	const std::shared_ptr<RenderTarget> &destination, const Rect &source_rect, const Rect &destination_rect,
	bool color, bool depth) {
	// SetRenderTarget overwrites bound_render_target, so this copy both remembers the target and
	// keeps it alive until the restore.
	const std::shared_ptr<RenderTarget> kept = bound_render_target;
	// Setting both targets in turn brings their attachments up to date before the blit. A null one
	// is skipped here and becomes framebuffer 0 in the binds below.
	SetRenderTarget(source);
	SetRenderTarget(destination);
	gl.BindFramebuffer(GL_READ_FRAMEBUFFER, FramebufferOf(source));
	gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, FramebufferOf(destination));
	const IntRect from = ToIntRect(source_rect);
	const IntRect to = ToIntRect(destination_rect);
	GLbitfield mask = 0;
	if (color)
		mask |= GL_COLOR_BUFFER_BIT;
	if (depth)
		mask |= GL_DEPTH_BUFFER_BIT;
	// GL accepts a depth blit only with nearest filtering, so colour copied in the same call is
	// not smoothed either.
	gl.BlitFramebuffer(from.x0, from.y0, from.x1, from.y1, to.x0, to.y0, to.x1, to.y1, mask,
		depth ? GL_NEAREST : GL_LINEAR);
	// The read binding still names the source: the restore below must bind in any case.
	bound_framebuffer = ~0u;
	if (kept)
		SetRenderTarget(kept);
	else
		UnsetRenderTarget();
}

void GlesBackend::ReadRenderTargetPixels(const std::shared_ptr<RenderTarget> &target, void *destination,
	const Rect &region) {
	const uint32_t remembered = bound_framebuffer;
	SetRenderTarget(target);
	gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
	// This must follow SetRenderTarget, which stamps the target with the current epoch. Raising it
	// afterwards makes that record stale, along with those of all other targets, and each sends
	// its state once more.
	++framebuffer_epoch; // the target's read buffer may no longer be what it recorded
	const IntRect area = ToIntRect(region);
	// Four bytes a pixel: a region from (8, 4) to (24, 12) is 16 x 8 pixels and fills 512 bytes of
	// the destination.
	gl.ReadPixels(area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0, GL_BGRA, GL_UNSIGNED_BYTE, destination);
	gl.BindFramebuffer(GL_FRAMEBUFFER, remembered);
	bound_framebuffer = remembered;
}

// --- capabilities and errors ---

TypeValue GlesBackend::GetCapability(Capability capability) {
	switch (capability) {
	case CapabilityFramebufferBlit: {
		// Tests whether both entry points were loaded; nothing is asked of the context.
		const bool value = gl.BlitFramebuffer && gl.RenderbufferStorageMultisample;
		return TypeValue("Bool", &value);
	}
	case CapabilityMaxAnisotropy: {
		// GL leaves the value alone when it rejects the query, so a context without anisotropic
		// filtering reports 1.
		GLint value = 1;
		if (gl.GetIntegerv)
			gl.GetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &value);
		const int32_t result = value;
		return TypeValue("Int", &result);
	}
	default: return TypeValue();
	}
}

// Static, so it looks for the live back-end whose root context is current and returns silently
// when there is none. GetError clears what it returns, so an error is logged once, at the first
// check after it.
void GlesBackend::CheckGLError(const char *file, uint32_t line) {
	GlesBackend *backend = nullptr;
	{
		const std::vector<GlesBackend *> live = GetLiveGlesBackends();
		for (GlesBackend *candidate : live)
			if (candidate->root_context.context && IsGLContextCurrent(candidate->root_context))
				backend = candidate;
	}
	if (!backend || !backend->gl.GetError)
		return;
	const GLenum code = backend->gl.GetError();
	const std::string where = file ? file : "";
	switch (code) {
	case GL_NO_ERROR: return;
	case GL_INVALID_ENUM: warn(qn::format("GL invalid enumeration (%1:%2)").arg(where).arg(line).str()); return;
	case GL_INVALID_VALUE: warn(qn::format("GL invalid value (%1:%2)").arg(where).arg(line).str()); return;
	case GL_INVALID_OPERATION: warn(qn::format("GL invalid operation (%1:%2)").arg(where).arg(line).str()); return;
	case GL_OUT_OF_MEMORY: warn(qn::format("GL out of memory (%1:%2)").arg(where).arg(line).str()); return;
	case GL_INVALID_FRAMEBUFFER_OPERATION:
		warn(qn::format("Invalid frame buffer operation (%1:%2)").arg(where).arg(line).str());
		return;
	default: warn(qn::format("GL error %1 (%2:%3)").arg(uint32_t(code)).arg(where).arg(line).str()); return;
	}
}

} // namespace qn
