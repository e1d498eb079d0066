/*
 * Fills a type registry with the scene's reflected types by running one declaration step per group
 * in a fixed order, the component base first; the pointer overload does nothing on null and
 * otherwise forwards to the reference one.
 */
#include "scene/documents/scene_declarations.h"

#include "scene/graph/component_registry.h"

namespace qn {

void declare_scene_types(TypeRegistry &registry) {
	DeclareComponentType(registry);
	DeclareRigidBodyType(registry);
	DeclareCollisionTypes(registry);
	DeclareEnvironmentType(registry);
	DeclareJointTypes(registry);
	DeclareCoreComponentTypes(registry);
	DeclareScriptTypes(registry);
	DeclareLightTypes(registry);
	DeclareNodeType(registry);
	DeclareNavigationTypes(registry);
	DeclareSceneOverlayTypes(registry);
	DeclareMetadataType(registry);
	DeclareSceneSystemTypes(registry);
	DeclareSceneType(registry);
	DeclareMouseEventType(registry);
	DeclarePostProcessTypes(registry);
}

void declare_scene_types(TypeRegistry *registry) {
	if (registry)
		declare_scene_types(*registry);
}

} // namespace qn
