#pragma once

// What the asset code reads of the engine, for one test: the shader environment (registry, memory
// file system, captured log) with the basic, math and asset types declared and the geometry and
// material serializers installed.

#include "tests/support/asset_types.h"
#include "tests/support/shader_environment.h"

namespace qn_test {

class AssetEnvironment : public ShaderEnvironment {
public:
	AssetEnvironment() {
		qn_test::RegisterAssetTypes(registry);
		TakeLog();
	}

	// The bytes of a file of the memory file system; empty when there is none.
	std::string Get(const std::string &path) {
		auto handle = memory->Open(path, qn::FileMode::Read);
		if (!handle)
			return {};
		std::string bytes(static_cast<size_t>(handle->GetSize()), '\0');
		if (!bytes.empty())
			handle->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
		return bytes;
	}
};

} // namespace qn_test
