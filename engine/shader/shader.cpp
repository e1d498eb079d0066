/*
 * Parses shader program text into a Shader in two passes. The first cuts the text into a tree of
 * named scopes, where a body that does not read as nested scopes is kept as plain text. The second
 * walks that tree and hands the text of each known block to a smaller parser for declarations,
 * key-value lists or stage code. All of it rests on scanners over a half-open range [p, end),
 * which expect p not to lie beyond end. Scopes and declarations hold their own strings, so the
 * source buffer is needed only while parsing runs.
 */
#include "engine/shader/shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/string_utils.h"
#include "files/file_system.h"

namespace qn {

namespace {

// Brace bodies nest at most this deep; a deeper body is kept as text.
constexpr int kMaxScopeDepth = 64;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Braces are not in the set, so a scope name runs on until a blank or another listed character.
// With keep_dash a dash belongs to the token; without it, a dash ends the token.
bool EndsToken(char c, bool keep_dash) {
	switch (c) {
	case ' ': case '\t': case '\r': case '\n': case '"': case '(': case ')': case '*': case '+': case ',':
	case '/': case ':': case ';': case '<': case '=': case '>': case '[': case ']':
		return true;
	case '-':
		return !keep_dash;
	default:
		return false;
	}
}

// The length is compared first, so memcmp does not read beyond the range.
bool StartsWith(const char *p, const char *end, const char *text) {
	const size_t n = std::strlen(text);
	return static_cast<size_t>(end - p) >= n && std::memcmp(p, text, n) == 0;
}

const char *FindText(const char *p, const char *end, const char *text) {
	const size_t n = std::strlen(text);
	// The cast to an unsigned size needs p <= end; a negative distance would turn into a huge one
	// and the loop would leave the range.
	for (; static_cast<size_t>(end - p) >= n; ++p)
		if (std::memcmp(p, text, n) == 0)
			return p;
	return nullptr;
}

// Declared ahead because ParseOneScope and ParseScopesAt call each other, one level deeper for
// each nested body.
bool ParseScopesAt(const char *begin, const char *end, std::vector<std::unique_ptr<ShaderScope>> &children,
	int depth);

// Reads one scope starting at its name; `next` receives the position after its body.
bool ParseOneScope(const char *p, const char *end, std::unique_ptr<ShaderScope> &scope, const char *&next,
	int depth) {
	scope = std::make_unique<ShaderScope>();
	// Scope names may contain dashes, unlike the type and variable names of declarations.
	const char *name_end = FindTokenEnd(p, end, true);
	scope->name.assign(p, name_end);
	p = SkipBlanksAndComments(name_end, end);

	if (p < end && *p == '[') {
		const char *closing = FindClosing(p, end, '[', ']');
		if (!closing) {
			error(format("Missing ']' in scope %1 parameters block declaration.\n").arg(scope->name), "");
			return false;
		}
		scope->parameters = ParseKeyValueList(std::string(p + 1, closing), ",", ":");
		p = SkipToken(closing + 1, end, true);
	}

	const char *body = nullptr;
	const char *body_end = nullptr;
	if (StartsWith(p, end, "%{")) {
		// A source body ends at the first "%}" and its braces are not counted, so stage code may
		// hold any braces it likes.
		scope->kind = 1;
		body = p + 2;
		body_end = FindText(body, end, "%}");
		next = body_end ? body_end + 2 : nullptr;
	} else if (p < end && *p == '{') {
		scope->kind = 0;
		body = p + 1;
		body_end = FindClosing(p, end, '{', '}');
		next = body_end ? body_end + 1 : nullptr;
	} else {
		// No message is logged here: this is the usual outcome when a body holds declarations
		// instead of scopes, and the caller then falls back to text.
		return false;
	}
	if (!body_end) {
		error(format("Expected '}' or '%}' while looking for the end of scope '%1'").arg(scope->name), "");
		return false;
	}

	if (scope->kind == 1) {
		// Source bodies keep their line structure, which preprocessor lines in stage code need;
		// brace bodies kept as text are flattened instead.
		scope->text = ExpandIncludeLines(body, body_end);
	} else if (depth >= kMaxScopeDepth || !ParseScopesAt(body, body_end, scope->children, depth + 1)) {
		// Scopes read before the failure are dropped, so a scope never has both children and text.
		scope->children.clear();
		scope->text.assign(body, body_end);
		CleanBlockText(scope->text);
	}
	return true;
}

// Reads scopes until the range is used up. On failure the scopes already read stay in children, so
// the caller has to discard them or give up.
bool ParseScopesAt(const char *begin, const char *end, std::vector<std::unique_ptr<ShaderScope>> &children,
	int depth) {
	const char *p = begin;
	for (;;) {
		p = SkipBlanksAndComments(p, end);
		if (p >= end)
			return true;
		std::unique_ptr<ShaderScope> scope;
		const char *next = nullptr;
		if (!ParseOneScope(p, end, scope, next, depth))
			return false;
		children.push_back(std::move(scope));
		// A successful ParseOneScope has set next behind the closing mark, so each round moves
		// forward and the loop ends.
		p = next;
	}
}

// Any name other than "repeat" and "mirror", an empty one included, means clamp.
TextureUV WrapFromName(const std::string &name) {
	if (name == "repeat")
		return TextureUV::Repeat;
	if (name == "mirror")
		return TextureUV::Mirror;
	return TextureUV::Clamp;
}

std::unique_ptr<ShaderStageVariable> CopyStageVariable(const ShaderStageVariable &v) {
	return std::make_unique<ShaderStageVariable>(v);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Scanners

const char *SkipBlockComment(const char *p, const char *end) {
	const char *close = FindText(p + 2 <= end ? p + 2 : end, end, "*/");
	return close ? close + 2 : end;
}

const char *SkipBlanksAndComments(const char *p, const char *end) {
	while (p < end) {
		if (IsBlank(*p)) {
			++p;
		} else if (StartsWith(p, end, "//")) {
			// This stops at the line break, which the blank branch takes in the next round.
			p = FindLineEnd(p, end);
		} else if (StartsWith(p, end, "/*")) {
			p = SkipBlockComment(p, end);
		} else {
			break;
		}
	}
	return p < end ? p : end;
}

// Returns p itself when p already stands on an ending character, which gives an empty token.
const char *FindTokenEnd(const char *p, const char *end, bool keep_dash) {
	while (p < end && !EndsToken(*p, keep_dash))
		++p;
	return p;
}

// Lands on the first character of the next token, or on end. A p that stands on a delimiter is not
// moved past it.
const char *SkipToken(const char *p, const char *end, bool keep_dash) {
	return SkipBlanksAndComments(FindTokenEnd(p, end, keep_dash), end);
}

// The character at p is taken as the opening one without a check, hence the depth of 1 at the
// start. In "[a[1]]" the depth goes 1, 2, 1, 0 and the last bracket is returned. The two
// characters must differ, or the depth would only grow.
const char *FindClosing(const char *p, const char *end, char open, char close) {
	int depth = 1;
	for (++p; p < end; ++p) {
		if (*p == open) {
			++depth;
		} else if (*p == close && --depth == 0) {
			return p;
		}
	}
	return nullptr;
}

// Looks for c outside comments, and with skip_groups also outside parentheses. Null means that c
// was not found or that a group is not closed. As blanks are skipped before the comparison, c
// cannot be a blank.
const char *FindChar(const char *p, const char *end, char c, bool skip_groups) {
	for (;;) {
		p = SkipBlanksAndComments(p, end);
		if (p >= end)
			return nullptr;
		// Tested before the group skip, so a search for '(' finds the parenthesis instead of
		// jumping over it.
		if (*p == c)
			return p;
		if (skip_groups && *p == '(') {
			p = FindClosing(p, end, '(', ')');
			if (!p)
				return nullptr;
		}
		++p;
	}
}

const char *FindLineEnd(const char *p, const char *end) {
	while (p < end && *p != '\r' && *p != '\n')
		++p;
	return p;
}

// Takes CR LF as one break. A p that is not on a break comes back unchanged, which
// ExpandIncludeLines compares against.
const char *SkipLineBreak(const char *p, const char *end) {
	if (p >= end)
		return end;
	if (*p == '\r')
		return (p + 1 < end && p[1] == '\n') ? p + 2 : p + 1;
	if (*p == '\n')
		return p + 1;
	return p;
}

// Finds the comma or semicolon that ends a statement, passing over those in quotes and
// parentheses: in "vec2(1, 2), b" it is the second comma. Returns end when there is none.
const char *FindStatementEnd(const char *p, const char *end) {
	int depth = 0;
	while (p < end) {
		const char c = *p;
		if (c == '"') {
			p = FindQuoteEnd(p + 1, end);
			if (p < end)
				++p;
			continue;
		}
		if (c == '(')
			++depth;
		else if (c == ')' && depth > 0)
			--depth;
		else if ((c == ',' || c == ';') && depth == 0)
			return p;
		++p;
	}
	return end;
}

// Expects p behind the opening quote and returns the closing one, or end rather than null when it
// is missing.
const char *FindQuoteEnd(const char *p, const char *end) {
	while (p < end) {
		if (*p == '\\') {
			// The escaped character is jumped together with its backslash, so \" does not end the
			// text. A backslash in last place moves by one to stay within the range.
			p += (end - p >= 2) ? 2 : 1;
			continue;
		}
		if (*p == '"')
			return p;
		++p;
	}
	return end;
}

// Tells a float from an integer by a '.' or an 'f' in the token: "-0.5" and "2f" pass, "12" does
// not. The sign is stepped over first because a dash would end the token at once.
bool IsFloatLiteral(const char *p, const char *end) {
	if (p < end && *p == '-')
		++p;
	const char *token_end = FindTokenEnd(p, end, false);
	return std::find_if(p, token_end, [](char c) { return c == '.' || c == 'f'; }) != token_end;
}

bool IsUpperCaseLetter(char c) { return c >= 'A' && c <= 'Z'; }

// ---------------------------------------------------------------------------------------------
// Records

ShaderInput::ShaderInput(const ShaderInput &other)
    : name(other.name), type(other.type), array_size(other.array_size),
      default_value(other.default_value ? std::make_unique<ShaderSourceValue>(*other.default_value) : nullptr) {}

// Existing variants of the destination stay, and the copy goes behind them. Since the variable
// table is shared, a later change to its inputs shows in both programs.
void Shader::CopyVariant(Shader &destination, uint8_t index) const {
	destination.name = name;
	destination.variables = variables;
	// at() throws std::out_of_range for an index without a variant.
	const ShaderVariant &source = *variants.at(index);
	auto copy = std::make_unique<ShaderVariant>();
	copy->stages[0] = source.stages[0];
	copy->stages[1] = source.stages[1];
	for (const auto &v : source.stage_variables)
		copy->stage_variables.push_back(CopyStageVariable(*v));
	copy->required_extensions = source.required_extensions;
	destination.variants.push_back(std::move(copy));
}

std::string GetShaderStageName(uint8_t stage) { return stage == 0 ? "Vertex" : "Pixel"; }

// Matching goes by name: a variable the destination already has keeps its type, but both of its
// directions are overwritten.
void CopyShaderVariables(ShaderVariant &destination, const ShaderVariant &source) {
	for (const auto &v : source.stage_variables) {
		ShaderStageVariable &target = FindOrAddStageVariable(destination, v->name, v->type);
		target.vertex_direction = v->vertex_direction;
		target.pixel_direction = v->pixel_direction;
	}
}

// ---------------------------------------------------------------------------------------------
// Parser steps

void CleanBlockText(std::string &text) {
	normalize_eol(text, false);
	static const std::pair<const char *, const char *> kRemoved[] = {{"\t", ""}, {"\r", ""}, {"\n", ""}};
	for (const auto &[from, to] : kRemoved)
		replace_all(text, from, to);
	text = trim(text, " ");
}

// Splits text such as "wrap:repeat,hint" into the pairs (wrap, repeat) and (hint, empty). Order
// and duplicate keys are kept, so the readers of the list decide what a repeated key means.
ShaderKeyValueList ParseKeyValueList(const std::string &text, const std::string &item_separator,
	const std::string &pair_separator) {
	ShaderKeyValueList list;
	for (const std::string &piece : split(text, item_separator, "")) {
		const std::vector<std::string> parts = split(piece, pair_separator, "");
		std::pair<std::string, std::string> pair;
		if (parts.size() == 2) {
			if (parts[0].empty() && parts[1].empty())
				continue;
			pair = {parts[0], parts[1]};
		} else if (piece.empty()) {
			continue;
		} else {
			// A piece that does not split into exactly two parts becomes a key with an empty
			// value, so "a:b:c" is one key.
			pair = {piece, std::string()};
		}
		CleanBlockText(pair.first);
		CleanBlockText(pair.second);
		list.push_back(std::move(pair));
	}
	return list;
}

bool ParseShaderScopes(const char *begin, const char *end, std::vector<std::unique_ptr<ShaderScope>> &children) {
	return ParseScopesAt(begin, end, children, 0);
}

// Reads declarations of the form type name[size] = default [key:value, ...], where everything
// after the name is optional. On a malformed one it stops with false, and those read before it
// remain in the vector.
bool ParseShaderDeclarations(const std::string &text, std::vector<ShaderDeclaration> &declarations) {
	for (const std::string &piece : split(text, ";", "")) {
		const char *end = piece.data() + piece.size();
		ShaderDeclaration declaration;
		const char *p = SkipBlanksAndComments(piece.data(), end);
		const char *type_end = FindTokenEnd(p, end, false);
		declaration.type_name.assign(p, type_end);
		p = SkipToken(p, end, false);
		const char *name_end = FindTokenEnd(p, end, false);
		declaration.name.assign(p, name_end);
		p = SkipBlanksAndComments(name_end, end);

		if (p < end && *p == '[') {
			const char *closing = FindClosing(p, end, '[', ']');
			if (!closing) {
				error(format("Missing ']' in variable %1 declaration").arg(declaration.name), "");
				return false;
			}
			// Only a bracket of pure digits is an array size. Anything else, "[]" included, is
			// left in place for the parameters block below, so "[4]" sets a size and
			// "[hint:color]" gives parameters.
			const bool digits = closing > p + 1 && std::all_of(p + 1, closing, [](char c) { return c >= '0' && c <= '9'; });
			if (digits) {
				int32_t size = 0;
				if (!ReadIntText(std::string(p + 1, closing), size)) {
					error(format("Array size '%1' of variable %2 is out of range")
							  .arg(std::string(p + 1, closing))
							  .arg(declaration.name),
						"");
					return false;
				}
				declaration.array_size = size;
				p = SkipBlanksAndComments(closing + 1, end);
			}
		}
		if (p < end && *p == '=') {
			// The default runs up to the next '[', where the parameters begin, or to the end of
			// the piece. A default therefore cannot contain a bracket itself.
			const char *bracket = FindChar(p + 1, end, '[', false);
			declaration.default_text.assign(p + 1, bracket ? bracket : end);
			CleanBlockText(declaration.default_text);
			p = bracket ? bracket : end;
		}
		if (p < end && *p == '[') {
			const char *closing = FindClosing(p, end, '[', ']');
			if (!closing) {
				error(format("Missing ']' in variable %1 parameters block declaration").arg(declaration.name), "");
				return false;
			}
			declaration.parameters = ParseKeyValueList(std::string(p + 1, closing), ",", ":");
		}
		declarations.push_back(std::move(declaration));
	}
	return true;
}

// The hint applies to inputs of every type, the sampler settings to textures alone. The input's
// type must be set before the call.
void ParseTextureParameters(const ShaderKeyValueList &parameters, ShaderInput &input) {
	for (const auto &[key, value] : parameters)
		if (key == "hint")
			input.hint = value;
	if (!IsTextureType(input.type))
		return;
	// The sampler settings live inside the default value, so a texture without a default needs an
	// empty one to hold them.
	if (!input.default_value)
		input.default_value = std::make_unique<ShaderSourceValue>();
	TextureUnitConfig &config = input.default_value->config;
	// Pairs are applied in order and later ones win: "wrap:repeat,wrap-v:clamp" ends with U on
	// repeat and V on clamp.
	for (const auto &[key, value] : parameters) {
		if (key == "wrap") {
			config.SetWrapU(WrapFromName(value));
			config.SetWrapV(WrapFromName(value));
		} else if (key == "wrap-u") {
			config.SetWrapU(WrapFromName(value));
		} else if (key == "wrap-v") {
			config.SetWrapV(WrapFromName(value));
		} else if (key == "filter") {
			config.SetMinFilter(TextureFilterFromName(value));
			config.SetMagFilter(TextureFilterFromName(value));
		} else if (key == "min-filter") {
			config.SetMinFilter(TextureFilterFromName(value));
		} else if (key == "max-filter") {
			config.SetMagFilter(TextureFilterFromName(value));
		}
	}
}

bool ParseShaderInputs(const std::vector<ShaderDeclaration> &declarations, ShaderVariableTable &table) {
	for (const ShaderDeclaration &declaration : declarations) {
		const ShaderType type = ShaderTypeFromName(declaration.type_name);
		// A declaration of unknown type is dropped without a message and takes no index in the
		// table.
		if (type == ShaderType::none)
			continue;
		auto input = std::make_unique<ShaderInput>();
		input->name = declaration.name;
		input->type = type;
		input->array_size = static_cast<uint8_t>(declaration.array_size & 0xFF);
		input->default_value = std::make_unique<ShaderSourceValue>();
		if (!ShaderValueFromSource(declaration.default_text, *input->default_value, type, false))
			input->default_value.reset();
		// Runs after the default has been settled, because a reset afterwards would throw away the
		// sampler settings.
		ParseTextureParameters(declaration.parameters, *input);
		table.inputs.push_back(std::move(input));
	}
	return true;
}

// Applies the entries on top of the flags the shader already has. Unknown keys are ignored, and a
// bad threshold is logged and skipped without failing the parse.
bool ParseSurfaceAttributes(const std::string &text, Shader &shader) {
	// One switch-like key: when test accepts the value, flag is turned on, or turned off if set is
	// false. The shadow flags are cleared this way because a Shader starts with both on. A value
	// the test rejects leaves the flag as it is.
	struct FlagKey {
		const char *key;
		bool (*test)(const std::string &);
		uint16_t flag;
		bool set;
	};
	static const FlagKey kFlagKeys[] = {
		{"z-write", &IsFalseText, SurfaceNoZWrite, true},
		{"z-test", &IsFalseText, SurfaceNoZTest, true},
		{"alpha-test", &IsTrueText, SurfaceAlphaTest, true},
		{"double-sided", &IsTrueText, SurfaceDoubleSided, true},
		{"cast-shadow", &IsFalseText, SurfaceCastShadow, false},
		{"receive-shadow", &IsFalseText, SurfaceReceiveShadow, false},
		{"no-light", &IsTrueText, SurfaceNoLight, true},
		{"force-depth-func-always", &IsTrueText, SurfaceForceDepthFuncAlways, true},
	};
	for (const auto &[key, value] : ParseKeyValueList(text, ",", ":")) {
		if (key == "blend") {
			if (value == "alpha")
				shader.surface_flags |= SurfaceBlendAlpha;
			else if (value == "additive")
				shader.surface_flags |= SurfaceBlendAdditive;
		} else if (key == "alpha-threshold") {
			float threshold = 0.0f;
			// NaN is refused here because clamp would let it through, and converting it to an
			// integer is undefined.
			if (!ReadFloatText(value, threshold) || std::isnan(threshold)) {
				error(format("Bad alpha-threshold value '%1' in shader '%2'").arg(value).arg(shader.name), "");
				continue;
			}
			// Maps 0..1 to 0..255 and cuts off the fraction: 0.5 gives 127.5 and is stored as 127.
			shader.alpha_threshold = static_cast<uint8_t>(std::clamp(threshold, 0.0f, 1.0f) * 255.0f);
		} else if (key == "skinned") {
			if (IsTrueText(value))
				shader.surface_kind |= 1;
		} else if (key == "terrain") {
			if (IsTrueText(value))
				shader.surface_kind |= 2;
		} else {
			for (const FlagKey &entry : kFlagKeys) {
				if (key != entry.key || !entry.test(value))
					continue;
				if (entry.set)
					shader.surface_flags |= entry.flag;
				else
					shader.surface_flags &= static_cast<uint16_t>(~entry.flag);
			}
		}
	}
	return true;
}

// The type is used for a new variable alone; one found by name is returned with the type it had.
// The reference points to a separately allocated object, so it stays valid when the vector grows.
ShaderStageVariable &FindOrAddStageVariable(ShaderVariant &variant, const std::string &name, ShaderType type) {
	for (const auto &v : variant.stage_variables)
		if (v->name == name)
			return *v;
	auto added = std::make_unique<ShaderStageVariable>();
	added->name = name;
	added->type = type;
	variant.stage_variables.push_back(std::move(added));
	return *variant.stage_variables.back();
}

// Both stages write to one record per name. An "out" uv in the vertex stage and an "in" uv in the
// pixel stage give one variable with vertex_direction 1 and pixel_direction 0.
bool ParseStageVariables(const std::string &text, ShaderVariant &variant, uint8_t stage, uint8_t direction) {
	std::vector<ShaderDeclaration> declarations;
	// The whole block is parsed before any variable is added, so a malformed declaration leaves
	// the variant unchanged.
	if (!ParseShaderDeclarations(text, declarations))
		return false;
	for (const ShaderDeclaration &declaration : declarations) {
		const ShaderType type = ShaderTypeFromName(declaration.type_name);
		if (type == ShaderType::none) {
			const char *pattern = direction == 0 ? "Ignoring in declaration for '%1' in stage %2"
			                                     : "Ignoring out declaration for '%1' in stage %2";
			warn(format(pattern).arg(declaration.name).arg(GetShaderStageName(stage)), "");
			continue;
		}
		// Sets the direction of the current stage and leaves the other one, which for a new
		// variable is the default from ShaderStageVariable.
		ShaderStageVariable &variable = FindOrAddStageVariable(variant, declaration.name, type);
		(stage == 0 ? variable.vertex_direction : variable.pixel_direction) = direction;
	}
	return true;
}

// Reads entries such as "require-extension:NAME". Bad or unknown entries cause a warning and are
// passed over, so the result is true in every case.
bool ParseVariantHead(const std::string &text, ShaderVariant &variant) {
	for (const std::string &entry : split(text, ";", "")) {
		const std::vector<std::string> parts = split(entry, ":", "");
		const std::string key = parts.empty() ? std::string() : parts[0];
		if (key == "require-extension") {
			if (parts.size() < 2) {
				warn("Entry 'require-extension' without an extension name in variant head section", "");
				continue;
			}
			variant.required_extensions.push_back(parts[1]);
		} else {
			warn(format("Unknown entry '%1' in variant head section").arg(key), "");
		}
	}
	return true;
}

// Sorts the blocks of one variant into its stages; names it does not know are skipped. Results of
// the inner parsers are not passed on, so a malformed "in" or "out" block is logged and the
// variant still counts as parsed.
bool ParseShaderVariant(const ShaderScope &scope, ShaderVariant &variant) {
	for (const auto &child : scope.children) {
		if (child->name == "head") {
			ParseVariantHead(child->text, variant);
			continue;
		}
		uint8_t stage;
		if (child->name == "vertex")
			stage = 0;
		else if (child->name == "pixel")
			stage = 1;
		else
			continue;
		for (const auto &block : child->children) {
			if (block->name == "in")
				ParseStageVariables(block->text, variant, stage, 0);
			else if (block->name == "out")
				ParseStageVariables(block->text, variant, stage, 1);
			else if (block->name == "global")
				variant.stages[stage].global = block->text;
			else if (block->name == "source")
				variant.stages[stage].source = block->text;
		}
	}
	return true;
}

// Copies the text line by line, ending each copied line with a single LF, and puts the file's
// contents in place of each #include "name" line. Inserted text is not scanned again, so an
// #include inside it stays as written.
std::string ExpandIncludeLines(const char *begin, const char *end) {
	std::string out;
	const char *p = begin;
	while (p < end) {
		const char *line_end = FindLineEnd(p, end);
		// Leading comments are skipped within the line, so an include behind "//" is not
		// recognised and the line is copied as it is.
		const char *first = SkipBlanksAndComments(p, line_end);
		bool included = false;
		if (StartsWith(first, line_end, "#include")) {
			const char *quote = SkipToken(first, line_end, false);
			if (quote < line_end && *quote == '"') {
				const char *closing = FindChar(quote + 1, line_end, '"', true);
				if (closing) {
					if (g_file_system)
						out += g_file_system->FileToString(std::string(quote + 1, closing));
					// Set even without a file system, in which case the include line disappears
					// from the result.
					included = true;
				}
			}
		}
		if (!included) {
			out.append(p, line_end);
			out += '\n';
		}
		p = SkipLineBreak(line_end, end);
		if (p == line_end) // the range ended inside the line
			break;
	}
	return out;
}

// The scopes are read completely before the shader is touched, so a broken top-level structure
// leaves it unchanged. A malformed "in" block also fails, but what earlier scopes added remains.
bool ParseShaderSource(Shader &shader, std::string text) {
	// Cuts the text at its first null character, so nothing after it reaches the scanners.
	text.resize(std::strlen(text.c_str()));
	std::vector<std::unique_ptr<ShaderScope>> scopes;
	if (!ParseShaderScopes(text.data(), text.data() + text.size(), scopes))
		return false;
	for (const auto &scope : scopes) {
		if (scope->name == "in") {
			std::vector<ShaderDeclaration> declarations;
			if (!ParseShaderDeclarations(scope->text, declarations))
				return false;
			ParseShaderInputs(declarations, *shader.variables);
		} else if (scope->name == "surface") {
			ParseSurfaceAttributes(scope->text, shader);
		} else if (scope->name == "variant") {
			auto variant = std::make_unique<ShaderVariant>();
			ParseShaderVariant(*scope, *variant);
			// Variants are numbered by their order in the text, and CopyVariant takes that index.
			shader.variants.push_back(std::move(variant));
		}
	}
	return true;
}

// Reads just the "in" blocks and passes over all other top-level scopes, though these must still
// parse as scopes. A file without such a block succeeds and adds nothing.
bool LoadShaderInputs(const std::string &path, ShaderVariableTable &table) {
	if (!g_file_system)
		return false;
	std::string text = g_file_system->FileToString(path);
	text.resize(std::strlen(text.c_str()));
	std::vector<std::unique_ptr<ShaderScope>> scopes;
	if (!ParseShaderScopes(text.data(), text.data() + text.size(), scopes))
		return false;
	for (const auto &scope : scopes) {
		if (scope->name != "in")
			continue;
		std::vector<ShaderDeclaration> declarations;
		if (!ParseShaderDeclarations(scope->text, declarations))
			return false;
		ParseShaderInputs(declarations, table);
	}
	return true;
}

} // namespace qn
