/*
 * Replaces include calls in shader text with the content of the files they name, in one pass from
 * left to right. ExpandIncludeCalls passes an output string and an empty chain to ExpandInto,
 * which calls itself for the content of each file. The levels share both: the output only grows
 * until a failure cuts it back, and the chain serves the cycle check as well as the depth limit.
 */
#include "engine/shader/shader_include.h"

#include <algorithm>
#include <vector>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/string_utils.h"
#include "files/file_system.h"

namespace qn {

namespace {

constexpr char kCall[] = "%include";
// The array size counts the closing zero: 9 - 1 = 8 characters.
constexpr size_t kCallLength = sizeof(kCall) - 1;

std::string DescribeChain(const std::vector<std::string> &chain, const std::string &path) {
	std::string text;
	for (const std::string &link : chain)
		text += "'" + link + "' -> ";
	return text + "'" + path + "'";
}

// Appends `text` with its calls expanded to `out`. `chain` holds the files being expanded
// around this text. On failure `out` ends with the raw text from the failing call on.
bool ExpandInto(const std::string &text, std::string &out, std::vector<std::string> &chain) {
	size_t position = 0;
	for (;;) {
		const size_t call = text.find(kCall, position);
		if (call == std::string::npos) {
			out.append(text, position, std::string::npos);
			return true;
		}
		out.append(text, position, call - position);
		// A failure in a nested file also cuts back to this mark at each outer level, so the
		// outermost call ends up raw again, without half of its content.
		const size_t mark = out.size();
		auto fail = [&] {
			out.resize(mark);
			out.append(text, call, std::string::npos);
			return false;
		};

		const size_t open = text.find('(', call + kCallLength);
		// The first ')' ends the call, so a path cannot contain one.
		const size_t close = open == std::string::npos ? std::string::npos : text.find(')', open + 1);
		if (close == std::string::npos)
			return fail();
		const std::string argument = trim(text.substr(open + 1, close - open - 1), " ");
		if (argument.size() < 2 || argument.front() != '"' || argument.back() != '"')
			return fail();
		const std::string path = argument.substr(1, argument.size() - 2);

		// Only files still open count: including one file twice side by side is allowed, while a
		// -> b -> a is a cycle.
		if (std::find(chain.begin(), chain.end(), path) != chain.end()) {
			error(format("Include cycle in shader code: %1").arg(DescribeChain(chain, path)), "");
			return fail();
		}
		// Sixteen files may be open at once; a call inside the sixteenth is refused.
		if (static_cast<int>(chain.size()) >= kMaxIncludeDepth) {
			error(format("Includes nested deeper than %1 files in shader code: %2")
					  .arg(static_cast<int32_t>(kMaxIncludeDepth))
					  .arg(DescribeChain(chain, path)),
				"");
			return fail();
		}
		const std::string content = g_file_system ? g_file_system->FileToString(path) : std::string();
		chain.push_back(path);
		const bool expanded = ExpandInto(content, out, chain);
		chain.pop_back();
		if (!expanded)
			return fail();
		// This measures the whole output so far, after the content was appended.
		if (out.size() > kMaxIncludeExpansion) {
			error(format("Shader code grows beyond %1 bytes while expanding '%2'")
					  .arg(static_cast<uint32_t>(kMaxIncludeExpansion))
					  .arg(path),
				"");
			return fail();
		}
		position = close + 1;
	}
}

} // namespace

bool ExpandIncludeCalls(std::string &text) {
	if (text.find(kCall) == std::string::npos)
		return true;
	std::string out;
	out.reserve(text.size());
	std::vector<std::string> chain;
	const bool expanded = ExpandInto(text, out, chain);
	text.swap(out);
	return expanded;
}

} // namespace qn
