#pragma once

namespace qn {

// The engine's version text ("1.1.0").
const char *engine_version();
// The source revision the engine was built from: 40 lowercase hexadecimal digits.
const char *engine_build_sha();

} // namespace qn
