/*
 * Gives a component registry one factory per post-process effect, so that an effect can be created
 * from its name. One template supplies the arguments that all effects share, which leaves only the
 * class and its name to differ between the calls.
 */
#include "scene/components/post_process_components.h"

#include "scene/components/bloom_post_process.h"
#include "scene/components/chromatic_dispersion_post_process.h"
#include "scene/components/hsl_post_process.h"
#include "scene/components/motion_blur_post_process.h"
#include "scene/components/radial_blur_post_process.h"
#include "scene/components/sao_post_process.h"
#include "scene/components/sharpen_post_process.h"

namespace qn {

namespace {

template <typename C> void register_effect(ComponentRegistry *registry, const char *name) {
	// make_shared on the concrete class sets up its enable_shared_from_this; the pointer is then
	// widened to Component, the one return type all factories share.
	registry->Register(name, "PostProcess", [] { return std::shared_ptr<Component>(std::make_shared<C>()); }, 2,
		true, {});
}

} // namespace

void RegisterPostProcessComponentFactories(ComponentRegistry *registry) {
	register_effect<SharpenPostProcess>(registry, "SharpenPostProcess");
	register_effect<RadialBlurPostProcess>(registry, "RadialBlurPostProcess");
	register_effect<ChromaticDispersionPostProcess>(registry, "ChromaticDispersionPostProcess");
	register_effect<HSLPostProcess>(registry, "HSLPostProcess");
	register_effect<MotionBlurPostProcess>(registry, "MotionBlurPostProcess");
	register_effect<SAOPostProcess>(registry, "SAOPostProcess");
	register_effect<BloomPostProcess>(registry, "BloomPostProcess");
}

} // namespace qn
