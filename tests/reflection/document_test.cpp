// The document interface: the walking helpers, narrow values, the scope guard and format
// detection, over every form.

#include "reflection/document.h"

#include "files/binary_data.h"
#include "reflection/detail/document_detail.h"

#include "document_test_util.h"

#include <gtest/gtest.h>

namespace {

using doctest::kForms;

class DocumentForms : public testing::TestWithParam<doctest::Form> {
protected:
	qn::DocumentFormat format() const { return GetParam().format; }
};

// a{ b{ c{} } x{} } and two "slot" scopes, each holding a value "i".
void write_tree(qn::DocumentWriter &w) {
	w.WriteInt("top", 1);
	w.EnterScope("a");
	w.WriteInt("i", 10);
	w.EnterScope("b");
	w.EnterScope("c");
	w.WriteInt("i", 30);
	w.ExitScope();
	w.ExitScope();
	w.EnterScope("x");
	w.ExitScope();
	w.ExitScope();
	// The values 0 and 1 tell the two scopes of the same name apart.
	for (int32_t i = 0; i < 2; ++i) {
		w.EnterScope("slot");
		w.WriteInt("i", i);
		w.ExitScope();
	}
}

// The names of the child scopes of the current scope, in order; the XML form's top-level
// "Document" element (which holds the top values) is left out.
std::vector<std::string> child_names(qn::DocumentReader &r) {
	std::vector<std::string> names;
	// Taken before the walk, since GetScopeName follows the current scope. A deeper scope named
	// "Document" would be listed; only one directly under root is left out.
	const bool top = r.GetScopeName() == "root";
	for (bool in = r.EnterFirstChildScope(); in; in = r.EnterNextSiblingScope())
		if (!(top && r.GetScopeName() == "Document"))
			names.push_back(r.GetScopeName());
	return names;
}

TEST_P(DocumentForms, WalksScopesInWrittenOrder) {
	auto r = doctest::round_trip(format(), write_tree);
	EXPECT_EQ(r->GetScopeName(), "root");
	EXPECT_EQ(child_names(*r), (std::vector<std::string>{"a", "slot", "slot"}));
	EXPECT_EQ(r->GetScopeName(), "root");

	// The walk over the slots visits both in order; EnterScope finds the first.
	ASSERT_TRUE(r->EnterScope("slot"));
	int32_t i = -1;
	EXPECT_TRUE(r->ReadInt("i", i));
	EXPECT_EQ(i, 0);
	// From the first slot the walk goes on to the next child of root; a second EnterScope("slot")
	// would look inside this slot instead.
	ASSERT_TRUE(r->EnterNextSiblingScope());
	EXPECT_EQ(r->GetScopeName(), "slot");
	EXPECT_TRUE(r->ReadInt("i", i));
	EXPECT_EQ(i, 1);
	// After the last child scope: false, and the parent is current again.
	EXPECT_FALSE(r->EnterNextSiblingScope());
	EXPECT_EQ(r->GetScopeName(), "root");
	// The root has no parent and no siblings. Both calls fail without moving, which the read of
	// "top" afterwards confirms.
	EXPECT_FALSE(r->ExitScope());
	EXPECT_FALSE(r->EnterNextSiblingScope());
	EXPECT_TRUE(r->ReadInt("top", i));
	EXPECT_EQ(i, 1);
}

TEST_P(DocumentForms, EnterScopePathFindsOrRestores) {
	auto r = doctest::round_trip(format(), write_tree);
	// "a" and "b" are entered before "missing" fails, so the call has to step back out of both.
	EXPECT_FALSE(r->EnterScopePath("a/b/missing"));
	EXPECT_EQ(r->GetScopeName(), "root");
	EXPECT_FALSE(r->EnterScopePath("missing"));
	EXPECT_EQ(r->GetScopeName(), "root");

	ASSERT_TRUE(r->EnterScopePath("a/b/c"));
	EXPECT_EQ(r->GetScopeName(), "c");
	int32_t i = 0;
	EXPECT_TRUE(r->ReadInt("i", i));
	EXPECT_EQ(i, 30);
	// c, b and a are left in turn, three steps to root; one more has nothing to leave.
	EXPECT_TRUE(r->ExitScopes(3));
	EXPECT_EQ(r->GetScopeName(), "root");
	EXPECT_FALSE(r->ExitScopes(1));

	// From inside a scope the path is relative; a trailing '/' adds nothing.
	ASSERT_TRUE(r->EnterScope("a"));
	// Restoring means going back to the scope the call started in, here "a" and not the root.
	EXPECT_FALSE(r->EnterScopePath("b/c/d"));
	EXPECT_EQ(r->GetScopeName(), "a");
	ASSERT_TRUE(r->EnterScopePath("b/"));
	EXPECT_EQ(r->GetScopeName(), "b");
}

TEST_P(DocumentForms, CountingLeavesTheReaderInPlace) {
	auto r = doctest::round_trip(format(), write_tree);
	const uint32_t top_extra = format() == qn::DocumentFormatXML ? 1 : 0; // the "Document" element
	// a, slot and slot make 3, or 4 in XML. Only direct children count, so b, c and x are not
	// included.
	EXPECT_EQ(r->CountScopes(), 3 + top_extra);
	EXPECT_EQ(r->CountScopesNamed("slot"), 2u);
	EXPECT_EQ(r->CountScopesNamed("none"), 0u);
	EXPECT_EQ(r->GetScopeName(), "root");
	ASSERT_TRUE(r->EnterScope("a"));
	EXPECT_EQ(r->CountScopes(), 2u);
	EXPECT_EQ(r->CountScopesNamed("x"), 1u);
	EXPECT_EQ(r->GetScopeName(), "a");
	ASSERT_TRUE(r->EnterScope("x"));
	EXPECT_EQ(r->CountScopes(), 0u);
	EXPECT_EQ(r->GetScopeName(), "x");
	// Walking on from x still works after the counts.
	EXPECT_FALSE(r->EnterNextSiblingScope());
	EXPECT_EQ(r->GetScopeName(), "a");
}

TEST_P(DocumentForms, NarrowValuesAreRangeChecked) {
	auto r = doctest::round_trip(format(), [](qn::DocumentWriter &w) {
		// The first four values sit at limits of the narrow types and must be accepted. Those from
		// i128 on lie outside: 128 is one above the int8_t maximum 127, -129 one below its minimum
		// -128.
		EXPECT_TRUE(w.WriteChar("c", -128));
		EXPECT_TRUE(w.WriteUnsignedChar("uc", 255));
		EXPECT_TRUE(w.WriteShort("s", -32768));
		EXPECT_TRUE(w.WriteUnsignedShort("us", 65535));
		w.WriteInt("i128", 128);
		w.WriteInt("im129", -129);
		w.WriteUnsigned("u256", 256);
		w.WriteInt("i40000", 40000);
		w.WriteInt("im40000", -40000);
		w.WriteUnsigned("u65536", 65536);
	});
	// Stored as 32-bit values.
	int32_t i = 0;
	EXPECT_TRUE(r->ReadInt("c", i));
	EXPECT_EQ(i, -128);
	uint32_t u = 0;
	EXPECT_TRUE(r->ReadUnsigned("us", u));
	EXPECT_EQ(u, 65535u);

	// The 7 fits in each type but is no stored value, so an output left unwritten shows up.
	int8_t c = 7;
	EXPECT_TRUE(r->ReadChar("c", c));
	EXPECT_EQ(c, -128);
	uint8_t uc = 7;
	EXPECT_TRUE(r->ReadUnsignedChar("uc", uc));
	EXPECT_EQ(uc, 255);
	int16_t s = 7;
	EXPECT_TRUE(r->ReadShort("s", s));
	EXPECT_EQ(s, -32768);
	uint16_t us = 7;
	EXPECT_TRUE(r->ReadUnsignedShort("us", us));
	EXPECT_EQ(us, 65535);

	// Out of range (or absent): false, output untouched.
	c = 7;
	EXPECT_FALSE(r->ReadChar("i128", c));
	EXPECT_FALSE(r->ReadChar("im129", c));
	EXPECT_FALSE(r->ReadChar("none", c));
	EXPECT_EQ(c, 7);
	uc = 7;
	// Casting without a check would turn 256 into 0 here, and 65536 into 0 for the 16-bit type
	// below; the 7 shows the output was not assigned.
	EXPECT_FALSE(r->ReadUnsignedChar("u256", uc));
	EXPECT_EQ(uc, 7);
	s = 7;
	EXPECT_FALSE(r->ReadShort("i40000", s));
	EXPECT_FALSE(r->ReadShort("im40000", s));
	EXPECT_EQ(s, 7);
	us = 7;
	EXPECT_FALSE(r->ReadUnsignedShort("u65536", us));
	EXPECT_EQ(us, 7);
}

TEST_P(DocumentForms, WriterScopePathOpensEveryPiece) {
	auto r = doctest::round_trip(format(), [](qn::DocumentWriter &w) {
		EXPECT_TRUE(w.EnterScopePath("p/q/r"));
		w.WriteInt("v", 3);
		EXPECT_TRUE(w.ExitScopes(3));
		// The writer's root cannot be closed, so both calls fail once p, q and r are closed.
		EXPECT_FALSE(w.ExitScope());
		EXPECT_FALSE(w.ExitScopes(1));
	});
	ASSERT_TRUE(r->EnterScopePath("p/q/r"));
	int32_t v = 0;
	EXPECT_TRUE(r->ReadInt("v", v));
	EXPECT_EQ(v, 3);
}

TEST_P(DocumentForms, FailedReadsLeaveOutputUntouched) {
	auto r = doctest::round_trip(format(), [](qn::DocumentWriter &w) {
		w.WriteString("s", "text");
		w.EnterScope("scope");
		w.ExitScope();
	});
	int32_t i = 42;
	uint32_t u = 42;
	float f = 4.5f;
	bool b = true;
	std::string s = "keep";
	EXPECT_FALSE(r->ReadInt("missing", i));
	EXPECT_FALSE(r->ReadUnsigned("missing", u));
	EXPECT_FALSE(r->ReadFloat("missing", f));
	EXPECT_FALSE(r->ReadBool("missing", b));
	EXPECT_FALSE(r->ReadString("missing", s));
	// The name exists but holds text that is neither a number nor a bool; this must fail like an
	// absent name, with no partial result stored.
	EXPECT_FALSE(r->ReadInt("s", i));
	EXPECT_FALSE(r->ReadFloat("s", f));
	EXPECT_FALSE(r->ReadBool("s", b));
	EXPECT_EQ(i, 42);
	EXPECT_EQ(u, 42u);
	EXPECT_EQ(f, 4.5f);
	EXPECT_TRUE(b);
	EXPECT_EQ(s, "keep");
}

// A scope and a value of one name: the binary and JSON forms look only at the one written
// first; in XML the value is an attribute and the scope an element, so both are found.
TEST_P(DocumentForms, ScopeAndValueSharingAName) {
	auto value_first = doctest::round_trip(format(), [](qn::DocumentWriter &w) {
		w.WriteInt("n", 5);
		w.EnterScope("n");
		w.ExitScope();
	});
	auto scope_first = doctest::round_trip(format(), [](qn::DocumentWriter &w) {
		w.EnterScope("n");
		w.ExitScope();
		w.WriteInt("n", 5);
	});
	int32_t i = 0;
	EXPECT_TRUE(value_first->ReadInt("n", i));
	EXPECT_EQ(i, 5);
	// Entering finds the scope in each form even when the value came first; the order matters for
	// reading the value.
	EXPECT_TRUE(value_first->EnterScope("n"));
	// Reset, so that a 0 after the failed read in binary and JSON shows the output was left alone
	// and is not the 5 from above.
	i = 0;
	EXPECT_EQ(scope_first->ReadInt("n", i), format() == qn::DocumentFormatXML);
	EXPECT_EQ(i, format() == qn::DocumentFormatXML ? 5 : 0);
	EXPECT_TRUE(scope_first->EnterScope("n"));
}

TEST_P(DocumentForms, ByteBlocksOnlyInTheBinaryForm) {
	const bool binary = format() == qn::DocumentFormatBinary;
	const qn::BinaryData block(std::vector<char>{1, 2, 3});
	auto r = doctest::round_trip(format(), [&](qn::DocumentWriter &w) {
		EXPECT_EQ(w.IsBinary(), binary);
		// The text forms refuse a block with false instead of encoding it as text.
		EXPECT_EQ(w.WriteBinary("block", block), binary);
		w.WriteInt("i", 1);
	});
	EXPECT_EQ(r->IsBinary(), binary);
	qn::BinaryData out;
	EXPECT_EQ(r->ReadBinary("block", out), binary);
	EXPECT_EQ(out.ToVector(), binary ? block.ToVector() : std::vector<char>{});
	// Fails in each form: the binary document holds an integer there, and the text forms have no
	// blocks.
	EXPECT_FALSE(r->ReadBinary("i", out));
}

// Each TEST_P above runs once per entry of kForms. GoogleTest needs the generated names to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(All, DocumentForms, testing::ValuesIn(kForms),
	[](const testing::TestParamInfo<doctest::Form> &info) { return std::string(info.param.name); });

