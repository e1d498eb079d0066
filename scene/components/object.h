#pragma once

#include "engine/render/renderable.h"
#include "foundation/matrix4.h"
#include "foundation/min_max.h"
#include "scene/graph/component.h"

#include <memory>
#include <string>

namespace qn {

class Node;
class Object;
class RenderGeometry;
class Skeleton;
class Transform;

// How the renderable system culls and pushes an object: through the object's node transform and
// its geometry. It points back at its object without owning it; the object's destructor unlinks
// it, so a renderable still held by a container after its object died draws nothing.
class ObjectRenderable : public Renderable {
public:
	explicit ObjectRenderable(Object *owner) : object(owner) {}

	// The object's bounds placed by its node's world matrix; the zero box without node or
	// transform.
	MinMax GetWorldMinMax() override;
	// 0 outside, 1 inside, 2 clipped; 0 without node or transform.
	int TestFrustum(const FrustumPlanes &planes) override;
	// Pushes the draw records of the geometry (or of the proxy chosen for the eye distance and
	// list kind), skinned when the skeleton has a bone, with the node's uid as picking id. Reads
	// only the camera world matrix of the views given.
	void GetRenderPrimitives(const FrustumPlanes &planes, const Matrix4 &view_world, const FrustumPlanes &camera_planes,
		const Matrix4 &camera_world, RenderPrimitiveLists &lists, int list_kind) override;

	Object *object;
};

// A node's mesh: the render geometry it draws, the skeleton that binds the geometry's bones to
// other nodes, and the renderable the renderable system culls and pushes.
class Object : public Component, public std::enable_shared_from_this<Object> {
public:
	Object();
	~Object() override;

	std::shared_ptr<Renderable> GetRenderable() override;
	// True without geometry, else once the geometry and its materials have finished loading
	// (ready or failed).
	bool IsReady() const override;
	std::string GetTypeName() const override { return "Object"; }
	std::string GetAspect() const override { return "Object"; }
	QN_COMPONENT_SHARED_PTR

	const std::shared_ptr<RenderGeometry> &GetGeometry() const { return geometry; }
	// Deferred setter. When it lands, a geometry that is not empty clears the skeleton (its bones
	// belonged to the old one); an empty geometry keeps it.
	void SetGeometry(const std::shared_ptr<RenderGeometry> &value);

	// The skeleton operations act at once: callers run them while no frame reads the skeleton
	// (loading, or between the wait for a frame and the next update).
	// `count` bones, each without node and with identity skin matrices.
	void SetBoneCount(unsigned count);
	// False (and `node` dropped) when `index` is not below the bone count.
	bool SetBone(unsigned index, std::shared_ptr<Node> node);
	unsigned GetBoneCount() const;
	// The node entry of bone `index`, which the caller keeps below the bone count.
	std::shared_ptr<Node> &GetBone(unsigned index);
	// Copies the geometry's bind pose `index`; false, `out` untouched, without geometry or past
	// its bind poses.
	bool GetBindPose(unsigned index, Matrix4 &out) const;
	void ClearSkeleton();
	bool HasSkeleton() const { return GetBoneCount() > 0; }
	// At least one bone, a geometry that has finished loading and one bind pose per bone: only
	// then do the bones move the bounds and the skin matrices.
	bool IsSkeletonValid() const;
	// The skin matrices of the bones, in the space of the object's node as `object_transform`
	// places it. The matrices they replace become the previous ones, so the velocity pass sees
	// the motion since the last call; the first call after the bones were set, and a bone
	// without node or transform, write both arrays alike. Nothing happens unless the skeleton is
	// valid.
	void ComputeSkinMatrices(const Transform &object_transform);
	// Local bounds: the zero box without geometry, the union of the skinned bone boxes with a
	// valid skeleton, else the geometry's box.
	MinMax GetMinMax() const;

	// Shared with the draw records of skinned primitives.
	const std::shared_ptr<Skeleton> &GetSkeleton() const { return skeleton; }

private:
	void ApplyGeometry(const std::shared_ptr<RenderGeometry> &value);

	std::shared_ptr<RenderGeometry> geometry;
	std::shared_ptr<Skeleton> skeleton;
	std::shared_ptr<ObjectRenderable> renderable;
	// Whether the skin matrices hold a computed pose that the next computation keeps as the
	// previous one; false while they are the identity matrices the bones were set up with.
	bool skin_computed = false;
};

} // namespace qn
