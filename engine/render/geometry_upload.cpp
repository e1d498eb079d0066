#include "engine/render/geometry_upload.h"

#include "engine/assets/geometry.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/render_system.h"
#include "engine/renderer/renderer.h"
#include "foundation/format.h"
#include "foundation/log.h"

#include <algorithm>
#include <cstring>

namespace qn {

namespace {

// What one display list may hold: indices stay 16-bit (three new vertices per triangle at
// most), and the palette fits the shader's bone array.
constexpr uint32_t kMaxListTriangles = 16383;
constexpr size_t kMaxPaletteBones = 48;
// A polygon brings up to four bones per corner; a run closes before one once the palette is
// this full, so that most polygons still find room.
constexpr size_t kPaletteFullAt = 44;
constexpr int32_t kUnset = -1;

// The vertex attributes a geometry's channels ask for, with the value each writes. Every
// display list of one geometry shares the layout.
enum class Channel : uint8_t { Position, Normal, Color0, UV, Tangent, Bitangent, BoneIndex, BoneWeight };

struct LayoutEntry {
	Channel channel;
	uint8_t uv_channel;
	uint8_t offset;
};

struct GeometryLayout {
	VertexLayout layout;
	LayoutEntry entries[VertexLayout::MaxAttributes];
	uint8_t count = 0;
};

// The attribute table in layout order: the name a failure reports, the attribute, and
// whether the geometry has the channel.
struct AttributeRow {
	const char *log_name;
	Channel channel;
	uint8_t uv_channel;
	uint8_t semantic;
	uint8_t components;
	uint8_t type;
	bool normalized;
};

bool has_channel(const Geometry &geometry, const AttributeRow &row) {
	switch (row.channel) {
	case Channel::Position: return true;
	case Channel::Normal: return !geometry.VertexNormal.empty();
	case Channel::Color0: return !geometry.VertexColor.empty();
	case Channel::UV: return !geometry.uv[row.uv_channel].empty();
	case Channel::Tangent:
	case Channel::Bitangent: return !geometry.VertexTangentFrame.empty();
	case Channel::BoneIndex:
	case Channel::BoneWeight: return !geometry.VertexSkin.empty();
	}
	return false;
}

// The whole table is the log text: that is how the attribute is named in the error line.
const char *const kUVLogName = "VertexAttribute::Semantic(uint32_t(VertexAttribute::UV0) + i)";

const AttributeRow kAttributeRows[] = {
	{"VertexAttribute::Position", Channel::Position, 0, 0, 3, VertexFloat32, false},
	{"VertexAttribute::Normal", Channel::Normal, 0, 1, 3, VertexByte, true},
	{"VertexAttribute::Color0", Channel::Color0, 0, 6, 4, VertexUByte, true},
	{kUVLogName, Channel::UV, 0, 2, 2, VertexFloat32, false},
	{kUVLogName, Channel::UV, 1, 3, 2, VertexFloat32, false},
	{kUVLogName, Channel::UV, 2, 4, 2, VertexFloat32, false},
	{kUVLogName, Channel::UV, 3, 5, 2, VertexFloat32, false},
	{"VertexAttribute::Tangent", Channel::Tangent, 0, 10, 3, VertexByte, true},
	{"VertexAttribute::Bitangent", Channel::Bitangent, 0, 11, 3, VertexByte, true},
	{"VertexAttribute::BoneIndex", Channel::BoneIndex, 0, 12, 4, VertexUByte, false},
	{"VertexAttribute::BoneWeight", Channel::BoneWeight, 0, 13, 4, VertexUByte, true},
};

bool build_layout(const Geometry &geometry, GeometryLayout &out) {
	out.layout.Clear();
	out.count = 0;
	for (const AttributeRow &row : kAttributeRows) {
		if (!has_channel(geometry, row))
			continue;
		const uint8_t offset = out.layout.stride;
		if (!out.layout.AddAttribute(row.semantic, row.components, row.type, row.normalized)) {
			error(format("Too many attributes in vertex layout for '%1' (failed to declare %2)")
					  .arg(geometry.name)
					  .arg(row.log_name));
			return false;
		}
		out.entries[out.count++] = {row.channel, row.uv_channel, offset};
	}
	out.layout.PadStride();
	return true;
}

// Clamped, scaled and truncated; NaN counts as the low end so that no conversion is undefined.
int clamp_scale(float value, float low, float high, float scale) {
	if (!(value >= low))
		value = low;
	if (value > high)
		value = high;
	return int(value * scale);
}

void write_signed_vector(uint8_t *out, const Vector3 &v) {
	const int8_t bytes[4] = {int8_t(clamp_scale(v.x, -1.f, 1.f, 127.f)), int8_t(clamp_scale(v.y, -1.f, 1.f, 127.f)),
		int8_t(clamp_scale(v.z, -1.f, 1.f, 127.f)), 0};
	std::memcpy(out, bytes, 4);
}

// A skin that the upload can follow: one record per vertex, every weighted influence naming a
// bone the geometry has. False, with an error naming the geometry, otherwise.
bool check_skin(const Geometry &geometry) {
	if (geometry.VertexSkin.empty())
		return true;
	if (geometry.VertexSkin.size() != geometry.Vertex.size()) {
		error(format("Geometry '%1' error: expected %2 vertex skins, %3 found")
				  .arg(geometry.name)
				  .arg(uint32_t(geometry.Vertex.size()))
				  .arg(uint32_t(geometry.VertexSkin.size())));
		return false;
	}
	const size_t bones = geometry.BoneBindPose.size();
	for (size_t v = 0; v < geometry.VertexSkin.size(); ++v) {
		const GeometrySkin &skin = geometry.VertexSkin[v];
		for (int i = 0; i < 4; ++i) {
			if (skin.weight[i] == 0 || skin.bone_index[i] < bones)
				continue;
			error(format("Geometry '%1' error: vertex %2 is skinned to bone %3 but only %4 bones exist")
					  .arg(geometry.name)
					  .arg(uint32_t(v))
					  .arg(uint32_t(skin.bone_index[i]))
					  .arg(uint32_t(bones)));
			return false;
		}
	}
	return true;
}

// Validate leaves polygons without a binding view unchecked; the upload reads corners from the
// flat binding array, so that array must cover every polygon and name only vertices that exist.
bool check_bindings(const Geometry &geometry) {
	uint64_t slots = 0;
	for (const Polygon &polygon : geometry.polygons)
		slots += polygon.size;
	if (slots > geometry.PrimitiveBinding.size()) {
		error(format("Geometry '%1' error: expected %2 polygon bindings, %3 found")
				  .arg(geometry.name)
				  .arg(uint32_t(std::min<uint64_t>(slots, UINT32_MAX)))
				  .arg(uint32_t(geometry.PrimitiveBinding.size())));
		return false;
	}
	const size_t vertex_count = geometry.Vertex.size();
	for (size_t slot = 0; slot < slots; ++slot) {
		if (geometry.PrimitiveBinding[slot] < vertex_count)
			continue;
		error(format("Geometry '%1' error: binding %2 is referencing vertex %3 but only %4 vertices exist")
				  .arg(geometry.name)
				  .arg(uint32_t(slot))
				  .arg(geometry.PrimitiveBinding[slot])
				  .arg(uint32_t(vertex_count)));
		return false;
	}
	return true;
}

// One display list's worth of polygons, counted then written.
class DisplayListBuilder {
public:
	DisplayListBuilder(const Geometry &geometry, const GeometryLayout &layout, const std::vector<uint32_t> &first_slot)
	    : geometry(geometry), layout(layout), first_slot(first_slot), remap(geometry.Vertex.size(), kUnset),
	      skinned(!geometry.VertexSkin.empty()), palette_position(skinned ? geometry.BoneBindPose.size() : 0, -1) {}

