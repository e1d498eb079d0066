#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class Anim;

// A named take: the anims that drive the nodes of a scene between its start and end time. A scene
// keeps a list of them, and so does the group of nodes one instantiation produced.
struct AnimTake {
	// The earliest first key and the latest last key over every track of every anim; false, with
	// both outputs untouched, when no track has a key. When true both outputs are overwritten.
	bool GetTimeRange(int64_t &first, int64_t &last) const;

	std::string name;
	int64_t start = 0; // nanoseconds
	int64_t end = 0;   // nanoseconds
	std::vector<std::shared_ptr<Anim>> anims;
	// The take came in by instantiating a scene into another; it is not written back.
	bool instantiated = false;
};

} // namespace qn
