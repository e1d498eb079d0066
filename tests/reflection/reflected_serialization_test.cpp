/*
 * Serializes small structs into an in-memory tree of scopes and values and reads them back,
 * checking the tree itself as well as the objects. The fixture declares an enum, a part and a
 * record in its own registry before each test. A write goes from Serialize through a TreeWriter
 * into its root scope; a TreeReader over that root, or over a tree put together by hand, feeds
 * Deserialize. Several tests then change the declared types in place, giving them a serializer, a
 * hook, a default or a scope name, which is possible because the next test starts from a new
 * registry.
 */
#include "reflection/declare.h"
#include "reflection/serialization.h"
#include "tree_document.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using qn_test::TreeReader;
using qn_test::TreeScope;
using qn_test::TreeWriter;

// The numbers have gaps on purpose of the tests below: 4 is given a second name in SetUp, and 7
// has no name at all, so writing it must fail.
enum class Order : uint8_t { ZYX = 0, YXZ = 4, XY = 6 };

// A new Part has weight 0 while the declared default is 1, so it does not count as being at its
// defaults.
struct Part {
	int32_t id = 0;
	float weight = 0;
	bool operator==(const Part &) const = default;
};

// Has a virtual destructor and a member and comes first among the bases of Record, which moves the
// Part base away from the start of the object. It is not declared to the registry.
struct Extra {
	virtual ~Extra() = default;
	double unused = 0;
};

// Speed, small and order start at values other than their declared defaults (0 against 2, 0
// against 5, ZYX against XY). A default restored by a read can therefore be told from a member
// that was never touched.
struct Record : Extra, Part {
	float speed = 0;
	int8_t small = 0;
	int16_t medium = 0;
	uint8_t byte = 0;
	uint16_t word = 0;
	uint32_t count = 0;
	bool flag = false;
	std::string label;
	std::vector<float> samples;
	std::vector<int8_t> chars;
	Order order = Order::ZYX;
	Part part;
	float hidden = 0;
	float twice = 0; // reached through a property
};

// The property goes through these two functions, so "twice" is declared without a member offset.
struct TwiceAccessor {
	static float read(const Record &r) { return r.twice; }
	static void write(Record &r, const float &v) { r.twice = v; }
};

} // namespace

// The names also appear in documents: the scope of a base class is called by its type name, here
// "TestPart".
QN_TYPE_NAME(Order, "TestOrder")
QN_TYPE_NAME(Part, "TestPart")
QN_TYPE_NAME(Record, "TestRecord")