	// Counts the run of slot `material` from polygon `start`: answers the polygon it stops before.
	uint32_t Count(uint32_t start, uint8_t material, const std::vector<uint8_t> &mask) {
		std::fill(remap.begin(), remap.end(), kUnset);
		clear_palette();
		triangles = 0;
		vertices = 0;
		const uint32_t polygon_count = uint32_t(geometry.polygons.size());
		for (uint32_t p = start; p < polygon_count; ++p) {
			const Polygon &polygon = geometry.polygons[p];
			if (polygon.size < 3 || polygon.material != material)
				continue;
			if (triangles + polygon.size - 2u > kMaxListTriangles || palette.size() >= kPaletteFullAt)
				return p;
			const uint32_t *corners = geometry.PrimitiveBinding.data() + first_slot[p];
			for (uint32_t c = 0; c < polygon.size; ++c) {
				const uint32_t v = corners[c];
				if (skinned)
					add_bones(geometry.VertexSkin[v]);
				if (mask[v] == 0) {
					++vertices;
				} else if (remap[v] == kUnset) {
					remap[v] = int32_t(vertices);
					++vertices;
				}
			}
			triangles += polygon.size - 2u;
		}
		return polygon_count;
	}

	uint32_t GetVertexCount() const { return vertices; }
	uint32_t GetTriangleCount() const { return triangles; }

