/*
 * Announces a renderer's construction and destruction if g_core_signals is set; the derived
 * back-end does not exist at either moment, so listeners cannot use FreeBuffer.
 */
#include "engine/renderer.h"

#include "foundation/core_signals.h"

namespace qn {

Renderer::Renderer() {
	if (CoreSignals *signals = g_core_signals)
		signals->renderer_created.Emit(*this);
}

Renderer::~Renderer() {
	if (CoreSignals *signals = g_core_signals)
		signals->renderer_destroyed.Emit(*this);
}

} // namespace qn
