// Arbitrary bytes read as a material document (the first byte picks binary, JSON or XML) through
// the file loader over a memory file; a material that reads is written back in the three forms
// and compared with itself.

#include "engine/assets/asset_files.h"
#include "fuzz/fuzz_assets.h"
#include "reflection/serialization.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static qn_fuzz::AssetEnvironment environment;
	if (size < 1 || size > (1u << 20))
		return 0;
	environment.Put("input", data + 1, size - 1);
	qn::Material material;
	qn::DeserializationContext context;
	if (!qn::LoadMaterialFromFile("input", &material, qn_fuzz::FormOf(data[0]), &context))
		return 0;
	for (qn::DocumentFormat form : qn_fuzz::kForms)
		qn::SaveMaterialToFile("output", material, form, nullptr);
	const bool same = material == material;
	(void)same;
	return 0;
}
