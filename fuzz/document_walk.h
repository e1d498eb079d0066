#pragma once

// Shared by the document fuzz targets: walks every scope of a loaded document, without
// recursion, and reads every value kind under a set of names.

#include "reflection/document.h"

#include <cstdint>
#include <string>

namespace fuzzwalk {

inline void read_values(qn::DocumentReader &r) {
	static const char *const names[] = {"a", "b", "s", "v", "n", "x", "id", "name", "value", "Document", ""};
	std::string scope = r.GetScopeName();
	auto read_all = [&](const std::string &name) {
		bool b;
		int32_t i;
		uint32_t u;
		float f;
		std::string s;
		int8_t c;
		uint8_t uc;
		int16_t sh;
		uint16_t us;
		r.ReadBool(name, b);
		r.ReadInt(name, i);
		r.ReadUnsigned(name, u);
		r.ReadFloat(name, f);
		r.ReadString(name, s);
		r.ReadChar(name, c);
		r.ReadUnsignedChar(name, uc);
		r.ReadShort(name, sh);
		r.ReadUnsignedShort(name, us);
	};
	for (const char *name : names)
		read_all(name);
	read_all(scope);
}

inline void walk(qn::DocumentReader &r) {
	read_values(r);
	r.CountScopes();
	r.EnterScopePath("a/b");
	r.ExitScopes(2);
	uint32_t depth = 0;
	bool in = r.EnterFirstChildScope();
	if (in)
		depth = 1;
	while (depth > 0) {
		if (in) {
			read_values(r);
			if (r.EnterFirstChildScope()) {
				++depth;
				continue;
			}
		}
		in = r.EnterNextSiblingScope();
		if (!in)
			--depth;
	}
	r.ExitScope();
}

} // namespace fuzzwalk
