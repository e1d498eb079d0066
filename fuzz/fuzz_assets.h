#pragma once

// What the asset fuzzers share: a registry with the asset types and their serializers, a memory
// file system and a silent log; and the input split into a form (its first byte) and a document.

#include "engine/assets/geometry_reflection.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "foundation/log.h"
#include "reflection/basic_types.h"
#include "reflection/document.h"
#include "reflection/math_types.h"
#include "reflection/type_registry.h"
#include "tests/support/asset_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qn_fuzz {

struct AssetEnvironment {
	AssetEnvironment() {
		qn::set_log_level(0);
		qn::g_type_registry = &registry;
		qn::g_file_system = &files;
		qn_test::RegisterAssetTypes(registry);
		files.Mount(memory);
	}
	void Put(const std::string &name, const uint8_t *bytes, size_t size) {
		if (auto handle = memory->Open(name, qn::FileMode::Write))
			handle->Write(bytes, static_cast<int32_t>(size));
	}

	qn::TypeRegistry registry;
	qn::FileSystem files;
	std::shared_ptr<qn::MemoryFileDriver> memory = std::make_shared<qn::MemoryFileDriver>();
};

// The forms a first byte picks, in order: binary, JSON, XML.
inline const qn::DocumentFormat kForms[] = {qn::DocumentFormatBinary, qn::DocumentFormatJSON, qn::DocumentFormatXML};

inline qn::DocumentFormat FormOf(uint8_t byte) { return kForms[byte % 3]; }

} // namespace qn_fuzz