namespace {

class ReflectedSerializationTest : public ::testing::Test {
protected:
	void SetUp() override {
		qn::RegisterBasicTypes(&registry);
		qn::RegisterBasicVectorTypes(&registry);

		order = qn::DeclareEnumType<Order>(registry, "Order");
		// Both "YXZ" and "Default" stand for 4. Reading accepts either, while writing takes
		// "Default", the first in name order and not the first added.
		order->AddEnumValue("ZYX", 0)->AddEnumValue("YXZ", 4)->AddEnumValue("XY", 6)->AddEnumValue("Default", 4);

		part = registry.DeclareType<Part>();
		// No default is given, so a part never counts as being at its defaults until a test adds
		// one for "id".
		part->AddField("id", new qn::ClassField<Part, int32_t>(QN_FIELD_OFFSET(Part, id)));
		const float weight = 1;
		part->AddFieldWithDefault("weight", new qn::ClassField<Part, float>(QN_FIELD_OFFSET(Part, weight)), &weight);

		record = registry.DeclareType<Record>();
		// The base is given by its type, so its place inside Record has to be worked out. It is
		// not 0, because Extra lies in front.
		qn::AddBaseType<Record, Part>(record);
		const float speed = 2;
		const int8_t small = 5;
		const Order default_order = Order::XY;
		record->AddFieldWithDefault("speed", new qn::ClassField<Record, float>(QN_FIELD_OFFSET(Record, speed)), &speed);
		record->AddFieldWithDefault("small", new qn::ClassField<Record, int8_t>(QN_FIELD_OFFSET(Record, small)), &small);
		record->AddField("medium", new qn::ClassField<Record, int16_t>(QN_FIELD_OFFSET(Record, medium)));
		record->AddField("byte", new qn::ClassField<Record, uint8_t>(QN_FIELD_OFFSET(Record, byte)));
		record->AddField("word", new qn::ClassField<Record, uint16_t>(QN_FIELD_OFFSET(Record, word)));
		record->AddField("count", new qn::ClassField<Record, uint32_t>(QN_FIELD_OFFSET(Record, count)));
		record->AddField("flag", new qn::ClassField<Record, bool>(QN_FIELD_OFFSET(Record, flag)));
		record->AddField("label", new qn::ClassField<Record, std::string>(QN_FIELD_OFFSET(Record, label)));
		record->AddField("samples", new qn::ClassField<Record, std::vector<float>>(QN_FIELD_OFFSET(Record, samples)));
		record->AddField("chars", new qn::ClassField<Record, std::vector<int8_t>>(QN_FIELD_OFFSET(Record, chars)));
		record->AddFieldWithDefault("order", new qn::ClassField<Record, Order>(QN_FIELD_OFFSET(Record, order)),
		                            &default_order);
		record->AddField("part", new qn::ClassField<Record, Part>(QN_FIELD_OFFSET(Record, part)));
		const float hidden = 0;
		// The last argument, false, keeps the field out of writing. Reading still takes it when a
		// document holds it.
		record->AddFieldWithDefault("hidden", new qn::ClassField<Record, float>(QN_FIELD_OFFSET(Record, hidden)),
		                            &hidden, false);
		record->AddField("twice", new qn::ClassProperty<Record, float, TwiceAccessor>());
	}

	// A record with every field away from its default.
	static Record Sample() {
		// The numbers need the full width and the right sign of their types: 200 does not fit a
		// signed byte, 60000 exceeds 32767 and 4000000000 exceeds 2147483647. A conversion through
		// the wrong type would change them.
		Record r;
		r.id = 11;
		r.weight = 0.5f;
		r.speed = 3;
		r.small = -7;
		r.medium = -300;
		r.byte = 200;
		r.word = 60000;
		r.count = 4000000000u;
		r.flag = true;
		r.label = "name";
		r.samples = {1, 2, 3};
		r.chars = {1, -1};
		r.order = Order::YXZ;
		r.part = Part{4, 2};
		r.hidden = 8;
		r.twice = 9;
		return r;
	}

