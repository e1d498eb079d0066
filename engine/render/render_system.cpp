#include "engine/render/render_system.h"

#include "engine/render/raster_font.h"
#include "engine/renderer/renderer.h"

namespace qn {

RenderSystem *g_render_system = nullptr;

RenderSystem::RenderSystem() : default_font(std::make_shared<RasterFont>(DefaultFontPath, 12.f, 512, 2, false)) {}

RenderSystem::~RenderSystem() = default;

void declare_render_system_types(TypeRegistry *) {}

void declare_render_data_serializers(TypeRegistry *) {}

} // namespace qn
