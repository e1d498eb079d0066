#pragma once

// Values of shader-language variables as a compiled program holds them. The shader language
// fills this header with its types and value forms.

#include <cstdint>
#include <memory>

namespace qn {

class Texture;

// One 32-bit data word of a value.
union ShaderDataWord {
	int32_t i;
	float f;
};

// A value as a compiled program holds it: numbers, or the loaded texture and its sampling.
struct ShaderValue {
	ShaderDataWord data[16] = {};
	std::shared_ptr<Texture> texture;
	uint16_t texture_config = 0x1100;
};

} // namespace qn
