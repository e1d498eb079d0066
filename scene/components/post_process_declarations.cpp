/*
 * Describes the post-process effects to the reflection registry: their base classes, their named
 * properties with defaults, and the shared-pointer types that hold them. DeclarePostProcessTypes
 * works in two stages, all classes first and all pointer types after. Four effects are described
 * here in full, through accessor structs that forward to getters and setters, while motion blur,
 * SAO and bloom have declaration functions of their own that are called in each stage.
 */
#include "reflection/declare.h"
#include "reflection/math_types.h"
#include "scene/components/chromatic_dispersion_post_process.h"
#include "scene/components/hsl_post_process.h"
#include "scene/components/radial_blur_post_process.h"
#include "scene/components/sharpen_post_process.h"
#include "scene/documents/scene_declarations.h"
#include "scene/documents/scene_type_names.h"

namespace qn {

// Documents reach the effects' values through their setters, so a value read into an effect
// that is already in a scene waits for the commit like any other change.
struct SharpenPostProcessStrengthAccessor {
	static float read(const SharpenPostProcess &o) { return o.GetStrength(); }
	static void write(SharpenPostProcess &o, const float &v) { o.SetStrength(v); }
};
struct RadialBlurPostProcessStrengthAccessor {
	static float read(const RadialBlurPostProcess &o) { return o.GetStrength(); }
	static void write(RadialBlurPostProcess &o, const float &v) { o.SetStrength(v); }
};
// The centre passes as one Vector2, so both coordinates change in a single write and cannot land
// in different commits.
struct RadialBlurPostProcessCenterAccessor {
	static Vector2 read(const RadialBlurPostProcess &o) { return o.GetCenter(); }
	static void write(RadialBlurPostProcess &o, const Vector2 &v) { o.SetCenter(v); }
};
struct ChromaticDispersionPostProcessWidthAccessor {
	static float read(const ChromaticDispersionPostProcess &o) { return o.GetWidth(); }
	static void write(ChromaticDispersionPostProcess &o, const float &v) { o.SetWidth(v); }
};
// This accessor and the next two are bound below to the properties Hue, Saturation and Luminance;
// those strings are the property names, so renaming a struct does not change them.
struct HSLPostProcessHAccessor {
	static float read(const HSLPostProcess &o) { return o.GetHue(); }
	static void write(HSLPostProcess &o, const float &v) { o.SetHue(v); }
};
struct HSLPostProcessSAccessor {
	static float read(const HSLPostProcess &o) { return o.GetSaturation(); }
	static void write(HSLPostProcess &o, const float &v) { o.SetSaturation(v); }
};
struct HSLPostProcessLAccessor {
	static float read(const HSLPostProcess &o) { return o.GetLuminance(); }
	static void write(HSLPostProcess &o, const float &v) { o.SetLuminance(v); }
};

namespace {

// The shared-pointer type of an effect: found by its registered name and by its qualified one.
template <typename C> void declare_effect_pointer(TypeRegistry &registry, const char *native) {
	// The `template` keyword is needed because the chained call depends on C; without it the
	// compiler would read the `<` after SetSharedPtrAccessor as a comparison.
	registry.DeclareType<std::shared_ptr<C>>()->SetNativeName(native)->template SetSharedPtrAccessor<C>();
}

void declare_own_effects(TypeRegistry &registry) {
	// The base gets its own link to Component first, since the effects declared after it name it
	// as their base.
	registry.GetType<PostProcessComponent>()->AddBase<PostProcessComponent, Component>();

	registry.GetType<SharpenPostProcess>()
		->AddBase<SharpenPostProcess, PostProcessComponent>()
		->AddFieldWithDefault("Strength",
			new ClassProperty<SharpenPostProcess, float, SharpenPostProcessStrengthAccessor>(), 0.5f);

	Type *radial = registry.GetType<RadialBlurPostProcess>()->AddBase<RadialBlurPostProcess, PostProcessComponent>();
	radial->AddFieldWithDefault("Strength",
		new ClassProperty<RadialBlurPostProcess, float, RadialBlurPostProcessStrengthAccessor>(), 0.5f);
	// The property is kept in a variable because its default is set on the property itself, in a
	// separate step after AddField.
	auto *center = new ClassProperty<RadialBlurPostProcess, Vector2, RadialBlurPostProcessCenterAccessor>();
	radial->AddField("Center", center);
	center->SetDefault(Vector2(0.5f, 0.5f));

	registry.GetType<ChromaticDispersionPostProcess>()
		->AddBase<ChromaticDispersionPostProcess, PostProcessComponent>()
		->AddFieldWithDefault("Width",
			new ClassProperty<ChromaticDispersionPostProcess, float, ChromaticDispersionPostProcessWidthAccessor>(),
			1.f);

	// A new effect halves the saturation; the declared default is still 1.0.
	registry.GetType<HSLPostProcess>()
		->AddBase<HSLPostProcess, PostProcessComponent>()
		->AddFieldWithDefault("Hue", new ClassProperty<HSLPostProcess, float, HSLPostProcessHAccessor>(), 1.f)
		->AddFieldWithDefault("Saturation", new ClassProperty<HSLPostProcess, float, HSLPostProcessSAccessor>(), 1.f)
		->AddFieldWithDefault("Luminance", new ClassProperty<HSLPostProcess, float, HSLPostProcessLAccessor>(), 1.f);
}

// Covers the base and the four effects described above. The native name is written by hand and
// nothing at compile time compares it with the template argument, so the two must be kept in step.
void declare_own_effect_pointers(TypeRegistry &registry) {
	declare_effect_pointer<PostProcessComponent>(registry, "std::shared_ptr<qn::PostProcessComponent>");
	declare_effect_pointer<SharpenPostProcess>(registry, "std::shared_ptr<qn::SharpenPostProcess>");
	declare_effect_pointer<RadialBlurPostProcess>(registry, "std::shared_ptr<qn::RadialBlurPostProcess>");
	declare_effect_pointer<ChromaticDispersionPostProcess>(registry,
		"std::shared_ptr<qn::ChromaticDispersionPostProcess>");
	declare_effect_pointer<HSLPostProcess>(registry, "std::shared_ptr<qn::HSLPostProcess>");
}

} // namespace

void DeclarePostProcessTypes(TypeRegistry &registry) {
	declare_own_effects(registry);

	DeclareMotionBlurPostProcessType(registry);

	DeclareSAOPostProcessType(registry);

	DeclareBloomPostProcessType(registry);

	// From here on only pointer types are declared, each for a class handled by the calls above.
	// An effect with its own declaration functions needs one call on each side of this point.
	declare_own_effect_pointers(registry);

	DeclareMotionBlurPostProcessPointerType(registry);

	DeclareSAOPostProcessPointerType(registry);

	DeclareBloomPostProcessPointerType(registry);
}

} // namespace qn
