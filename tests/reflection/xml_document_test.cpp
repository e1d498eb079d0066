// The XML form: elements and attributes, the top-level "Document" element, nodes that are not
// elements, and float texts.

#include "reflection/xml_document.h"

#include "document_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Checks the XML writer by comparing the exact text of ToString, and the reader by walking texts
// that come from the writer or are written by hand. A reader keeps a current position: the Enter
// and Exit calls move it, and a Read call looks at the attributes of the element it stands on, or
// at those of the top-level "Document" element while it stands at the top. Several tests feed the
// writer's text straight into a reader, so the two must agree on where top values live.
TEST(XMLDocument, TopValuesGoToTheDocumentElement) {
	qn::XMLDocumentWriter w;
	EXPECT_TRUE(w.WriteInt("a", 5));
	EXPECT_TRUE(w.EnterScope("s"));
	EXPECT_TRUE(w.WriteBool("b", true));
	EXPECT_TRUE(w.ExitScope());
	// "s" is already closed, so nothing is open and the extra exit returns false.
	EXPECT_FALSE(w.ExitScope());
	EXPECT_EQ(w.ToString(), "<Document a=\"5\"/>\n\n<s b=\"true\"/>\n");

	qn::XMLDocumentReader r;
	ASSERT_TRUE(r.LoadFromString(w.ToString()));
	EXPECT_EQ(r.CountScopes(), 2u);
	ASSERT_TRUE(r.EnterFirstChildScope());
	EXPECT_EQ(r.GetScopeName(), "Document");
	ASSERT_TRUE(r.EnterNextSiblingScope());
	EXPECT_EQ(r.GetScopeName(), "s");
	// Running out of siblings also moves the reader back to the parent, here the top. That is why
	// "a" can be read next from the Document element and "s" entered by name, with no ExitScope in
	// between.
	EXPECT_FALSE(r.EnterNextSiblingScope());
	int32_t a = 0;
	EXPECT_TRUE(r.ReadInt("a", a));
	EXPECT_EQ(a, 5);
	ASSERT_TRUE(r.EnterScope("s"));
	bool b = false;
	EXPECT_TRUE(r.ReadBool("b", b));
	EXPECT_TRUE(b);
}

TEST(XMLDocument, DocumentElementComesWhereTheFirstTopValueWasWritten) {
	qn::XMLDocumentWriter w;
	w.EnterScope("s");
	w.ExitScope();
	w.WriteInt("a", 5);
	w.EnterScope("t");
	w.ExitScope();
	w.WriteInt("b", 6);
	// "b" joins the element that "a" created between "s" and "t"; a later top value does not open
	// a second Document.
	EXPECT_EQ(w.ToString(), "<s/>\n\n<Document a=\"5\" b=\"6\"/>\n\n<t/>\n");
}

// An object at its defaults writes no value: its document must still be one the reader takes.
TEST(XMLDocument, NothingWrittenIsAnEmptyDocumentThatReadsBack) {
	qn::XMLDocumentWriter w;
	EXPECT_EQ(w.ToString(), "<Document/>\n");
	qn::XMLDocumentReader r;
	ASSERT_TRUE(r.LoadFromString(w.ToString()));
	// The 7 shows that a failed read leaves the caller's variable as it was.
	int32_t a = 7;
	EXPECT_FALSE(r.ReadInt("a", a));
	EXPECT_EQ(a, 7);
}

TEST(XMLDocument, RepeatedValueKeepsTheLater) {
	qn::XMLDocumentWriter w;
	w.EnterScope("s");
	w.WriteInt("a", 1);
	w.WriteInt("a", 2);
	w.ExitScope();
	EXPECT_EQ(w.ToString(), "<s a=\"2\"/>\n");
}

TEST(XMLDocument, NodesOtherThanElementsAreInvalidScopes) {
	qn::XMLDocumentReader r;
	ASSERT_TRUE(r.LoadFromString("<?xml version=\"1.0\"?>\n<a v=\"1\"><!-- note --><b/></a>"));
	ASSERT_TRUE(r.EnterFirstChildScope());
	EXPECT_EQ(r.GetScopeName(), "**invalid**"); // the declaration
	int32_t v = 0;
	EXPECT_FALSE(r.ReadInt("version", v));
	ASSERT_TRUE(r.EnterNextSiblingScope());
	EXPECT_EQ(r.GetScopeName(), "a");
	EXPECT_TRUE(r.ReadInt("v", v));
	EXPECT_EQ(v, 1);
	ASSERT_TRUE(r.EnterFirstChildScope());
	EXPECT_EQ(r.GetScopeName(), "**invalid**"); // the comment
	std::string s;
	// The parent element does have a "v", but a comment node has no attributes and the read does
	// not fall back to the parent.
	EXPECT_FALSE(r.ReadString("v", s));
	ASSERT_TRUE(r.EnterNextSiblingScope());
	EXPECT_EQ(r.GetScopeName(), "b");
	// Two levels up: from "b" to "a", then from "a" to the top.
	EXPECT_TRUE(r.ExitScopes(2));
	// Without a top-level "Document" element the top has no values, but can be walked.
	EXPECT_FALSE(r.ReadInt("v", v));
	// The declaration and "a" count; the line break between them does not.
	EXPECT_EQ(r.CountScopes(), 2u);
}

