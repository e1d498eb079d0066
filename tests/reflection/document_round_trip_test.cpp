// One tree of scopes and values, written in each form, reads back equal in each form.

#include "document_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// kind says which one of the fields below holds the value; the others keep their defaults and are
// neither written nor compared.
struct Value {
	enum Kind { Bool, Int, Unsigned, Float, String } kind = Bool;
	std::string name;
	bool b = false;
	int32_t i = 0;
	uint32_t u = 0;
	float f = 0;
	std::string s;
};

struct Scope {
	std::string name;
	std::vector<Value> values;
	std::vector<Scope> children;
};

// Uses raw mt19937 output with % instead of the standard distributions: the engine's sequence is
// fixed by the standard, so a seed names the same tree everywhere and a failing seed can be rerun.
class TreeMaker {
public:
	explicit TreeMaker(uint32_t seed) : random(seed) {}

	Scope make(const std::string &name, int depth) {
		Scope scope{name, {}, {}};
		const int values = static_cast<int>(random() % 7);
		// Zero to six values named v0 to v5, distinct within the scope, so that reading by name
		// finds one value.
		for (int v = 0; v < values; ++v)
			scope.values.push_back(make_value("v" + std::to_string(v)));
		// Depth falls by one per level and stops the recursion: from depth 4 with at most 4
		// children each, a tree has at most 1 + 4 + 16 + 64 + 256 = 341 scopes.
		if (depth > 0) {
			const int children = static_cast<int>(random() % 5);
			for (int c = 0; c < children; ++c) {
				// Repeated names among siblings, as sequences are written.
				const char *names[] = {"slot", "slot", "node", "Item_2", "a.b-c"};
				scope.children.push_back(make(names[random() % 5], depth - 1));
			}
		}
		return scope;
	}

private:
	Value make_value(const std::string &name) {
		Value v;
		// The 5 must equal the number of kinds. A new kind also needs a case below and in write,
		// read and expect_equal.
		v.kind = static_cast<Value::Kind>(random() % 5);
		v.name = name;
		switch (v.kind) {
		case Value::Bool: v.b = random() % 2; break;
		case Value::Int: {
			const int32_t picks[] = {0, -1, 1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
				static_cast<int32_t>(random())};
			v.i = picks[random() % 6];
			break;
		}
		case Value::Unsigned: {
			const uint32_t picks[] = {0, 1, std::numeric_limits<uint32_t>::max(), 2147483648u, static_cast<uint32_t>(random())};
			v.u = picks[random() % 5];
			break;
		}
		case Value::Float: {
			const float picks[] = {0.0f, -0.0f, 0.1f, 1.0f, -1.5f, std::numeric_limits<float>::denorm_min(),
				std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(), 1e-20f};
			if (random() % 2) {
				v.f = picks[random() % 9];
			} else {
				// Any bit pattern may come up, such as 0x7F800000 for infinity, so the draw
				// repeats until the value is finite.
				do {
					const uint32_t bits = random();
					std::memcpy(&v.f, &bits, 4);
				} while (!std::isfinite(v.f));
			}
			break;
		}
		case Value::String: {
			const char *picks[] = {"", "plain", "with \"quotes\" & <tags> 'and' apostrophes", "h\xC3\xA9llo \xE2\x82\xAC",
				"back\\slash", "semi;colon=equals", "  spaced  ", "line\nbreak\ttab"};
			v.s = picks[random() % 8];
			break;
		}
		}
		return v;
	}

	std::mt19937 random;
};

void write(qn::DocumentWriter &w, const Scope &scope) {
	for (const Value &v : scope.values) {
		switch (v.kind) {
		case Value::Bool: ASSERT_TRUE(w.WriteBool(v.name, v.b)); break;
		case Value::Int: ASSERT_TRUE(w.WriteInt(v.name, v.i)); break;
		case Value::Unsigned: ASSERT_TRUE(w.WriteUnsigned(v.name, v.u)); break;
		case Value::Float: ASSERT_TRUE(w.WriteFloat(v.name, v.f)); break;
		case Value::String: ASSERT_TRUE(w.WriteString(v.name, v.s)); break;
		}
	}
	for (const Scope &child : scope.children) {
		// The guard closes the child at the end of each pass, so the next one becomes its sibling
		// and not its child.
		qn::DocumentScopeGuard guard(w, child.name);
		ASSERT_TRUE(guard.entered);
		write(w, child);
	}
}