	// Writes the counted run into `list`'s buffers.
	void Write(Renderer &renderer, uint32_t start, uint32_t end, uint8_t material, const std::vector<uint8_t> &mask,
		DisplayList &list) {
		const uint32_t stride = layout.layout.stride;
		std::vector<uint16_t> indices(size_t(triangles) * 3);
		std::vector<uint8_t> vertex_data(size_t(vertices) * stride, 0);
		std::fill(remap.begin(), remap.end(), kUnset);
		uint32_t written = 0;
		size_t index_at = 0;
		// Polygons hold up to 255 corners.
		uint16_t local[255];
		for (uint32_t p = start; p < end; ++p) {
			const Polygon &polygon = geometry.polygons[p];
			if (polygon.size < 3 || polygon.material != material)
				continue;
			const uint64_t slot0 = first_slot[p];
			const uint32_t *corners = geometry.PrimitiveBinding.data() + slot0;
			for (uint32_t c = 0; c < polygon.size; ++c) {
				const uint32_t v = corners[c];
				if (mask[v] == 1 && remap[v] != kUnset) {
					local[c] = uint16_t(remap[v]);
					continue;
				}
				if (mask[v] == 1)
					remap[v] = int32_t(written);
				local[c] = uint16_t(written);
				write_vertex(vertex_data.data() + size_t(written) * stride, v, slot0 + c);
				grow_bounds(list.bounds, geometry.Vertex[v], written == 0);
				++written;
			}
			for (uint32_t m = 1; m + 1 < polygon.size; ++m) {
				indices[index_at++] = local[0];
				indices[index_at++] = local[m];
				indices[index_at++] = local[m + 1];
			}
		}
		list.index_buffer = renderer.NewBuffer();
		renderer.CreateBuffer(*list.index_buffer, indices.data(), uint32_t(indices.size() * 2), IndexBuffer,
			BufferStatic);
		list.vertex_buffer = renderer.NewBuffer();
		renderer.CreateBuffer(*list.vertex_buffer, vertex_data.data(), uint32_t(vertex_data.size()), VertexBuffer,
			BufferStatic);
		if (skinned)
			list.bone_palette = std::make_shared<const BonePalette>(palette);
	}

private:
	void clear_palette() {
		for (uint16_t bone : palette)
			palette_position[bone] = -1;
		for (uint16_t bone : refused)
			palette_position[bone] = -1;
		palette.clear();
		refused.clear();
	}

