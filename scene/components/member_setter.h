#pragma once

#include "scene/graph/component.h"

#include <utility>

namespace qn {

// The setter of a property that is one member of the component: stores `value` at once, or at
// the owner's commit while the component has an owner queue (ApplyOrQueue).
template <typename C, typename V, typename Arg> void SetMemberOrQueue(C &component, V C::*member, Arg &&value) {
	ApplyOrQueue(component, [member, value = V(std::forward<Arg>(value))](C &owner) { owner.*member = value; });
}

} // namespace qn
