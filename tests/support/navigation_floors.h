#pragma once

// Small hand-made geometries for the navigation tests and benchmark: floors, walls with
// doorways, islands and ramps, built from corner lists. Floors lie at y = 0 with their faces
// up (corners listed so that the triangle (0, 1, 2) of a polygon has its normal along +y).

#include "engine/assets/geometry.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace qn_test {

class FloorBuilder {
public:
	uint32_t Vertex(float x, float y, float z) {
		vertices.emplace_back(x, y, z);
		return static_cast<uint32_t>(vertices.size() - 1);
	}
	// One polygon of any corner count, as the geometry stores it.
	void Polygon(std::initializer_list<uint32_t> corners) { polygons.emplace_back(corners); }
	// A horizontal rectangle at height y: one quad, or two triangles.
	void Rect(float x0, float z0, float x1, float z1, float y = 0.f, bool quad = false) {
		const uint32_t a = Vertex(x0, y, z0), b = Vertex(x0, y, z1), c = Vertex(x1, y, z1), d = Vertex(x1, y, z0);
		if (quad) {
			Polygon({a, b, c, d});
		} else {
			Polygon({a, b, c});
			Polygon({a, c, d});
		}
	}
	// A closed box from y0 to y1 over the rectangle: its top and its four sides.
	void Box(float x0, float z0, float x1, float z1, float y0, float y1) {
		Rect(x0, z0, x1, z1, y1, true);
		const float xs[4] = {x0, x0, x1, x1}, zs[4] = {z0, z1, z1, z0};
		for (int i = 0; i < 4; ++i) {
			const int j = (i + 1) % 4;
			const uint32_t a = Vertex(xs[i], y0, zs[i]), b = Vertex(xs[j], y0, zs[j]);
			const uint32_t c = Vertex(xs[j], y1, zs[j]), d = Vertex(xs[i], y1, zs[i]);
			Polygon({a, b, c, d});
		}
	}

	qn::Geometry Build() const {
		qn::Geometry geometry;
		geometry.Vertex = vertices;
		for (const auto &corners : polygons) {
			qn::Polygon polygon;
			polygon.size = static_cast<uint8_t>(corners.size());
			geometry.polygons.push_back(polygon);
			geometry.PrimitiveBinding.insert(geometry.PrimitiveBinding.end(), corners.begin(), corners.end());
		}
		geometry.RepointPolygonBindings();
		return geometry;
	}

	std::vector<qn::Vector3> vertices;
	std::vector<std::vector<uint32_t>> polygons;
};

// A flat size x size floor from the origin, as two triangles or one quad.
inline qn::Geometry FlatFloor(float size = 10.f, bool quad = false) {
	FloorBuilder floor;
	floor.Rect(0.f, 0.f, size, size, 0.f, quad);
	return floor.Build();
}

// The doorway floor: 10 x 10, split at x = 5 by a wall 0.6 thick and 2 high with a doorway for
// z in [kDoorwayZ0, kDoorwayZ1].
constexpr float kWallX0 = 4.7f, kWallX1 = 5.3f, kDoorwayZ0 = 4.f, kDoorwayZ1 = 6.f;
inline qn::Geometry DoorwayFloor() {
	FloorBuilder floor;
	floor.Rect(0.f, 0.f, 10.f, 10.f);
	floor.Box(kWallX0, 0.f, kWallX1, kDoorwayZ0, 0.f, 2.f);
	floor.Box(kWallX0, kDoorwayZ1, kWallX1, 10.f, 0.f, 2.f);
	return floor.Build();
}

// A 10 x 10 floor and a 10 x 10 island beside it, 10 apart: x in [20, 30].
inline qn::Geometry FloorAndIsland() {
	FloorBuilder floor;
	floor.Rect(0.f, 0.f, 10.f, 10.f);
	floor.Rect(20.f, 0.f, 30.f, 10.f);
	return floor.Build();
}

// A 10 x 10 ramp rising along x at `degrees`.
inline qn::Geometry Ramp(float degrees) {
	const float rise = 10.f * std::tan(degrees * std::numbers::pi_v<float> / 180.f);
	FloorBuilder floor;
	const uint32_t a = floor.Vertex(0.f, 0.f, 0.f), b = floor.Vertex(0.f, 0.f, 10.f);
	const uint32_t c = floor.Vertex(10.f, rise, 10.f), d = floor.Vertex(10.f, rise, 0.f);
	floor.Polygon({a, b, c});
	floor.Polygon({a, c, d});
	return floor.Build();
}

// A size x size floor cut into rooms of `room` x `room` by walls 0.6 thick and 2 high along
// every room border inside it, each wall with a doorway 2 wide in the middle of each room side.
inline qn::Geometry RoomsFloor(float size = 60.f, float room = 10.f) {
	FloorBuilder floor;
	floor.Rect(0.f, 0.f, size, size);
	const int rooms = static_cast<int>(size / room);
	for (int line = 1; line < rooms; ++line) {
		const float at = line * room;
		for (int cell = 0; cell < rooms; ++cell) {
			const float start = cell * room, door0 = start + room / 2 - 1.f, door1 = start + room / 2 + 1.f;
			const float end = start + room;
			// Walls of constant x, then of constant z; the crossings overlap, which the height field takes.
			floor.Box(at - 0.3f, start, at + 0.3f, door0, 0.f, 2.f);
			floor.Box(at - 0.3f, door1, at + 0.3f, end, 0.f, 2.f);
			floor.Box(start, at - 0.3f, door0, at + 0.3f, 0.f, 2.f);
			floor.Box(door1, at - 0.3f, end, at + 0.3f, 0.f, 2.f);
		}
	}
	return floor.Build();
}

} // namespace qn_test
