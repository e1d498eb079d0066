/*
 * Registers the physics component kinds with the component registry, each under the registered
 * name of its class. Add supplies what the kinds share, a factory and the node mask, and the order
 * of the calls is the order in which the registry lists the kinds.
 */
#include "scene/physics/physics_components.h"

#include "scene/documents/scene_type_names.h"
#include "scene/physics/collision.h"
#include "scene/physics/joint.h"
#include "scene/physics/rigid_body.h"

namespace qn {

namespace {

// Every physics kind attaches to a node (mask 2).
template <typename C>
void Add(ComponentRegistry &registry, const char *category, bool flag, std::vector<std::string> required = {}) {
	// The factory builds a C but returns it as a Component, so one function type serves all kinds.
	registry.Register(GetTypeName<C>(), category, [] { return std::shared_ptr<Component>(std::make_shared<C>()); }, 2,
		flag, std::move(required));
}

} // namespace

void RegisterPhysicComponents(ComponentRegistry *registry) {
	if (!registry)
		return;
	// A body moves its node's transform.
	Add<RigidBody>(*registry, "Dynamics", false, {"Transform"});
	Add<BoxCollision>(*registry, "Collision", true);
	Add<CapsuleCollision>(*registry, "Collision", true);
	Add<SphereCollision>(*registry, "Collision", true);
	Add<ConvexCollision>(*registry, "Collision", true);
	Add<MeshCollision>(*registry, "Collision", true);
	Add<SphericalJoint>(*registry, "Joint", true);
	Add<D6Joint>(*registry, "Joint", true);
}

} // namespace qn