	// Zero-weight influences take a palette place too, as long as they name a bone at all.
	void add_bones(const GeometrySkin &skin) {
		for (int i = 0; i < 4; ++i) {
			const uint16_t bone = skin.bone_index[i];
			if (bone >= palette_position.size() || palette_position[bone] >= 0)
				continue;
			if (palette.size() >= kMaxPaletteBones) {
				error("Bone array safeguard exceeded");
				// Counted as refused, so that the same bone is reported once per run.
				palette_position[bone] = kRefused;
				refused.push_back(bone);
				continue;
			}
			palette_position[bone] = int16_t(palette.size());
			palette.push_back(bone);
		}
	}

	static void grow_bounds(MinMax &bounds, const Vector3 &p, bool first) {
		if (first) {
			bounds = MinMax(p, p);
			return;
		}
		bounds.min.x = std::min(bounds.min.x, p.x);
		bounds.min.y = std::min(bounds.min.y, p.y);
		bounds.min.z = std::min(bounds.min.z, p.z);
		bounds.max.x = std::max(bounds.max.x, p.x);
		bounds.max.y = std::max(bounds.max.y, p.y);
		bounds.max.z = std::max(bounds.max.z, p.z);
	}

	void write_vertex(uint8_t *out, uint32_t v, uint64_t slot) const {
		for (uint8_t i = 0; i < layout.count; ++i) {
			const LayoutEntry &entry = layout.entries[i];
			uint8_t *at = out + entry.offset;
			switch (entry.channel) {
			case Channel::Position: std::memcpy(at, &geometry.Vertex[v], 12); break;
			case Channel::Normal: write_signed_vector(at, geometry.VertexNormal[slot]); break;
			case Channel::Color0: {
				const Color &color = geometry.VertexColor[slot];
				at[0] = uint8_t(clamp_scale(color.r, 0.f, 1.f, 255.f));
				at[1] = uint8_t(clamp_scale(color.g, 0.f, 1.f, 255.f));
				at[2] = uint8_t(clamp_scale(color.b, 0.f, 1.f, 255.f));
				at[3] = uint8_t(clamp_scale(color.a, 0.f, 1.f, 255.f));
				break;
			}
			case Channel::UV: std::memcpy(at, &geometry.uv[entry.uv_channel][slot], 8); break;
			case Channel::Tangent: write_signed_vector(at, geometry.VertexTangentFrame[slot].T); break;
			case Channel::Bitangent: write_signed_vector(at, geometry.VertexTangentFrame[slot].B); break;
			case Channel::BoneIndex:
			case Channel::BoneWeight: {
				const GeometrySkin &skin = geometry.VertexSkin[v];
				for (int k = 0; k < 4; ++k) {
					const uint16_t bone = skin.bone_index[k];
					const int16_t position = bone < palette_position.size() ? palette_position[bone] : -1;
					// An influence whose bone found no palette place is dropped: index 0, weight 0.
					const bool kept = position >= 0;
					at[k] = entry.channel == Channel::BoneIndex ? uint8_t(kept ? position : 0)
						: uint8_t(kept ? skin.weight[k] : 0);
				}
				break;
			}
			}
		}
	}

	static constexpr int16_t kRefused = -2;

