#pragma once

// The contexts a scene class is written and read with outside a whole scene document: node
// references go through a (here empty) uid table, and decorator side files into a folder of a
// memory file system that is the process's one while this lives.

#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "scene/documents/scene_serializer.h"
#include "tests/support/scoped_global.h"

#include <memory>

namespace qn_test {

struct SceneValueContexts {
	SceneValueContexts() {
		files.Mount(memory);
		write.dependencies_path = "side_files";
		read.dependencies_path = "side_files";
	}

	qn::FileSystem files;
	std::shared_ptr<qn::MemoryFileDriver> memory = std::make_shared<qn::MemoryFileDriver>();
	ScopedGlobal<qn::FileSystem *> files_swap{qn::g_file_system, &files};
	qn::SceneSerializationContext write;
	qn::SceneDeserializationContext read{nullptr, 0};
};

} // namespace qn_test
