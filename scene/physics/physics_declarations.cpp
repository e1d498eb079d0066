/*
 * Describes the physics and navigation component classes to the type registry, so that their
 * properties can be read, written and serialized by name. Each accessor struct forwards to a
 * getter and a setter of the class, a ClassProperty wraps the accessor, and the Declare functions
 * attach it to the type as a named field. They keep no state of their own: the results go into the
 * registry passed in. Within a function a base class is described before the classes that derive
 * from it, and JointLimit before the joint fields that use it.
 */
#include "engine/assets/geometry_reflection.h"
#include "reflection/math_types.h"
#include "reflection/serialization.h"
#include "reflection/declare.h"
#include "scene/components/script.h"
#include "scene/components/script_system.h"
#include "scene/documents/scene_declarations.h"
#include "scene/documents/scene_type_names.h"
#include "scene/navigation/navigation.h"
#include "scene/physics/collision.h"
#include "scene/physics/joint.h"
#include "scene/physics/rigid_body.h"

namespace qn {

// The accessors of the reflected properties: each reads the getter of its name and writes through
// the setter of its name, which defers the change to the owner's commit while the component has
// one (a rigid body's, to its physics system's).
#define QN_PROPERTY_ACCESSOR(NAME, C, V, PROPERTY)                                                 \
	struct NAME {                                                                                  \
		static V read(const C &object) { return object.Get##PROPERTY(); }                          \
		static void write(C &object, const V &value) { object.Set##PROPERTY(value); }              \
	};
// Each accessor is a type of its own, passed to ClassProperty as a template argument, so its name
// must be unique in the namespace. That is why the sphere has SphereRadiusAccessor: the capsule
// already has RadiusAccessor, and both wrap a property called Radius. The macro pastes its last
// argument after Get and Set, so that argument must match the method names exactly.
QN_PROPERTY_ACCESSOR(IsSleepingAccessor, RigidBody, bool, IsSleeping)
QN_PROPERTY_ACCESSOR(StaticFrictionAccessor, RigidBody, float, StaticFriction)
QN_PROPERTY_ACCESSOR(DynamicFrictionAccessor, RigidBody, float, DynamicFriction)
QN_PROPERTY_ACCESSOR(RestitutionAccessor, RigidBody, float, Restitution)
QN_PROPERTY_ACCESSOR(LinearDampingAccessor, RigidBody, float, LinearDamping)
QN_PROPERTY_ACCESSOR(AngularDampingAccessor, RigidBody, float, AngularDamping)
QN_PROPERTY_ACCESSOR(MassAccessor, Collision, float, Mass)
QN_PROPERTY_ACCESSOR(MatrixAccessor, Collision, Matrix4, Matrix)
QN_PROPERTY_ACCESSOR(DimensionsAccessor, BoxCollision, Vector3, Dimensions)
QN_PROPERTY_ACCESSOR(LengthAccessor, CapsuleCollision, float, Length)
QN_PROPERTY_ACCESSOR(RadiusAccessor, CapsuleCollision, float, Radius)
QN_PROPERTY_ACCESSOR(SphereRadiusAccessor, SphereCollision, float, Radius)
QN_PROPERTY_ACCESSOR(ConvexCollisionGeometryAccessor, ConvexCollision, std::shared_ptr<Geometry>, Geometry)
QN_PROPERTY_ACCESSOR(MeshCollisionGeometryAccessor, MeshCollision, std::shared_ptr<Geometry>, Geometry)
QN_PROPERTY_ACCESSOR(PivotAccessor, Joint, Vector3, Pivot)
QN_PROPERTY_ACCESSOR(OtherBodyAccessor, Joint, std::shared_ptr<Node>, OtherBody)
QN_PROPERTY_ACCESSOR(OtherPivotAccessor, Joint, Vector3, OtherPivot)
QN_PROPERTY_ACCESSOR(AxisLockAccessor, D6Joint, uint8_t, AxisLock)
QN_PROPERTY_ACCESSOR(XAxisLimitAccessor, D6Joint, JointLimit, XAxisLimit)
QN_PROPERTY_ACCESSOR(YAxisLimitAccessor, D6Joint, JointLimit, YAxisLimit)
QN_PROPERTY_ACCESSOR(ZAxisLimitAccessor, D6Joint, JointLimit, ZAxisLimit)
QN_PROPERTY_ACCESSOR(RotXAxisLimitAccessor, D6Joint, JointLimit, RotXAxisLimit)
QN_PROPERTY_ACCESSOR(RotYAxisLimitAccessor, D6Joint, JointLimit, RotYAxisLimit)
QN_PROPERTY_ACCESSOR(RotZAxisLimitAccessor, D6Joint, JointLimit, RotZAxisLimit)
#undef QN_PROPERTY_ACCESSOR

// A body's axis lock and collision layer are 8-bit values reflected as ints: read widened, written
// as their low 8 bits (260 stores 4).
#define QN_BYTE_AS_INT_ACCESSOR(NAME, PROPERTY)                                                    \
	struct NAME {                                                                                  \
		static int32_t read(const RigidBody &body) { return int32_t(body.Get##PROPERTY()); }       \
		static void write(RigidBody &body, const int32_t &value) { body.Set##PROPERTY(uint8_t(value & 0xff)); } \
	};
QN_BYTE_AS_INT_ACCESSOR(BodyAxisLockAccessor, AxisLock)
QN_BYTE_AS_INT_ACCESSOR(CollisionLayerAccessor, CollisionLayer)
#undef QN_BYTE_AS_INT_ACCESSOR

namespace {

// The shared-pointer type of the class C: the registered name of std::shared_ptr<C>, with the
// qualified form as its native name and alias.
template <typename C> void DeclarePointerType(TypeRegistry &registry) {
	registry.DeclareType<std::shared_ptr<C>>()
		->SetNativeName("std::shared_ptr<qn::" + GetTypeName<C>() + ">")
		->template SetSharedPtrAccessor<C>();
}

// A limit is left out of a document only as a whole, when the joint's field finds it at its
// default; once written it holds both floats, where the generic walk would drop a bound equal to
// its own default. Reading is the generic walk.
class JointLimitSerializer : public TypeSerializer {
public:
	bool Read(DocumentReader &reader, void *object, Type *type, DeserializationContext *context,
	          const std::string &name) override {
		// The bypass flag keeps the walk from using the type's serializer, which is this object;
		// without it the call would come back here without end.
		return DeserializeValue(reader, object, type, context, name, kSerializeBypassSerializer);
	}
	// Both floats are written whatever their values. For a limit of min 0 and max 45 the document
	// gets Min 0 as well, although 0 is that field's default. If writing Min fails, Max is not
	// tried and the caller gets false.
	bool Write(DocumentWriter &writer, const void *object, Type *, SerializationContext *,
	           const std::string &) override {
		const auto &limit = *static_cast<const JointLimit *>(object);
		return writer.WriteFloat("Min", limit.min) && writer.WriteFloat("Max", limit.max);
	}
};

template <typename C> Type *DeclareComponentClass(TypeRegistry &registry) {
	return registry.GetType<C>()->template AddBase<C, Component>();
}

// Shapes derive from Collision, where Mass and Matrix are declared once; a shape adds just the
// fields of its own form.
template <typename C> Type *DeclareCollisionShape(TypeRegistry &registry) {
	return registry.GetType<C>()->template AddBase<C, Collision>();
}

} // namespace

// The defaults of AxisLock and CollisionLayer are int32_t, the value type of their properties,
// although the body stores bytes. The velocities and the body's type have getters and setters too,
// but no fields are added for them here.
void DeclareRigidBodyType(TypeRegistry &registry) {
	using B = RigidBody;
	DeclareComponentClass<B>(registry)
		->AddField("IsSleeping", new ClassProperty<B, bool, IsSleepingAccessor>(), false)
		->AddFieldWithDefault("AxisLock", new ClassProperty<B, int32_t, BodyAxisLockAccessor>(), int32_t(0))
		->AddFieldWithDefault("StaticFriction", new ClassProperty<B, float, StaticFrictionAccessor>(), 0.5f)
		->AddFieldWithDefault("DynamicFriction", new ClassProperty<B, float, DynamicFrictionAccessor>(), 0.5f)
		->AddFieldWithDefault("Restitution", new ClassProperty<B, float, RestitutionAccessor>(), 0.f)
		->AddFieldWithDefault("LinearDamping", new ClassProperty<B, float, LinearDampingAccessor>(), 0.f)
		->AddFieldWithDefault("AngularDamping", new ClassProperty<B, float, AngularDampingAccessor>(), 0.f)
		->AddFieldWithDefault("CollisionLayer", new ClassProperty<B, int32_t, CollisionLayerAccessor>(), int32_t(0));
	DeclarePointerType<B>(registry);
}

void DeclareCollisionTypes(TypeRegistry &registry) {
	// The property is kept in a variable because its default is set on the property itself, after
	// AddField has taken it.
	auto *matrix = new ClassProperty<Collision, Matrix4, MatrixAccessor>();
	DeclareComponentClass<Collision>(registry)
		->AddFieldWithDefault("Mass", new ClassProperty<Collision, float, MassAccessor>(), 1.f)
		->AddField("Matrix", matrix);
	matrix->SetDefault(Matrix4::Identity);

	// The box's dimensions and the sphere's radius are given no default in this function, unlike
	// the capsule's length and radius.
	DeclareCollisionShape<BoxCollision>(registry)->AddField(
		"Dimensions", new ClassProperty<BoxCollision, Vector3, DimensionsAccessor>());
	DeclareCollisionShape<CapsuleCollision>(registry)
		->AddFieldWithDefault("Length", new ClassProperty<CapsuleCollision, float, LengthAccessor>(), 1.f)
		->AddFieldWithDefault("Radius", new ClassProperty<CapsuleCollision, float, RadiusAccessor>(), 0.25f);
	DeclareCollisionShape<SphereCollision>(registry)->AddField(
		"Radius", new ClassProperty<SphereCollision, float, SphereRadiusAccessor>());
	// The geometry is a shared pointer, so reading the property gives one more owner of the same
	// geometry and not a copy of its data.
	DeclareCollisionShape<ConvexCollision>(registry)->AddField("Geometry",
		new ClassProperty<ConvexCollision, std::shared_ptr<Geometry>, ConvexCollisionGeometryAccessor>());
	DeclareCollisionShape<MeshCollision>(registry)->AddField(
		"Geometry", new ClassProperty<MeshCollision, std::shared_ptr<Geometry>, MeshCollisionGeometryAccessor>());

	// Collision gets a pointer type next to the five concrete shapes, so a shape can also be held
	// through its base.
	DeclarePointerType<Collision>(registry);
	DeclarePointerType<BoxCollision>(registry);
	DeclarePointerType<CapsuleCollision>(registry);
	DeclarePointerType<SphereCollision>(registry);
	DeclarePointerType<ConvexCollision>(registry);
	DeclarePointerType<MeshCollision>(registry);
}

// Pivot, OtherBody and OtherPivot are declared on the base, so the two joint kinds need not repeat
// them. OtherBody holds a Node, not a RigidBody.
void DeclareJointTypes(TypeRegistry &registry) {
	DeclareComponentClass<Joint>(registry)
		->AddFieldWithDefault("Pivot", new ClassProperty<Joint, Vector3, PivotAccessor>(), Vector3{})
		->AddField("OtherBody", new ClassProperty<Joint, std::shared_ptr<Node>, OtherBodyAccessor>())
		->AddFieldWithDefault("OtherPivot", new ClassProperty<Joint, Vector3, OtherPivotAccessor>(), Vector3{});
	DeclarePointerType<Joint>(registry);

	// The limit's fields are its members: a set through the registry writes them at once.
	registry.DeclareType<JointLimit>()
		->AddFieldWithDefault("Min", new ClassField<JointLimit, float>(QN_FIELD_OFFSET(JointLimit, min)), 0.f)
		->AddFieldWithDefault("Max", new ClassField<JointLimit, float>(QN_FIELD_OFFSET(JointLimit, max)), 0.f);
	registry.GetType<JointLimit>()->SetSerializer(new JointLimitSerializer());

	// A spherical joint adds no fields of its own to those of Joint.
	registry.GetType<SphericalJoint>()->AddBase<SphericalJoint, Joint>();

	using D = D6Joint;
	// Unlike the body's axis lock, the joint's is reflected as the byte it is, so its default is a
	// uint8_t and not an int32_t.
	auto *axis_lock = new ClassProperty<D, uint8_t, AxisLockAccessor>();
	registry.GetType<D>()->AddBase<D, Joint>()->AddField("AxisLock", axis_lock);
	axis_lock->SetDefault(uint8_t(0));
	// Each limit is a whole JointLimit: the getter's accessor returns it by value, so changing one
	// bound means reading the limit, editing it and writing it back through the setter. Its
	// default is a whole limit too, which lets the serializer above write both bounds without
	// looking at defaults.
	registry.GetType<D>()
		->AddFieldWithDefault("XAxisLimit", new ClassProperty<D, JointLimit, XAxisLimitAccessor>(), JointLimit{})
		->AddFieldWithDefault("YAxisLimit", new ClassProperty<D, JointLimit, YAxisLimitAccessor>(), JointLimit{})
		->AddFieldWithDefault("ZAxisLimit", new ClassProperty<D, JointLimit, ZAxisLimitAccessor>(), JointLimit{})
		->AddFieldWithDefault("RotXAxisLimit", new ClassProperty<D, JointLimit, RotXAxisLimitAccessor>(), JointLimit{})
		->AddFieldWithDefault("RotYAxisLimit", new ClassProperty<D, JointLimit, RotYAxisLimitAccessor>(), JointLimit{})
		->AddFieldWithDefault("RotZAxisLimit", new ClassProperty<D, JointLimit, RotZAxisLimitAccessor>(), JointLimit{});
	DeclarePointerType<D>(registry);
}

void DeclareNavigationTypes(TypeRegistry &registry) {
	DeclareComponentClass<Navigation>(registry);
	DeclarePointerType<Navigation>(registry);
	// The result is dropped: the call is made for the entry it leaves in the registry.
	// NavigationGeometry is not given Component as a base, as Navigation is.
	registry.GetType<NavigationGeometry>();
	DeclarePointerType<NavigationGeometry>(registry);
}

} // namespace qn