	qn::TypeRegistry registry;
	const qn_test::ScopedGlobal<qn::TypeRegistry *> registry_swap{qn::g_type_registry, &registry};
	qn::Type *order = nullptr, *part = nullptr, *record = nullptr;
};

TEST_F(ReflectedSerializationTest, WritesTheDocumentShape) {
	const Record r = Sample();
	TreeWriter writer;
	ASSERT_TRUE(qn::Serialize(writer, &r, record));
	// A depth of 0 shows that each scope opened during the write was closed again.
	EXPECT_EQ(writer.Depth(), 0u);
	const TreeScope &top = writer.root;
	// Basic fields and the enum are values of the object's scope; excluded fields are not written.
	EXPECT_TRUE(top.Has<float>("speed", 3));
	// Narrow integers are widened for the document: the signed ones are stored as int32_t and the
	// unsigned ones as uint32_t.
	EXPECT_TRUE(top.Has<int32_t>("small", -7));
	EXPECT_TRUE(top.Has<int32_t>("medium", -300));
	EXPECT_TRUE(top.Has<uint32_t>("byte", 200));
	EXPECT_TRUE(top.Has<uint32_t>("word", 60000));
	EXPECT_TRUE(top.Has<uint32_t>("count", 4000000000u));
	EXPECT_TRUE(top.Has<bool>("flag", true));
	EXPECT_TRUE(top.Has<std::string>("label", "name"));
	EXPECT_TRUE(top.Has<std::string>("order", "Default")); // first of "Default" and "YXZ"
	EXPECT_TRUE(top.Has<float>("twice", 9));
	EXPECT_EQ(top.Find("hidden"), nullptr);
	// The base first, then composite fields in name order.
	EXPECT_EQ(top.ChildNames(), (std::vector<std::string>{"TestPart", "chars", "part", "samples"}));
	// A sequence is a scope with one child "slot" per element, in order. A basic element has no
	// name of its own, so it is stored under "value".
	const TreeScope *samples = top.Child("samples");
	ASSERT_EQ(samples->children.size(), 3u);
	for (size_t i = 0; i < 3; ++i) {
		EXPECT_EQ(samples->children[i]->name, "slot");
		EXPECT_TRUE(samples->children[i]->Has<float>("value", float(i + 1)));
	}
	// The base and the "part" member are both of type Part but go to separate scopes, so their
	// equal field names do not clash: the base has id 11, the member has weight 2.
	EXPECT_TRUE(top.Child("TestPart")->Has<int32_t>("id", 11));
	EXPECT_TRUE(top.Child("part")->Has<float>("weight", 2));
}

TEST_F(ReflectedSerializationTest, DefaultsAreSkippedAndRestored) {
	// Three fields have to be set by hand, since a new Record does not start at the declared
	// defaults.
	Record r;
	r.speed = 2;          // default
	r.small = 5;          // default
	r.order = Order::XY;  // default
	TreeWriter writer;
	ASSERT_TRUE(qn::Serialize(writer, &r, record));
	EXPECT_EQ(writer.root.Find("speed"), nullptr);
	EXPECT_EQ(writer.root.Find("small"), nullptr);
	EXPECT_EQ(writer.root.Find("order"), nullptr);
	// The base is at its defaults only when every base field has a comparator: "id" has none.
	EXPECT_NE(writer.root.Child("TestPart"), nullptr);

	// Starts away from the defaults, so the values found below must come from the read although
	// the document does not mention them.
	Record back = Sample();
	TreeReader reader(writer.root);
	qn::Deserialize(reader, &back, record);
	EXPECT_EQ(back.speed, 2);
	EXPECT_EQ(back.small, 5);
	EXPECT_EQ(back.order, Order::XY);
	EXPECT_EQ(reader.Depth(), 0u);
}

TEST_F(ReflectedSerializationTest, RoundTrip) {
	const Record r = Sample();
	TreeWriter writer;
	ASSERT_TRUE(qn::Serialize(writer, &r, record));
	Record back;
	back.samples.assign(10, 7);
	TreeReader reader(writer.root);
	EXPECT_TRUE(qn::Deserialize(reader, &back, record));
	EXPECT_EQ(back.id, 11);
	EXPECT_EQ(back.weight, 0.5f);
	EXPECT_EQ(back.speed, 3);
	EXPECT_EQ(back.small, -7);
	EXPECT_EQ(back.medium, -300);
	EXPECT_EQ(back.byte, 200);
	EXPECT_EQ(back.word, 60000);
	EXPECT_EQ(back.count, 4000000000u);
	EXPECT_TRUE(back.flag);
	EXPECT_EQ(back.label, "name");
	EXPECT_EQ(back.samples, r.samples); // ten elements before, three after
	EXPECT_EQ(back.chars, r.chars);
	EXPECT_EQ(back.order, Order::YXZ);
	EXPECT_EQ(back.part, r.part);
	// The source holds 8, but the field is excluded from writing, so the value does not travel and
	// the 0 remains.
	EXPECT_EQ(back.hidden, 0);
	EXPECT_EQ(back.twice, 9);
}

TEST_F(ReflectedSerializationTest, FailedFieldReadsRestoreDefaults) {
	// Each row adds one bad or unusual value to an otherwise complete document. `check` is run for
	// the rows whose field has a default; the other rows are compared with the values of Sample.
	struct Case {
		const char *what;
		std::function<void(TreeScope &)> edit;
		bool result;
		std::function<bool(const Record &)> check;
	};
	// The integers lie just past or well past their ranges: 200 is above 127, 40000 above 32767
	// and 256 above 255. "YXZ" is the exception, a valid second name that must be accepted.
	const Case cases[] = {
		{"char out of range", [](TreeScope &s) { s.values.emplace_back("small", int32_t(200)); }, false,
		 [](const Record &r) { return r.small == 5; }},
		{"float given as string", [](TreeScope &s) { s.values.emplace_back("speed", std::string("fast")); }, false,
		 [](const Record &r) { return r.speed == 2; }},
		{"enum text naming no value", [](TreeScope &s) { s.values.emplace_back("order", std::string("ZZZ")); }, false,
		 [](const Record &r) { return r.order == Order::XY; }},
		{"enum given as number", [](TreeScope &s) { s.values.emplace_back("order", int32_t(4)); }, false,
		 [](const Record &r) { return r.order == Order::XY; }},
		{"enum second name", [](TreeScope &s) { s.values.emplace_back("order", std::string("YXZ")); }, false,
		 [](const Record &r) { return r.order == Order::YXZ; }},
		{"short out of range", [](TreeScope &s) { s.values.emplace_back("medium", int32_t(40000)); }, false,
		 [](const Record &r) { return r.medium == 1; }},
		{"unsigned char out of range", [](TreeScope &s) { s.values.emplace_back("byte", uint32_t(256)); }, false,
		 [](const Record &r) { return r.byte == 1; }},
	};
	for (const Case &c : cases) {
		// Every field without default is present, so only the edited field can fail.
		TreeScope doc;
		doc.values = {{"medium", int32_t(1)}, {"byte", uint32_t(1)}, {"word", uint32_t(1)},
		              {"count", uint32_t(1)}, {"flag", true},        {"label", std::string("x")},
		              {"twice", 1.0f}};
		c.edit(doc);
		// The edited value comes last; a read takes the first of a name, so drop the earlier one.
		const std::string edited = doc.values.back().first;
		// The bound leaves out the last entry, which is the edit itself. The names before it
		// differ from one another, so at most one is erased and the index that moves on afterwards
		// skips no second match.
		for (size_t i = 0; i + 1 < doc.values.size(); ++i)
			if (doc.values[i].first == edited)
				doc.values.erase(doc.values.begin() + i);
		Record r = Sample();
		TreeReader reader(doc);
		const bool ok = qn::Deserialize(reader, &r, record);
		// Fields with defaults that fail are restored and do not fail the read; "medium" and
		// "byte" have no default, so their failures turn the result false.
		const bool expect_ok = edited != "medium" && edited != "byte";
		EXPECT_EQ(ok, expect_ok) << c.what;
		if (expect_ok) {
			EXPECT_TRUE(c.check(r)) << c.what;
		} else {
			// A failed read of a field without default leaves the member alone, so the -300 and
			// 200 from Sample are still there.
			EXPECT_EQ(edited == "medium" ? r.medium : int(r.byte), edited == "medium" ? -300 : 200) << c.what;
		}
		// Other fields are still read.
		EXPECT_EQ(r.label, "x") << c.what;
		EXPECT_EQ(r.twice, 1) << c.what;
	}
}

TEST_F(ReflectedSerializationTest, SequencesAndUnknownScopes) {
	TreeScope doc;
	// The returned reference stays valid while the parent gains more children, because the vector
	// holds pointers and the scopes themselves do not move.
	auto add_child = [](TreeScope &parent, const std::string &name) -> TreeScope & {
		parent.children.push_back(std::make_unique<TreeScope>());
		parent.children.back()->name = name;
		return *parent.children.back();
	};
	TreeScope &chars = add_child(doc, "chars");
	// 300 does not fit into int8_t. Its element is kept at 0 and not dropped, so the later ones
	// hold their positions and the result is 65, 0, -1.
	for (int32_t v : {65, 300, -1})
		add_child(chars, "slot").values.emplace_back("value", v);
	// Only children called "slot" become elements, so this 5 is passed over.
	add_child(chars, "other").values.emplace_back("value", int32_t(5));
	add_child(doc, "unknown").values.emplace_back("id", int32_t(5));
	TreeScope &samples = add_child(doc, "samples");
	(void)samples; // no slot: the vector is emptied
	Record r = Sample();
	// With the vector empty beforehand, the 0 in the middle is the start value of a new element
	// and not something left from Sample.
	r.chars.clear();
	TreeReader reader(doc);
	qn::Deserialize(reader, &r, record);
	EXPECT_EQ(r.chars, (std::vector<int8_t>{65, 0, -1}));
	EXPECT_TRUE(r.samples.empty());
	EXPECT_EQ(r.id, 11); // "unknown" matched nothing
	EXPECT_EQ(reader.Depth(), 0u);

	// A top-level sequence.
	std::vector<std::string> strings{"a", "b"};
	// Without a name the slots go straight into the root scope, and the read looks for them there.
	// The old element "z" is replaced.
	TreeWriter writer;
	ASSERT_TRUE(qn::Serialize(writer, &strings, registry.GetType("StringVector")));
	std::vector<std::string> back{"z"};
	TreeReader vector_reader(writer.root);
	EXPECT_TRUE(qn::Deserialize(vector_reader, &back, registry.GetType("StringVector")));
	EXPECT_EQ(back, strings);
}

TEST_F(ReflectedSerializationTest, BasicValuesNeedAName) {
	const float f = 1;
	TreeWriter writer;
	// A basic value is stored as a named value of the current scope, so without a name there is no
	// place for it. The write fails and leaves the scope empty.
	EXPECT_FALSE(qn::Serialize(writer, &f, registry.GetType("Float")));
	EXPECT_TRUE(writer.root.values.empty());
	EXPECT_TRUE(qn::Serialize(writer, &f, registry.GetType("Float"), nullptr, "Value"));
	float back = 0;
	TreeReader reader(writer.root);
	EXPECT_FALSE(qn::Deserialize(reader, &back, registry.GetType("Float")));
	EXPECT_TRUE(qn::Deserialize(reader, &back, registry.GetType("Float"), nullptr, "Value"));
	EXPECT_EQ(back, 1);
	// The value exists but was stored as a float, and an integer read does not convert it.
	EXPECT_FALSE(qn::Deserialize(reader, &back, registry.GetType("Int"), nullptr, "Value"));
}

TEST_F(ReflectedSerializationTest, EnumWritesNeedANamedNumber) {
	const Order unnamed = static_cast<Order>(7);
	TreeWriter writer;
	EXPECT_FALSE(qn::Serialize(writer, &unnamed, order, nullptr, "order"));
	EXPECT_TRUE(writer.root.values.empty());
	// Enums are kept as text, which is why a number without a name has no stored form.
	EXPECT_EQ(order->serializer->GetStorageType(), registry.GetType("String"));

	Record r = Sample();
	// One field that cannot be written makes the write of the whole record fail.
	r.order = unnamed;
	TreeWriter record_writer;
	EXPECT_FALSE(qn::Serialize(record_writer, &r, record));
}

TEST_F(ReflectedSerializationTest, BaseAtDefaultsIsLeftOutAndBasesAreReadAtTheirOffset) {
	qn::TypeField *id = part->FindField("id");
	const int32_t zero = 0;
	// With this default both fields of the base can be compared, so id 0 and weight 1 now count as
	// the base being at its defaults and its scope is left out.
	id->SetDefault(zero);
	Record r;
	r.weight = 1;
	TreeWriter writer;
	ASSERT_TRUE(qn::Serialize(writer, &r, record));
	EXPECT_EQ(writer.root.Child("TestPart"), nullptr);

	// One changed field brings the scope back. The weight is still at its default and is restored
	// by the read, from the 0 of a new Record to 1.
	r.id = 3;
	TreeWriter with_base;
	ASSERT_TRUE(qn::Serialize(with_base, &r, record));
	ASSERT_NE(with_base.root.Child("TestPart"), nullptr);
	Record back;
	TreeReader reader(with_base.root);
	qn::Deserialize(reader, &back, record);
	// The value has to land at the place of Part inside Record. Written to the start of the
	// object, it would overwrite what belongs to Extra.
	EXPECT_EQ(back.id, 3);
	EXPECT_EQ(back.weight, 1);

	// A base scope that cannot be read fails the object and leaves the reader where it began.
	id->default_value.Clear();
	// Takes the default away again. The empty base scope below then lacks an "id" that nothing can
	// restore, and the read fails.
	id->comparator.reset();
	TreeScope doc;
	doc.children.push_back(std::make_unique<TreeScope>());
	doc.children.back()->name = "TestPart";
	TreeReader failing(doc);
	EXPECT_FALSE(qn::Deserialize(failing, &back, record));
	EXPECT_EQ(failing.Depth(), 0u);
}

// Writes a Part as one string value, or asks for the generic walk.
class PartAsText : public qn::TypeSerializer {
public:
	bool Read(qn::DocumentReader &reader, void *object, qn::Type *type, qn::DeserializationContext *context,
	          const std::string &name) override {
		// Notes how many objects are open at the time of the call, or 0 without a context, which
		// the serializer has to accept.
		seen_read = context ? context->object_stack.size() : 0;
		std::string text;
		// Without such a string the document holds the part field by field. The flag is needed
		// here: without it DeserializeValue would pick this serializer again and the two would
		// call each other without end.
		if (!reader.ReadString(name.empty() ? "text" : name, text))
			return qn::DeserializeValue(reader, object, type, context, name, qn::kSerializeBypassSerializer);
		// Only the id is kept in this form, so the weight stays as it was. The text must begin
		// with a number, since stoi throws otherwise.
		static_cast<Part *>(object)->id = std::stoi(text);
		return true;
	}
	bool Write(qn::DocumentWriter &writer, const void *object, qn::Type *, qn::SerializationContext *context,
	           const std::string &name) override {
		seen_write = context ? context->object_stack.size() : 0;
		// The front of the stack is the outermost object, here the one the whole write began with.
		if (context && !context->object_stack.empty())
			outer = context->object_stack.front().object;
		return writer.WriteString(name.empty() ? "text" : name, std::to_string(static_cast<const Part *>(object)->id));
	}
	size_t seen_read = 0, seen_write = 0;
	const void *outer = nullptr;
};

TEST_F(ReflectedSerializationTest, SerializersContextsAndBypass) {
	// The pointer is kept after SetSerializer to look at what the serializer saw during the write
	// and the read.
	auto *text = new PartAsText;
	part->SetSerializer(text);
	Record r = Sample();
	qn::SerializationContext context;
	EXPECT_EQ(context.GetName(), "SerializationContext");
	TreeWriter writer;
	ASSERT_TRUE(qn::Serialize(writer, &r, record, &context));
	// The stack must be empty afterwards: each object put on it during the walk was taken off
	// again.
	EXPECT_TRUE(context.object_stack.empty());
	EXPECT_EQ(text->seen_write, 2u); // the record, then the part
	EXPECT_EQ(text->outer, &r);
	ASSERT_NE(writer.root.Child("part"), nullptr);
	// The field's name is used twice, for the scope around the value and as the name handed to the
	// serializer, so the text is found at "part" inside "part".
	EXPECT_TRUE(writer.root.Child("part")->Has<std::string>("part", "4"));

	qn::DeserializationContext read_context;
	EXPECT_EQ(read_context.GetName(), "DeserializationContext");
	Record back;
	TreeReader reader(writer.root);
	qn::Deserialize(reader, &back, record, &read_context);
	EXPECT_TRUE(read_context.object_stack.empty());
	EXPECT_EQ(text->seen_read, 2u);
	EXPECT_EQ(back.part.id, 4);

	// Bit 0 walks the type generically although it has a serializer.
	Part p{6, 3};
	TreeWriter generic;
	ASSERT_TRUE(qn::SerializeValue(generic, &p, part, nullptr, "", qn::kSerializeBypassSerializer));
	EXPECT_TRUE(generic.root.Has<int32_t>("id", 6));
	EXPECT_TRUE(generic.root.Has<float>("weight", 3));
	Part q;
	TreeReader generic_reader(generic.root);
	EXPECT_TRUE(qn::Deserialize(generic_reader, &q, part)); // falls back to the generic walk
	EXPECT_EQ(q, p);
}

class Doubler : public qn::TypeFieldSerializationHook {
public:
	// Returns a changed copy and leaves the object being written as it is. With twice at 9, the
	// document gets 18.
	qn::TypeValue BeforeWrite(qn::Type *type, const void *value, qn::SerializationContext *) override {
		const float doubled = *static_cast<const float *>(value) * 2;
		return qn::TypeValue(type, &doubled);
	}
	// Works on the member after it was filled and undoes the doubling, so 18 becomes 9 again. The
	// two functions have to stay inverse to each other.
	void AfterRead(qn::Type *, void *value, qn::DeserializationContext *) override {
		*static_cast<float *>(value) /= 2;
		++reads;
	}
	int reads = 0;
};

TEST_F(ReflectedSerializationTest, HooksWrappingScopesAndExcludedFields) {
	auto *hook = new Doubler;
	// The field takes ownership through reset, and the raw pointer is used later to count the
	// reads. It stays valid as long as the field keeps this hook.
	record->FindField("twice")->hook.reset(hook);
	// With a scope name set, the fields go into a child scope of that name and not directly into
	// the root, even for a top-level object.
	record->scope_name = "wrapped";
	Record r = Sample();
	TreeWriter writer;
	ASSERT_TRUE(qn::Serialize(writer, &r, record));
	const TreeScope *wrapped = writer.root.Child("wrapped");
	ASSERT_NE(wrapped, nullptr);
	EXPECT_TRUE(wrapped->Has<float>("twice", 18));

	// Excluded fields are read when the document has them.
	TreeScope doc;
	doc.children.push_back(std::make_unique<TreeScope>());
	doc.children.back()->name = "wrapped";
	// Takes over the values but not the child scopes, so the base, the part and the sequences are
	// absent from this document.
	doc.children.back()->values = wrapped->values;
	doc.children.back()->values.emplace_back("hidden", 5.0f);
	Record back;
	TreeReader reader(doc);
	qn::Deserialize(reader, &back, record);
	EXPECT_EQ(back.twice, 9);
	EXPECT_EQ(hook->reads, 1);
	EXPECT_EQ(back.hidden, 5);
	EXPECT_EQ(reader.Depth(), 0u);

	// A document without the "wrapped" scope has nowhere to read the record from, so the read
	// fails.
	TreeScope empty;
	TreeReader missing(empty);
	EXPECT_FALSE(qn::Deserialize(missing, &back, record));
}

// A keyed container over std::map<std::string, int32_t>.
using IntMap = std::map<std::string, int32_t>;

class IntMapRead : public qn::AssociativeContainerReadInterface {
public:
	IntMapRead(qn::Type *t, const IntMap *m) : AssociativeContainerReadInterface(t), map(m) {}
	uint32_t GetSize() override { return uint32_t(map->size()); }
	// Counts forward from the first entry on each call, which is fine for a few entries. The index
	// must be below GetSize, and keys come out in the map's sorted order.
	void GetKey(std::string &key, uint32_t index) override { key = std::next(map->begin(), index)->first; }
	// The key must be one that GetKey returned, since at() throws on a key that is not in the map.
	void GetValue(qn::TypeValue &value, const std::string &key) override { value.Set(value_type, &map->at(key)); }
	// Entries with a negative value are left out of the document.
	bool Skip(const qn::TypeValue &value) override { return *value.Get<int32_t>() < 0; }
	const IntMap *map;
};

class IntMapWrite : public qn::AssociativeContainerWriteInterface {
public:
	IntMapWrite(qn::Type *t, IntMap *m) : AssociativeContainerWriteInterface(t), map(m) {}
	void Clear() override { map->clear(); }
	// emplace does not overwrite an existing entry and reports false for it, which the read of the
	// container turns into its own failure.
	bool Insert(const std::string &key, const qn::TypeValue &value) override {
		return map->emplace(key, *value.Get<int32_t>()).second;
	}
	IntMap *map;
};

// Gives a new interface object for each call. The container comes as an untyped pointer and must
// be an IntMap, since the casts cannot check it.
class IntMapFactory : public qn::AssociativeContainerInterfaceFactory {
public:
	explicit IntMapFactory(qn::Type *t) : value_type(t) {}
	qn::AssociativeContainerReadInterface *MakeReadInterface(const void *c) override {
		return new IntMapRead(value_type, static_cast<const IntMap *>(c));
	}
	qn::AssociativeContainerWriteInterface *MakeWriteInterface(void *c) override {
		return new IntMapWrite(value_type, static_cast<IntMap *>(c));
	}
	qn::Type *value_type;
};

} // namespace