TEST(XMLDocument, TextInsideAnElementIsAScope) {
	qn::XMLDocumentReader r;
	ASSERT_TRUE(r.LoadFromString("<Document a=\"1\">text<c/></Document>"));
	int32_t a = 0;
	EXPECT_TRUE(r.ReadInt("a", a));
	ASSERT_TRUE(r.EnterScope("Document"));
	// The text run and the element "c" are one scope each.
	EXPECT_EQ(r.CountScopes(), 2u);
	ASSERT_TRUE(r.EnterFirstChildScope());
	EXPECT_EQ(r.GetScopeName(), "**invalid**");
}

TEST(XMLDocument, AttributeTextsConvertPerKind) {
	qn::XMLDocumentReader r;
	// 4000000000 is above the int32_t maximum of 2147483647, so it needs the unsigned read.
	ASSERT_TRUE(r.LoadFromString(R"(<Document i="-7" u="4000000000" f="0.25" t="true" x="abc" e=""/>)"));
	int32_t i = 0;
	uint32_t u = 0;
	float f = 0;
	bool b = false;
	std::string s = "keep";
	EXPECT_TRUE(r.ReadInt("i", i));
	EXPECT_EQ(i, -7);
	EXPECT_TRUE(r.ReadUnsigned("u", u));
	EXPECT_EQ(u, 4000000000u);
	EXPECT_TRUE(r.ReadFloat("f", f));
	EXPECT_EQ(f, 0.25f);
	EXPECT_TRUE(r.ReadBool("t", b));
	EXPECT_TRUE(b);
	i = 3;
	EXPECT_FALSE(r.ReadInt("x", i));
	EXPECT_FALSE(r.ReadFloat("x", f));
	EXPECT_FALSE(r.ReadBool("x", b));
	EXPECT_EQ(i, 3);
	// Any attribute reads as a string; an empty one as an empty string.
	EXPECT_TRUE(r.ReadString("i", s));
	EXPECT_EQ(s, "-7");
	EXPECT_TRUE(r.ReadString("e", s));
	EXPECT_EQ(s, "");
}

TEST(XMLDocument, FloatsReadBackExactly) {
	qn::XMLDocumentWriter w;
	w.WriteFloat("tenth", 0.1f);
	EXPECT_EQ(w.ToString(), "<Document tenth=\"0.1\"/>\n");

	// Eight significant digits do not bring every float back; the writer's texts do.
	std::mt19937 random(777);
	// Edge cases first: the smallest denormal, the largest finite value and negative zero.
	std::vector<float> values = {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
		-0.0f, 8.589973e9f};
	// Random bit patterns spread over all exponents, which random values from a range would not.
	// The fixed seed gives the same list on each run, and patterns that are infinite or NaN are
	// dropped.
	while (values.size() < 5000) {
		const uint32_t bits = random();
		float f;
		std::memcpy(&f, &bits, 4);
		if (std::isfinite(f))
			values.push_back(f);
	}
	qn::XMLDocumentWriter many;
	for (size_t i = 0; i < values.size(); ++i)
		many.WriteFloat("f" + std::to_string(i), values[i]);
	qn::XMLDocumentReader r;
	ASSERT_TRUE(r.LoadFromString(many.ToString()));
	for (size_t i = 0; i < values.size(); ++i) {
		float f = 0;
		ASSERT_TRUE(r.ReadFloat("f" + std::to_string(i), f));
		// Bits are compared because -0.0f == 0.0f would hide a lost sign.
		ASSERT_EQ(doctest::float_bits(f), doctest::float_bits(values[i])) << values[i];
	}
}

TEST(XMLDocument, MalformedTextFailsToLoad) {
	for (const char *text : {"", "<a>", "<a></b>", "<a b=1/>", "<<>>", "<a/><"}) {
		qn::XMLDocumentReader r;
		EXPECT_FALSE(r.LoadFromString(text)) << text;
		// After a failed load there is no scope to enter, not even from the part before the error,
		// as the "<a/>" in the last text shows.
		EXPECT_FALSE(r.EnterFirstChildScope()) << text;
	}
}

TEST(XMLDocument, DeepNestingIsRefused) {
	std::string text;
	// The tags are balanced, so only the depth of 100000 levels can make the load fail.
	for (int i = 0; i < 100000; ++i)
		text += "<a>";
	for (int i = 0; i < 100000; ++i)
		text += "</a>";
	qn::XMLDocumentReader r;
	EXPECT_FALSE(r.LoadFromString(text));
}

TEST(XMLDocument, NoByteBlocks) {
	qn::XMLDocumentWriter w;
	qn::XMLDocumentReader r;
	EXPECT_FALSE(w.IsBinary());
	EXPECT_FALSE(r.IsBinary());
}

} // namespace
