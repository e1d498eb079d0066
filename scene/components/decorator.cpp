#include "scene/components/decorator.h"

namespace qn {

namespace {

// The decorator's settings are its renderable's: a deferred set writes them there.
template <typename V, typename Arg>
void set_renderable_value(Decorator &decorator, V DecoratorRenderable::*member, Arg &&value) {
	ApplyOrQueue(decorator, [member, value = V(std::forward<Arg>(value))](Decorator &owner) {
		auto &renderable = static_cast<DecoratorRenderable &>(*owner.GetRenderable());
		renderable.*member = value;
	});
}

} // namespace

void Decorator::SetGeometry(const std::shared_ptr<RenderGeometry> &value) {
	set_renderable_value(*this, &DecoratorRenderable::geometry, value);
}
void Decorator::SetRange(float value) { set_renderable_value(*this, &DecoratorRenderable::range, value); }
void Decorator::SetDecimate(bool value) { set_renderable_value(*this, &DecoratorRenderable::decimate, value); }
void Decorator::SetDecimateRangeStart(float value) {
	set_renderable_value(*this, &DecoratorRenderable::decimate_range_start, value);
}

} // namespace qn