QN_TYPE_NAME(IntMap, "TestIntMap")

namespace {

TEST_F(ReflectedSerializationTest, KeyedContainers) {
	qn::Type *map_type = registry.DeclareType<IntMap>();
	map_type->SetAssociativeContainerFactory(new IntMapFactory(registry.GetType("Int")));
	IntMap m{{"a", 1}, {"b", -1}, {"c", 3}};
	TreeWriter writer;
	ASSERT_TRUE(qn::Serialize(writer, &m, map_type));
	// Each entry is a scope named after its key. "b" is absent because Skip rejects its -1.
	EXPECT_EQ(writer.root.ChildNames(), (std::vector<std::string>{"a", "c"}));
	IntMap back{{"z", 9}};
	TreeReader reader(writer.root);
	EXPECT_TRUE(qn::Deserialize(reader, &back, map_type));
	// "z" was in the map before and is gone, so a read replaces the contents and does not merge
	// into them.
	EXPECT_EQ(back, (IntMap{{"a", 1}, {"c", 3}}));

	// A duplicate key fails the read.
	TreeScope doc;
	// The second "k" meets the entry made by the first, so Insert returns false. The reader must
	// still end at the top level.
	for (const char *key : {"k", "k"}) {
		doc.children.push_back(std::make_unique<TreeScope>());
		doc.children.back()->name = key;
		doc.children.back()->values.emplace_back("value", int32_t(1));
	}
	TreeReader dup(doc);
	EXPECT_FALSE(qn::Deserialize(dup, &back, map_type));
	EXPECT_EQ(dup.Depth(), 0u);
}

TEST(ReflectedSerialization, BasicTypeHashes) {
	for (const char *name : {"Bool", "Char", "Short", "Int", "UnsignedChar", "UnsignedShort", "UnsignedInt", "Float",
	                         "String"})
		EXPECT_TRUE(qn::IsBasicTypeHash(qn::HashTypeName(name))) << name;
	for (const char *name : {"None", "Function", "CFunction", "IntVector", "Vector3", ""})
		EXPECT_FALSE(qn::IsBasicTypeHash(qn::HashTypeName(name))) << name;
	// The hash of a C++ type is that of its registered name "Float", not of the keyword float.
	EXPECT_EQ(qn::GetTypeNameHash<float>(), qn::HashTypeName("Float"));
}

} // namespace