// A writer that records its calls, to watch the scope guard.
class RecordingWriter : public qn::DocumentWriter {
public:
	bool accept_scopes = true;
	int entered = 0;
	int exited = 0;
	bool EnterScope(const std::string &) override {
		// A bool adds 1 or 0, so a refused scope is not counted.
		entered += accept_scopes;
		return accept_scopes;
	}
	bool ExitScope() override {
		// Counts each call, matched or not, so a surplus close by the guard shows up in the
		// number.
		++exited;
		return true;
	}
	bool WriteString(const std::string &, const std::string &) override { return true; }
	bool WriteFloat(const std::string &, float) override { return true; }
	bool WriteUnsigned(const std::string &, uint32_t) override { return true; }
	bool WriteInt(const std::string &, int32_t) override { return true; }
	bool WriteBool(const std::string &, bool) override { return true; }
	bool Save(const std::string &) override { return false; }
};

TEST(DocumentScopeGuard, ClosesWhatItOpenedOnce) {
	RecordingWriter w;
	{
		qn::DocumentScopeGuard guard(w, "s");
		EXPECT_TRUE(guard.entered);
		EXPECT_EQ(w.entered, 1);
	}
	// The guard's destructor made this call when the block ended.
	EXPECT_EQ(w.exited, 1);
	{
		qn::DocumentScopeGuard guard(w, "s");
		// The first Leave closes the scope and ends the guard's duty, so a second returns false
		// and the destructor adds nothing: exited stays at 2.
		EXPECT_TRUE(guard.Leave());
		EXPECT_FALSE(guard.Leave());
		EXPECT_EQ(w.exited, 2);
	}
	EXPECT_EQ(w.exited, 2);

	// A scope that could not be opened is never closed.
	w.accept_scopes = false;
	{
		qn::DocumentScopeGuard guard(w, "s");
		EXPECT_FALSE(guard.entered);
		EXPECT_FALSE(guard.Leave());
	}
	EXPECT_EQ(w.exited, 2);
}

