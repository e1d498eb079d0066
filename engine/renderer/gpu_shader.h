#pragma once

#include "engine/renderer/gpu_resource.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qn {

class Renderer;
struct ShaderVariableTable;
struct ShaderValue;

// Handle of a variable of the bound shader.
struct ShaderVariable {
	enum : uint8_t { Builtin = 0, ProgramVariable = 1 };

	uint8_t kind = Builtin;
	int16_t index = -1;    // position in the program's variable table; -1 for built-ins and unknown names
	int16_t location = -1; // back-end location; -1 when the program does not use it
};

// A compiled GPU program. The program's declared variables and their default values are filled
// by the back-end's compiler; a back-end derives its own program record.
class GpuShader : public GpuResource {
public:
	explicit GpuShader(std::string name = {});
	// Releases the values (and with them their textures) and the table.
	~GpuShader() override;

	// Whether the compiled program uses the built-in uniform of that index (0 = vClock).
	virtual bool IsBuiltinUsed(uint8_t uniform_index) const = 0;

	// The value of the compiled program's variable of that name (the first input of the table
	// with exactly that name); null when there is none or the shader was never compiled. The
	// address stays valid until the shader is compiled again or freed.
	ShaderValue *FindValue(const std::string &name);
	// Installs a compiled program's table and values. Compilers call this (instead of writing the
	// two members) so that FindValue on another thread never reads them half-written.
	void SetCompiledValues(std::shared_ptr<ShaderVariableTable> table, std::vector<ShaderValue> compiled);

	std::shared_ptr<ShaderVariableTable> variables; // shared with the parsed program
	std::vector<ShaderValue> values;                // one default value per variable, in table order
	// Variables of this program that passes drawn at every frame looked up by name, keyed by the
	// address of the name (a string literal): the renderer is asked once per name. Emptied
	// whenever a compile installs new values. Read and written on the render thread only.
	std::vector<std::pair<const char *, ShaderVariable>> named_variables;
	// Guards variables and values while a compile installs them.
	std::mutex values_mutex;

	// The render state cache's note, on the render thread: the list draw in which the program
	// last received the frame and camera values (0: none), and the picking id it was sent there.
	// A program keeps the values it was sent while other programs are bound.
	uint64_t list_serial = 0;
	uint32_t list_picking_id = 0;
};

// The deletion function of shaders: frees the GPU program through the renderer when it still
// exists and is open, then deletes the shader.
void DeleteShaderOnRenderThread(GpuShader *shader, std::weak_ptr<Renderer> renderer);

} // namespace qn

namespace qn {

// Builds GPU programs; a back-end installs one in the renderer when it is constructed.
class GpuShaderCompiler {
public:
	virtual ~GpuShaderCompiler() = default;
	// Builds the program from the vertex and pixel source texts, gives the shader the variable
	// table and one value per table entry, and answers whether the program is usable. Does not
	// change the shader's state.
	virtual bool Compile(Renderer &renderer, std::shared_ptr<GpuShader> shader,
		std::shared_ptr<ShaderVariableTable> variables, const std::string &vertex, const std::string &pixel) = 0;
};

} // namespace qn