	const Geometry &geometry;
	const GeometryLayout &layout;
	const std::vector<uint32_t> &first_slot;
	std::vector<int32_t> remap;
	const bool skinned;
	BonePalette palette;
	std::vector<int16_t> palette_position; // per skeleton bone: its palette place, or below 0
	std::vector<uint16_t> refused;
	uint32_t triangles = 0;
	uint32_t vertices = 0;
};

} // namespace

void BuildGeometryDisplayLists(RenderSystem &render_system, const Geometry &geometry, RenderGeometry &target) {
	if (geometry.Vertex.empty() || geometry.polygons.empty())
		return;
	// Everything below indexes the geometry's arrays with its own indices: a geometry that a
	// document could have made inconsistent is refused whole.
	if (!geometry.Validate() || !check_bindings(geometry) || !check_skin(geometry)) {
		// The render geometry carries the path the asset came from; the asset may have no name.
		const std::string &name = target.GetName().empty() ? geometry.name : target.GetName();
		error(format("Geometry '%1' is not uploaded: it failed validation").arg(name));
		return;
	}
	const std::vector<uint32_t> first_slot = geometry.ComputePolygonIndex();
	const VertexUseTable vertex_uses = geometry.ComputeVertexUseTable();

	GeometryLayout layout;
	if (!build_layout(geometry, layout))
		return;
	const std::shared_ptr<Renderer> renderer = render_system.renderer;
	if (!renderer)
		return;

	std::vector<DisplayList> lists;
	lists.reserve(16);
	DisplayListBuilder builder(geometry, layout, first_slot);
	std::vector<uint8_t> mask;
	const uint32_t polygon_count = uint32_t(geometry.polygons.size());
	const size_t material_count = std::min<size_t>(geometry.materials.size(), 256);
	for (size_t k = 0; k < material_count; ++k) {
		const uint8_t material = uint8_t(k);
		geometry.ComputeVertexMergeMask(mask, first_slot, vertex_uses, material);
		for (uint32_t start = 0; start < polygon_count;) {
			const uint32_t end = builder.Count(start, material, mask);
			if (builder.GetVertexCount() != 0) {
				DisplayList &list = lists.emplace_back();
				list.vertex_layout = layout.layout;
				list.material = material;
				list.index_count = builder.GetTriangleCount() * 3;
				builder.Write(*renderer, start, end, material, mask, list);
			}
			start = end;
		}
	}
	target.display_lists = std::move(lists);
}

namespace {

// The LodProxy of `target` from its path. Uploads run one at a time on the render thread, so the
// chains already set are settled: a proxy that leads back to `target` would make the level
// choice walk in a loop and keep the geometries alive through each other, and is refused.
std::shared_ptr<RenderGeometry> load_lod_proxy(RenderSystem &render_system, const Geometry &geometry,
	RenderGeometry &target) {
	if (geometry.LodProxy.empty())
		return {};
	std::shared_ptr<RenderGeometry> proxy = render_system.LoadGeometry(geometry.LodProxy);
	if (proxy && LodProxyClosesCycle(target, proxy.get())) {
		warn(format("LodProxy '%1' of geometry '%2' leads back to it and is not used")
				 .arg(geometry.LodProxy)
				 .arg(target.GetName()));
		return {};
	}
	return proxy;
}

MinMax union_of_list_bounds(const std::vector<DisplayList> &lists) {
	MinMax bounds = lists[0].bounds;
	for (const DisplayList &list : lists) {
		bounds.min.x = std::min(bounds.min.x, list.bounds.min.x);
		bounds.min.y = std::min(bounds.min.y, list.bounds.min.y);
		bounds.min.z = std::min(bounds.min.z, list.bounds.min.z);
		bounds.max.x = std::max(bounds.max.x, list.bounds.max.x);
		bounds.max.y = std::max(bounds.max.y, list.bounds.max.y);
		bounds.max.z = std::max(bounds.max.z, list.bounds.max.z);
	}
	return bounds;
}

} // namespace

void UploadGeometry(RenderSystem &render_system, const Geometry &geometry, RenderGeometry &target) {
	target.SetNotReady();
	target.flag = geometry.flags;
	target.materials.clear();
	for (const std::string &material : geometry.materials)
		target.materials.push_back(render_system.LoadMaterial(material));
	BuildGeometryDisplayLists(render_system, geometry, target);
	target.bind_poses = geometry.BoneBindPose;
	target.bone_bounds.clear();
	geometry.ComputeBoneMinMax(target.bone_bounds);
	target.lod_proxy = load_lod_proxy(render_system, geometry, target);
	target.lod_distance = geometry.LodDistance;
	target.shadow_proxy = geometry.ShadowProxy.empty() ? nullptr : render_system.LoadGeometry(geometry.ShadowProxy);
	if (!target.display_lists.empty())
		target.bounds = union_of_list_bounds(target.display_lists);
	target.SetReady();
}

} // namespace qn