TEST(DocumentFormat, FromPathByExtension) {
	// Only the last extension counts, so scene.anm.bin is binary, and letter case is ignored. The
	// names scn, mat and anm give JSON here, unlike detection on a file, where the contents of a
	// .scn decide.
	const struct {
		const char *path;
		qn::DocumentFormat format;
	} cases[] = {
		{"a.bin", qn::DocumentFormatBinary},
		{"scene.anm.bin", qn::DocumentFormatBinary},
		{"a.JSON", qn::DocumentFormatJSON},
		{"a.xml", qn::DocumentFormatXML},
		{"a.Xml", qn::DocumentFormatXML},
		{"level.scn", qn::DocumentFormatJSON},
		{"stone.MAT", qn::DocumentFormatJSON},
		{"walk.anm", qn::DocumentFormatJSON},
		{"noextension", qn::DocumentFormatUnknown},
		{"a.dat", qn::DocumentFormatUnknown},
		{"file.", qn::DocumentFormatUnknown},
		{".json", qn::DocumentFormatUnknown}, // a dot at the very start begins no extension
		{"", qn::DocumentFormatUnknown},
	};
	for (const auto &c : cases)
		EXPECT_EQ(qn::GetDocumentFormatFromPath(c.path), c.format) << c.path;
}

TEST(DocumentFormat, FromStringByFirstCharacter) {
	// One character is enough here, so "{" is JSON, while the check on first bytes wants at least
	// two. Binary is not recognised from a string: "NBIN" gives Unknown.
	const struct {
		const char *text;
		qn::DocumentFormat format;
	} cases[] = {
		{"{}", qn::DocumentFormatJSON},
		{"{", qn::DocumentFormatJSON},
		{"<a/>", qn::DocumentFormatXML},
		{" {}", qn::DocumentFormatUnknown},
		{"", qn::DocumentFormatUnknown},
		{"NBIN", qn::DocumentFormatUnknown},
	};
	for (const auto &c : cases)
		EXPECT_EQ(qn::GetDocumentFormatFromString(c.text), c.format) << c.text;
}

TEST(DocumentFormat, FromFirstBytes) {
	const struct {
		std::string bytes;
		qn::DocumentFormat format;
	} cases[] = {
		{"NBIN\0\0\0\0", qn::DocumentFormatBinary},
		{"NBIN", qn::DocumentFormatBinary},
		{"NBIX", qn::DocumentFormatUnknown},
		{"NB", qn::DocumentFormatUnknown},
		{"{", qn::DocumentFormatUnknown}, // a single byte is too short
		{"{}", qn::DocumentFormatJSON},
		{"<a/>", qn::DocumentFormatXML},
		{" {}", qn::DocumentFormatUnknown},
		{"\xEF\xBB\xBF{}", qn::DocumentFormatUnknown},
		{"", qn::DocumentFormatUnknown},
	};
	// At most four bytes are passed, with the true size for shorter rows: "{}" passes 2 and ""
	// passes 0, so the function must not read past the count it gets.
	for (const auto &c : cases)
		EXPECT_EQ(qn::detail::document_format_from_first_bytes(c.bytes.data(), std::min<size_t>(c.bytes.size(), 4)),
			c.format)
			<< c.bytes;
}

} // namespace
