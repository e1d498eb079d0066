#pragma once

namespace qn {

class TypeRegistry;

// The steps of declare_scene_types, in the order it runs them. Each is defined beside the classes
// it declares. The order matters only where a field's default is made through a value type's
// factory: that type is declared first (JointLimit with Joint, the light enums with Light).
void DeclareComponentType(TypeRegistry &registry);     // "Component"
void DeclareRigidBodyType(TypeRegistry &registry);     // "RigidBody"
void DeclareCollisionTypes(TypeRegistry &registry);    // "Collision" and its five shapes
void DeclareEnvironmentType(TypeRegistry &registry);   // "Environment"
void DeclareJointTypes(TypeRegistry &registry);        // "Joint" with "JointLimit", "SphericalJoint", "D6Joint"
void DeclareCoreComponentTypes(TypeRegistry &registry); // "Transform" ... "Camera"
void DeclareScriptTypes(TypeRegistry &registry);       // "ScriptParamList", "Script", "LogicScript", "RenderScript"
void DeclareLightTypes(TypeRegistry &registry);        // "LightModel", "LightShadow", "Light"
void DeclareNodeType(TypeRegistry &registry);          // "Node"
void DeclareNavigationTypes(TypeRegistry &registry);   // "Navigation", "NavigationGeometry"
void DeclareSceneOverlayTypes(TypeRegistry &registry); // "SceneOverlay", "SimpleGraphicSceneOverlay"
void DeclareMetadataType(TypeRegistry &registry);      // "Metadata"
void DeclareSceneSystemTypes(TypeRegistry &registry);  // "SceneSystem", its eight kinds, "ScriptEngineEnv"
void DeclareSceneType(TypeRegistry &registry);         // "Scene"
void DeclareMouseEventType(TypeRegistry &registry);    // "MouseEvent"
void DeclarePostProcessTypes(TypeRegistry &registry);  // "PostProcessComponent" and the seven effects

// Parts of DeclarePostProcessTypes kept beside their effects: the class type with its base and
// fields, and the shared-pointer type, declared at their places in its order.
void DeclareMotionBlurPostProcessType(TypeRegistry &registry);
void DeclareMotionBlurPostProcessPointerType(TypeRegistry &registry);
void DeclareSAOPostProcessType(TypeRegistry &registry);
void DeclareSAOPostProcessPointerType(TypeRegistry &registry);
void DeclareBloomPostProcessType(TypeRegistry &registry);
void DeclareBloomPostProcessPointerType(TypeRegistry &registry);

} // namespace qn