// Reads the current scope back, taking the values the model names and every child scope.
Scope read(qn::DocumentReader &r, const Scope &model, bool top, bool xml) {
	// The name comes from the document, not the model, so expect_equal can detect a wrong one.
	Scope scope{r.GetScopeName(), {}, {}};
	for (const Value &m : model.values) {
		Value v;
		v.kind = m.kind;
		v.name = m.name;
		bool ok = false;
		switch (m.kind) {
		case Value::Bool: ok = r.ReadBool(m.name, v.b); break;
		case Value::Int: ok = r.ReadInt(m.name, v.i); break;
		case Value::Unsigned: ok = r.ReadUnsigned(m.name, v.u); break;
		case Value::Float: ok = r.ReadFloat(m.name, v.f); break;
		case Value::String: ok = r.ReadString(m.name, v.s); break;
		}
		// A failed read is reported but the default value is still added, so the sizes match and
		// the rest gets compared. ASSERT_* cannot be used in a function that returns a value.
		EXPECT_TRUE(ok) << scope.name << "." << m.name;
		scope.values.push_back(v);
	}
	size_t index = 0;
	// Stepping past the last child makes the parent current again, so each call leaves the reader
	// on the scope it started from, which the caller's loop relies on. The continue below still
	// advances the walk but not index, keeping index in step with the model.
	for (bool in = r.EnterFirstChildScope(); in; in = r.EnterNextSiblingScope()) {
		if (xml && top && r.GetScopeName() == "Document")
			continue; // holds the values of the top
		static const Scope none;
		// An extra child in the document has no model; the empty one lets it be read anyway, so
		// expect_equal reports the differing count.
		const Scope &child_model = index < model.children.size() ? model.children[index] : none;
		scope.children.push_back(read(r, child_model, false, xml));
		++index;
	}
	return scope;
}

void expect_equal(const Scope &a, const Scope &b, const std::string &path) {
	EXPECT_EQ(a.name, b.name) << path;
	ASSERT_EQ(a.values.size(), b.values.size()) << path;
	for (size_t i = 0; i < a.values.size(); ++i) {
		const Value &x = a.values[i], &y = b.values[i];
		const std::string where = path + "." + x.name;
		switch (x.kind) {
		case Value::Bool: EXPECT_EQ(x.b, y.b) << where; break;
		case Value::Int: EXPECT_EQ(x.i, y.i) << where; break;
		case Value::Unsigned: EXPECT_EQ(x.u, y.u) << where; break;
		// Bits are compared because 0.0f == -0.0f would hide a lost sign.
		case Value::Float: EXPECT_EQ(doctest::float_bits(x.f), doctest::float_bits(y.f)) << where << " " << x.f; break;
		case Value::String: EXPECT_EQ(x.s, y.s) << where; break;
		}
	}
	ASSERT_EQ(a.children.size(), b.children.size()) << path;
	for (size_t i = 0; i < a.children.size(); ++i)
		expect_equal(a.children[i], b.children[i], path + "/" + a.children[i].name);
}

class DocumentRoundTrip : public testing::TestWithParam<doctest::Form> {};

TEST_P(DocumentRoundTrip, TreeReadsBackEqual) {
	const qn::DocumentFormat format = GetParam().format;
	for (uint32_t seed = 1; seed <= 20; ++seed) {
		TreeMaker maker(seed);
		Scope model = maker.make("root", 4);
		auto writer = doctest::make_writer(format);
		write(*writer, model);
		const std::string bytes = doctest::to_bytes(*writer);
		bool ok = false;
		auto reader = doctest::load(format, bytes, ok);
		ASSERT_TRUE(ok) << "seed " << seed << "\n" << bytes;
		const Scope back = read(*reader, model, true, format == qn::DocumentFormatXML);
		expect_equal(model, back, "seed " + std::to_string(seed));
		// The full walk must end where it began.
		EXPECT_EQ(reader->GetScopeName(), "root");

		// Writing what was read gives the same bytes again.
		auto again = doctest::make_writer(format);
		write(*again, back);
		EXPECT_EQ(doctest::to_bytes(*again), bytes) << "seed " << seed;
	}
}

INSTANTIATE_TEST_SUITE_P(All, DocumentRoundTrip, testing::ValuesIn(doctest::kForms),
	[](const testing::TestParamInfo<doctest::Form> &info) { return std::string(info.param.name); });

} // namespace
