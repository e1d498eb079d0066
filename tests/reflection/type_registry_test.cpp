/*
 * Checks the type registry and what hangs on its types: names and aliases, casts between bases,
 * fields with defaults, enumeration casts, owning values, methods, comparators, factories and
 * container access. Fixture tests each get a fresh registry filled with the basic declarations. It
 * is also reachable through the global pointer, because values built from a type name or a plain
 * C++ value are given no registry and must still end up with the records the test compares
 * against. Small structs and their declaring helpers stand just before the tests that use them.
 */
#include "reflection/basic_types.h"
#include "reflection/declare.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// A registry with the basic declarations, installed as the process-wide one for the test.
class TypeRegistryTest : public ::testing::Test {
protected:
	// The members are already constructed here, so the global pointer refers to this registry
	// while the basic types are registered.
	void SetUp() override {
		qn::RegisterBasicTypes(&registry);
		qn::RegisterBasicVectorTypes(&registry);
	}

	qn::TypeRegistry registry;
	// Declared after the registry so that it is destroyed first; the registry is still alive when
	// the swap ends.
	const qn_test::ScopedGlobal<qn::TypeRegistry *> registry_swap{qn::g_type_registry, &registry};
};

// A hierarchy whose reflected bases do not sit at the start of the derived objects.
struct Padding {
	virtual ~Padding() = default;
	double pad = 0;
};
struct Root {
	int32_t root = 0;
};
// Padding comes first, so its virtual table pointer and double push Root away from the start. On a
// typical 64-bit layout Root lies at offset 16.
struct Middle : Padding, Root {
	int32_t middle = 0;
};
struct OtherPadding {
	virtual ~OtherPadding() = default;
	int64_t pad[3] = {};
};
// Adds a second shift: typically OtherPadding takes 32 bytes, so Middle lies at 32 and its Root at
// 32 + 16 = 48. A cast from Leaf to Root has to add up both steps.
struct Leaf : OtherPadding, Middle {
	int32_t leaf = 0;
};
struct Unrelated {
	int32_t x = 0;
};

} // namespace

QN_TYPE_NAME(Root, "TestRoot")
QN_TYPE_NAME(Middle, "TestMiddle")
QN_TYPE_NAME(Leaf, "TestLeaf")

namespace {

TEST(TypeName, HashIsFnv1a) {
	const struct {
		const char *text;
		// With the empty text no byte is mixed in, so the expected hash is the bare FNV offset
		// basis.
		uint32_t hash;
	} cases[] = {{"", 2166136261u}, {"a", 0xe40c292cu}, {"foobar", 0xbf9cf968u}};
	// A bare registry is enough here: GetType makes a record for an unknown name, even the empty
	// one.
	qn::TypeRegistry registry;
	for (const auto &c : cases) {
		EXPECT_EQ(qn::HashTypeName(c.text), c.hash) << c.text;
		EXPECT_EQ(registry.GetType(c.text)->GetNameHash(), c.hash) << c.text;
	}
}

TEST_F(TypeRegistryTest, GetTypeFindsOrCreates) {
	qn::Type *geometry = registry.GetType("Geometry");
	EXPECT_EQ(registry.GetType("Geometry"), geometry);
	// A record made by lookup alone has a name but no factory, size or fields, and its native name
	// starts out equal to its name.
	EXPECT_EQ(geometry->factory, nullptr);
	EXPECT_EQ(geometry->size, 0);
	EXPECT_TRUE(geometry->fields.empty());
	EXPECT_EQ(geometry->native_name, "Geometry");

	// Has to be looked up before the native name is set; afterwards the same text leads to the
	// existing record instead of nothing.
	EXPECT_EQ(registry.FindType("qn::Geometry"), nullptr);
	geometry->SetNativeName("qn::Geometry");
	EXPECT_EQ(geometry->native_name, "qn::Geometry");
	EXPECT_EQ(registry.GetType("qn::Geometry"), geometry);
	EXPECT_EQ(registry.FindType("qn::Geometry"), geometry);

	// FindType never creates.
	EXPECT_EQ(registry.FindType("Nowhere"), nullptr);
	// Asked twice on purpose: had the first lookup created a record, this one would find it.
	EXPECT_EQ(registry.FindType("Nowhere"), nullptr);
	qn::Type *nowhere = registry.GetType("Nowhere");
	EXPECT_EQ(registry.FindType("Nowhere"), nowhere);
}

TEST_F(TypeRegistryTest, NameWinsOverAlias) {
	qn::Type *a = registry.GetType("A");
	qn::Type *b = registry.GetType("B");
	// The alias points at b, but a type really named "A" exists, so both lookups must go on
	// answering a.
	registry.AddAlias("A", b);
	EXPECT_EQ(registry.GetType("A"), a);
	EXPECT_EQ(registry.FindType("A"), a);
	registry.AddAlias("C", a);
	// No type is named "C", so the alias decides, and the later of two equal aliases wins.
	registry.AddAlias("C", b);
	EXPECT_EQ(registry.FindType("C"), b);
}

TEST_F(TypeRegistryTest, EqualNameHashesAreOneType) {
	// These two words have the same 32-bit FNV-1a hash. The registry keeps two records for them,
	// yet IsA and Cast treat them as one type and hand the address back unchanged.
	qn::Type *a = registry.GetType("costarring");
	qn::Type *b = registry.GetType("liquid");
	ASSERT_NE(a, b);
	ASSERT_EQ(a->GetNameHash(), b->GetNameHash());
	EXPECT_TRUE(a->IsA(b));
	EXPECT_TRUE(b->IsA(a));
	int object = 0;
	EXPECT_EQ(a->Cast(&object, b), &object);
	EXPECT_EQ(b->Cast(&object, a), &object);
	// A third name with another hash shows that IsA does not simply accept unrelated types.
	EXPECT_FALSE(a->IsA(registry.GetType("declinate")));
}

TEST_F(TypeRegistryTest, CastsFollowTheBaseChainAtAnyOffset) {
	qn::Type *root = registry.DeclareType<Root>();
	qn::Type *middle = registry.DeclareType<Middle>();
	qn::Type *leaf = registry.DeclareType<Leaf>();
	// Each type names just its direct base; that Leaf is also a Root has to be found by following
	// the chain.
	qn::AddBaseType<Middle, Root>(middle);
	qn::AddBaseType<Leaf, Middle>(leaf);
	// A record with no bases, so no chain connects it with Leaf and casts to it must give null.
	qn::Type *unrelated = registry.GetType("Unrelated");

	Leaf object;
	Middle *as_middle = &object;
	Root *as_root = &object;
	// The layout puts both bases away from offset 0, which a pass-through caster would miss.
	ASSERT_NE(static_cast<void *>(as_middle), static_cast<void *>(&object));
	ASSERT_NE(static_cast<void *>(as_root), static_cast<void *>(as_middle));

	EXPECT_TRUE(leaf->IsA(root));
	EXPECT_FALSE(root->IsA(leaf));
	// Two steps up: with the typical offsets the address moves by 32 and then by 16.
	EXPECT_EQ(leaf->Cast(&object, root), as_root);
	EXPECT_EQ(leaf->Cast(&object, middle), as_middle);
	EXPECT_EQ(leaf->Cast(&object, leaf), &object);
	// Cast also works from base to derived. The object pointer must then point at the Root part,
	// and the result is the start of the whole Leaf.
	EXPECT_EQ(root->Cast(as_root, leaf), &object);
	EXPECT_EQ(middle->Cast(as_middle, leaf), &object);
	EXPECT_EQ(root->Cast(as_root, middle), as_middle);
	EXPECT_EQ(leaf->Cast(&object, unrelated), nullptr);
	// UpCast and DownCast are both called on the derived type and take the base as second
	// argument, so only the direction of the pointer change differs.
	EXPECT_EQ(leaf->UpCast(&object, root), as_root);
	EXPECT_EQ(leaf->DownCast(as_root, root), &object);
	EXPECT_EQ(leaf->UpCast(&object, unrelated), nullptr);
	EXPECT_EQ(leaf->UpCast(&object, nullptr), nullptr);
	EXPECT_EQ(leaf->UpCast(nullptr, root), nullptr);

	// A base entry without a caster breaks the chain.
	qn::Type *broken = registry.GetType("Broken");
	broken->AddBase(leaf, nullptr);
	// IsA needs the base entries alone and still succeeds, while Cast needs a caster for each step
	// and gives null in both directions.
	EXPECT_TRUE(broken->IsA(root));
	EXPECT_EQ(broken->Cast(&object, root), nullptr);
	EXPECT_EQ(root->Cast(as_root, broken), nullptr);
}

struct Settings {
	float speed = 0;
	int32_t count = 0;
	std::string label;
	float scaled = 0;
	// Lets the tests compare whole objects, including members that a reset must leave alone.
	bool operator==(const Settings &) const = default;
};

// Access through functions instead of an offset, so that defaults are also tested on a property
// that has no address to offer.
struct ScaledAccessor {
	static float read(const Settings &s) { return s.scaled; }
	static void write(Settings &s, const float &v) { s.scaled = v; }
};

struct Outer {
	Settings inner;
	float weight = 0;
};

} // namespace

QN_TYPE_NAME(Settings, "TestSettings")
QN_TYPE_NAME(Outer, "TestOuter")

namespace {

qn::Type *DeclareSettings(qn::TypeRegistry &registry) {
	qn::Type *t = registry.DeclareType<Settings>();
	// These locals are gone when the function returns, so the fields must not depend on their
	// addresses after that.
	const float speed = 2.5f, scaled = 4;
	const int32_t count = 7;
	t->AddFieldWithDefault("speed", new qn::ClassField<Settings, float>(QN_FIELD_OFFSET(Settings, speed)), &speed);
	t->AddFieldWithDefault("count", new qn::ClassField<Settings, int32_t>(QN_FIELD_OFFSET(Settings, count)), &count);
	t->AddFieldWithDefault("scaled", new qn::ClassProperty<Settings, float, ScaledAccessor>(), &scaled);
	// Added without a default on purpose: tests use it to see how comparing and resetting treat
	// such a field.
	t->AddField("label", new qn::ClassField<Settings, std::string>(QN_FIELD_OFFSET(Settings, label), "file"));
	return t;
}

TEST_F(TypeRegistryTest, DefaultsAreComparedAndRestored) {
	qn::Type *settings = DeclareSettings(registry);
	Settings s{2.5f, 7, "x", 4};
	// "label" has no comparator, so the object never counts as all-default.
	EXPECT_FALSE(settings->HasDefaultValues(&s));
	EXPECT_FALSE(settings->HasDefaultValues(nullptr));
	// Only fields with a default remain after this, so the same object now counts as all-default.
	settings->fields.erase("label");
	EXPECT_TRUE(settings->HasDefaultValues(&s));
	// Changes one member at a time, first a plain field and then the property. Each is put back,
	// so the second round again differs in a single value.
	for (float *member : {&s.speed, &s.scaled}) {
		const float kept = *member;
		*member = 1;
		EXPECT_FALSE(settings->HasDefaultValues(&s));
		*member = kept;
	}
	// A type without fields has nothing that could differ, so the answer is true whatever the
	// object is.
	EXPECT_TRUE(registry.GetType("Empty")->HasDefaultValues(&s));

	s = Settings{9, 9, "x", 9};
	settings->ResetToDefaults(&s);
	// The label stays "x" because its field was erased above; the other three go from 9 to their
	// defaults.
	EXPECT_EQ(s, (Settings{2.5f, 7, "x", 4}));
}

TEST_F(TypeRegistryTest, ResetVisitsFieldsWithoutDefault) {
	DeclareSettings(registry);
	qn::Type *outer = registry.DeclareType<Outer>();
	// Neither field of Outer gets a default, so anything the reset changes must come from the
	// defaults of the nested Settings type.
	outer->AddField("inner", new qn::ClassField<Outer, Settings>(QN_FIELD_OFFSET(Outer, inner)));
	outer->AddField("weight", new qn::ClassField<Outer, float>(QN_FIELD_OFFSET(Outer, weight)));
	Outer o;
	o.inner = Settings{0, 0, "kept", 0};
	o.weight = 3;
	outer->ResetToDefaults(&o);
	// The reset goes into the nested object and restores speed, count and scaled. The label has no
	// default and is kept, as is weight, whose type has no fields to descend into.
	EXPECT_EQ(o.inner, (Settings{2.5f, 7, "kept", 4}));
	EXPECT_EQ(o.weight, 3);
}

TEST_F(TypeRegistryTest, AddFieldReplacesAndResolves) {
	qn::Type *settings = DeclareSettings(registry);
	qn::TypeField *speed = settings->FindField("speed");
	ASSERT_NE(speed, nullptr);
	// AddField has resolved the value type to the registry's own record, so comparing pointers is
	// enough.
	EXPECT_EQ(speed->value_type, registry.GetType("Float"));
	EXPECT_EQ(settings->FindField("label")->hint, "file");

	// Excluded fields are recorded, and forgotten when their field is replaced.
	auto *hidden = new qn::ClassField<Settings, float>(QN_FIELD_OFFSET(Settings, speed));
	// The last argument marks the field as excluded. It takes the place of the earlier "speed"
	// field.
	settings->AddField("speed", hidden, false, true);
	EXPECT_TRUE(registry.IsExcludedField(settings, hidden));
	ASSERT_NE(registry.GetSecondFields(settings), nullptr);
	EXPECT_EQ(registry.GetSecondFields(settings)->size(), 1u);
	settings->AddField("speed", new qn::ClassField<Settings, float>(QN_FIELD_OFFSET(Settings, speed)));
	// After the replacement the lists still exist but are empty, whereas a type that never had an
	// excluded field answers null.
	EXPECT_TRUE(registry.GetExcludedFields(settings)->empty());
	EXPECT_TRUE(registry.GetSecondFields(settings)->empty());
	EXPECT_EQ(registry.GetExcludedFields(registry.GetType("Float")), nullptr);

	// A field whose value type is not declared yet gets an empty record, filled later.
	settings->AddField("later", new qn::ClassField<Settings, int32_t>(0));
	qn::Type *undeclared = registry.GetType("Undeclared");
	auto *field = new qn::ClassField<Settings, int32_t>(0);
	// Must be set before AddField, which turns this name into the type record.
	field->value_type_name = "Undeclared";
	settings->AddField("pending", field);
	EXPECT_EQ(field->value_type, undeclared);
}

TEST_F(TypeRegistryTest, EnumValuesReplaceByName) {
	qn::Type *t = registry.GetType("Mode");
	EXPECT_FALSE(t->IsEnum());
	// AddEnumValue returns the type, which allows chaining. "On" is given twice, so two entries
	// remain and the later value 5 replaces 1.
	t->AddEnumValue("On", 1)->AddEnumValue("Off", 0)->AddEnumValue("On", 5);
	EXPECT_TRUE(t->IsEnum());
	EXPECT_EQ(t->enum_values.size(), 2u);
	EXPECT_EQ(t->enum_values.at("On"), 5);
}

TEST_F(TypeRegistryTest, TypeValueLifecycle) {
	qn::Type *int_type = registry.GetType("Int");
	qn::Type *float_type = registry.GetType("Float");

	qn::TypeValue empty;
	qn::TypeValue copy_of_empty(empty);
	EXPECT_EQ(copy_of_empty.type, nullptr);
	EXPECT_EQ(copy_of_empty.data, nullptr);

	int32_t five = 5;
	qn::TypeValue a(int_type, &five);
	qn::TypeValue b(a);
	// Each value owns its own instance, so a copy must have a different address but equal content.
	EXPECT_NE(a.data, b.data);
	EXPECT_EQ(*b.Get<int32_t>(), 5);

	qn::TypeValue moved(std::move(b));
	// Moving takes over the instance and leaves the source empty, with neither type nor data.
	EXPECT_EQ(b.type, nullptr);
	EXPECT_EQ(b.data, nullptr);
	EXPECT_EQ(*moved.Get<int32_t>(), 5);

	// Assigning an empty value drops the instance and the type along with it.
	moved = empty;
	EXPECT_TRUE(moved.IsEmpty());
	EXPECT_EQ(moved.type, nullptr);

	float half = 0.5f;
	qn::TypeValue f(float_type, &half);
	// The target held an Int until now; assignment changes its type as well as its content.
	a = f;
	EXPECT_EQ(a.type, float_type);
	EXPECT_EQ(*a.Get<float>(), 0.5f);
	void *before = a.data;
	const qn::TypeValue &same = a;
	a = same; // must keep its own instance readable while copying
	EXPECT_EQ(a.data, before);
	EXPECT_EQ(*a.Get<float>(), 0.5f);
	// Source and target are the same instance here, so the old content has to be read before it is
	// given up.
	a.Set(float_type, a.data);
	EXPECT_EQ(*a.Get<float>(), 0.5f);

	// Given a name and no source, the value holds a default-constructed instance, here an empty
	// string.
	qn::TypeValue by_name("String");
	EXPECT_EQ(by_name.type, registry.GetType("String"));
	EXPECT_EQ(*by_name.Get<std::string>(), "");
	const std::string text = "hello";
	qn::TypeValue by_name_copy("String", &text);
	EXPECT_EQ(*by_name_copy.Get<std::string>(), "hello");
	by_name_copy.Clear();
	EXPECT_TRUE(by_name_copy.IsEmpty());

	qn::TypeValue vec("StringVector");
	EXPECT_TRUE(vec.Get<std::vector<std::string>>()->empty());

	// A type without a factory cannot make an instance: the value stays empty.
	qn::TypeValue undeclared(registry.GetType("Undeclared"));
	EXPECT_TRUE(undeclared.IsEmpty());
	EXPECT_EQ(undeclared.type, nullptr);

	qn::TypeValue flag = qn::MakeTypeValue(true);
	EXPECT_EQ(flag.type, registry.GetType("Bool"));
	EXPECT_TRUE(*flag.Get<bool>());
	qn::TypeValue number = qn::MakeTypeValue(int32_t(-3));
	EXPECT_EQ(number.type, int_type);
	EXPECT_EQ(*number.Get<int32_t>(), -3);
}

// 200 does not fit in a signed byte, where the same bits would read as -56, so it shows whether
// widening to int keeps the sign out.
enum class Mode : uint8_t { Off = 0, On = 1, Auto = 200 };

} // namespace

QN_TYPE_NAME(Mode, "TestMode")

namespace {

// The type needs both parts: the cast converts between integers and Mode values, and the named
// entries list its members.
qn::Type *DeclareMode(qn::TypeRegistry &registry) {
	qn::Type *t = registry.DeclareType<Mode>();
	t->SetEnumCast(new qn::ConcreteEnumCast<Mode>(&registry));
	t->AddEnumValue("Off", 0)->AddEnumValue("On", 1)->AddEnumValue("Auto", 200);
	return t;
}

TEST_F(TypeRegistryTest, EnumCastAndGetDataOr) {
	qn::Type *mode = DeclareMode(registry);
	EXPECT_EQ(mode->size, 1);
	qn::TypeValue value = mode->enum_cast->FromInt(200);
	EXPECT_EQ(value.type, mode);
	EXPECT_EQ(*value.Get<Mode>(), Mode::Auto);
	EXPECT_EQ(mode->enum_cast->ToInt(value), 200); // zero-extended
	// An empty value has no data to convert and counts as 0.
	EXPECT_EQ(mode->enum_cast->ToInt(qn::TypeValue()), 0);

	int fallback = 0;
	// An enumeration value answers its own data even when asked for Float. A Float asked for Int
	// falls back, so getting data back is no proof of the requested type.
	EXPECT_EQ(value.GetDataOr(registry.GetType("Float"), &fallback), value.data);
	EXPECT_EQ(qn::TypeValue().GetDataOr(mode, &fallback), &fallback);
	qn::TypeValue f("Float");
	EXPECT_EQ(f.GetDataOr(registry.GetType("Int"), &fallback), &fallback);
	EXPECT_EQ(f.GetDataOr(registry.GetType("Float"), &fallback), f.data);
}

struct Shape {
	virtual ~Shape() = default;
	int32_t sides = 0;
};

struct Holder {
	std::shared_ptr<Shape> shape;
	Mode mode = Mode::Off;
	float value = 0;
};

struct ModeAccessor {
	static Mode read(const Holder &h) { return h.mode; }
	static void write(Holder &h, const Mode &m) { h.mode = m; }
};

} // namespace

QN_TYPE_NAME(Shape, "TestShape")
QN_TYPE_NAME(std::shared_ptr<Shape>, "std::shared_ptr<TestShape>")
QN_TYPE_NAME(Holder, "TestHolder")

namespace {

TEST_F(TypeRegistryTest, SetValueConversions) {
	qn::Type *mode = DeclareMode(registry);
	qn::Type *shape = registry.DeclareType<Shape>();
	qn::Type *shape_ptr = registry.DeclareType<std::shared_ptr<Shape>>();
	// Ties the pointer type to its pointee record, which the accessor reports again further down.
	shape_ptr->SetSharedPtrAccessor(new qn::ConcreteSharedPtrAccessor<Shape>(shape));
	qn::Type *holder = registry.DeclareType<Holder>();
	holder->AddField("shape", new qn::ClassField<Holder, std::shared_ptr<Shape>>(QN_FIELD_OFFSET(Holder, shape)));
	holder->AddField("mode", new qn::ClassField<Holder, Mode>(QN_FIELD_OFFSET(Holder, mode)));
	holder->AddField("mode_property", new qn::ClassProperty<Holder, Mode, ModeAccessor>());
	holder->AddField("value", new qn::ClassField<Holder, float>(QN_FIELD_OFFSET(Holder, value)));
	EXPECT_EQ(holder->FindField("mode")->value_type, mode);

	Holder h;
	h.shape = std::make_shared<Shape>();
	h.shape->sides = 3;
	qn::TypeField *shape_field = holder->FindField("shape");
	qn::TypeField *mode_field = holder->FindField("mode");
	qn::TypeField *value_field = holder->FindField("value");

	// Integers become enumeration values; floats are refused.
	for (qn::TypeField *field : {mode_field, holder->FindField("mode_property")}) {
		// Set back for each field, so that reading On below proves that this field's own SetValue
		// wrote it.
		h.mode = Mode::Off;
		EXPECT_TRUE(field->SetValue(&h, qn::MakeTypeValue(int32_t(1))));
		EXPECT_EQ(h.mode, Mode::On);
		EXPECT_FALSE(field->SetValue(&h, qn::MakeTypeValue(1.0f)));
		EXPECT_EQ(h.mode, Mode::On);
	}

	// The same type is stored, an unrelated one refused.
	EXPECT_TRUE(value_field->SetValue(&h, qn::MakeTypeValue(2.0f)));
	EXPECT_EQ(h.value, 2.0f);
	// There is no numeric conversion into a float field: an int 4 is refused and 2.0 stays.
	EXPECT_FALSE(value_field->SetValue(&h, qn::MakeTypeValue(int32_t(4))));
	// An empty value is refused here, although the shared pointer field below accepts one.
	EXPECT_FALSE(value_field->SetValue(&h, qn::TypeValue()));
	EXPECT_EQ(h.value, 2.0f);

	// A value of the pointed-to class is not a shared pointer: refused, pointer untouched.
	Shape other;
	other.sides = 9;
	std::shared_ptr<Shape> kept = h.shape;
	EXPECT_FALSE(shape_field->SetValue(&h, qn::TypeValue(shape, &other)));
	EXPECT_EQ(h.shape, kept);

	// A shared pointer value is assigned, an empty value clears the pointer.
	auto replacement = std::make_shared<Shape>();
	// The value is built from the address of the shared_ptr itself, not of the Shape, since its
	// data must match the declared type.
	EXPECT_TRUE(shape_field->SetValue(&h, qn::TypeValue(shape_ptr, &replacement)));
	EXPECT_EQ(h.shape, replacement);
	// The accessor takes the address of the smart pointer and answers the raw address of the
	// object it points to.
	EXPECT_EQ(shape_ptr->shared_ptr_accessor->GetPointer(&h.shape), replacement.get());
	EXPECT_EQ(shape_ptr->shared_ptr_accessor->GetPointeeType(), shape);
	EXPECT_TRUE(shape_field->SetValue(&h, qn::TypeValue()));
	EXPECT_EQ(h.shape, nullptr);

	// Addresses: a data member answers its address, a property none.
	EXPECT_EQ(value_field->GetPointer(&h), &h.value);
	EXPECT_EQ(value_field->GetConstPointer(&h), &h.value);
	EXPECT_EQ(holder->FindField("mode_property")->GetPointer(&h), nullptr);
	EXPECT_EQ(holder->FindField("mode_property")->GetConstPointer(&h), nullptr);

	// Reading gives a separate value with the field's type, so no address of the holder is needed
	// to inspect it.
	qn::TypeValue read = mode_field->GetValue(&h);
	EXPECT_EQ(read.type, mode);
	EXPECT_EQ(*read.Get<Mode>(), h.mode);
}

struct Counter {
	int32_t calls = 0;
	int32_t Twice() const { return 2 * base; }
	int32_t base = 21;
};

} // namespace

QN_TYPE_NAME(Counter, "TestCounter")

namespace {

TEST_F(TypeRegistryTest, ConstMethodCalls) {
	qn::Type *int_type = registry.GetType("Int");
	qn::ClassConstMethod<Counter, int32_t> method(int_type, &Counter::Twice);
	EXPECT_EQ(method.GetArgumentCount(), 0);
	EXPECT_EQ(method.GetReturnType(), int_type);
	// The method takes no arguments, so even index 0 is out of range and has no type.
	EXPECT_EQ(method.GetArgumentType(0), nullptr);
	Counter c;
	qn::TypeValue result;
	qn::TypeValue argument = qn::MakeTypeValue(int32_t(1));
	// One argument where none is expected makes the call fail, and the result must stay empty.
	EXPECT_FALSE(method.Call(&c, 1, &argument, &result));
	EXPECT_TRUE(result.IsEmpty());
	// The result pointer may be null when the caller does not want the returned value.
	EXPECT_TRUE(method.Call(&c, 0, nullptr, nullptr));
	EXPECT_TRUE(method.Call(&c, 0, nullptr, &result));
	EXPECT_EQ(result.type, int_type);
	// Twice returns 2 * 21 = 42 for a default Counter.
	EXPECT_EQ(*result.Get<int32_t>(), 42);

	qn::Type *counter = registry.DeclareType<Counter>();
	counter->AddMethod("Twice", new qn::ClassConstMethod<Counter, int32_t>(int_type, &Counter::Twice));
	// Adding a method under a name already in use replaces it, so one entry is left.
	counter->AddMethod("Twice", new qn::ClassConstMethod<Counter, int32_t>(int_type, &Counter::Twice));
	EXPECT_EQ(counter->methods.size(), 1u);
	EXPECT_NE(counter->FindMethod("Twice"), nullptr);
}

TEST_F(TypeRegistryTest, ComparatorsNeedTheSameTypeAndEqualValues) {
	qn::Type *float_type = registry.GetType("Float");
	qn::ConcreteTypeValueComparator<float> equal(float_type);
	// Both sides are the same NaN, so comparing bytes would call them equal; the comparator must
	// follow ==, under which NaN never equals itself.
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const struct {
		qn::TypeValue a, b;
		bool expected;
	} cases[] = {
		{qn::MakeTypeValue(1.0f), qn::MakeTypeValue(1.0f), true},
		{qn::MakeTypeValue(1.0f), qn::MakeTypeValue(2.0f), false},
		{qn::MakeTypeValue(nan), qn::MakeTypeValue(nan), false},
		{qn::MakeTypeValue(0.0f), qn::MakeTypeValue(int32_t(0)), false}, // equal bytes, other type
		{qn::MakeTypeValue(int32_t(0)), qn::MakeTypeValue(int32_t(0)), false}, // not the comparator's type
		{qn::TypeValue(), qn::TypeValue(), false},
	};
	for (size_t i = 0; i < std::size(cases); ++i)
		EXPECT_EQ(equal.Equal(cases[i].a, cases[i].b), cases[i].expected) << i;
}

TEST_F(TypeRegistryTest, FactoriesCopyAndSelfCopy) {
	qn::Type *strings = registry.GetType("StringVector");
	std::vector<std::string> source{"a", "b"};
	void *instance = strings->factory->New();
	strings->factory->Copy(instance, &source);
	// Copying an instance onto itself must leave both strings in place, so the target must not be
	// cleared before it is read.
	strings->factory->Copy(instance, instance);
	EXPECT_EQ(*static_cast<std::vector<std::string> *>(instance), source);
	strings->factory->Delete(instance);
	// Deleting null has to be accepted and do nothing.
	strings->factory->Delete(nullptr);

	// None holds no useful data, yet its factory must support the same steps, including a copy
	// onto itself.
	qn::Type *none = registry.GetType("None");
	void *n = none->factory->New();
	none->factory->Copy(n, n);
	none->factory->Delete(n);
}

TEST_F(TypeRegistryTest, BasicDeclarations) {
	// Sizes are in bytes; both function types take the same space as a String.
	const struct {
		const char *name;
		int32_t size;
	} basics[] = {{"Bool", 1},          {"Char", 1},           {"Short", 2},
	              {"Int", 4},           {"UnsignedChar", 1},   {"UnsignedShort", 2},
	              {"UnsignedInt", 4},   {"Float", 4},          {"String", int32_t(sizeof(std::string))},
	              {"None", 1},          {"Function", int32_t(sizeof(std::string))},
	              {"CFunction", int32_t(sizeof(std::string))}};
	for (const auto &b : basics) {
		qn::Type *t = registry.FindType(b.name);
		ASSERT_NE(t, nullptr) << b.name;
		EXPECT_NE(t->factory, nullptr) << b.name;
		EXPECT_EQ(t->size, b.size) << b.name;
		EXPECT_EQ(t->native_name, b.name);
		EXPECT_TRUE(t->fields.empty() && t->bases.empty() && !t->serializer) << b.name;
	}
	// Checked before the GetType call below, which creates a record under this name. Lookup is by
	// the exact name: "Int" is declared and "int" is not.
	EXPECT_EQ(registry.FindType("int"), nullptr);
	EXPECT_EQ(registry.GetType("int")->factory, nullptr);

	const struct {
		const char *name, *element;
	} vectors[] = {{"CharVector", "Char"},
	               {"ShortVector", "Short"},
	               {"IntVector", "Int"},
	               {"UnsignedCharVector", "UnsignedChar"},
	               {"UnsignedShortVector", "UnsignedShort"},
	               {"UnsignedIntVector", "UnsignedInt"},
	               {"FloatVector", "Float"},
	               {"StringVector", "String"}};
	for (const auto &v : vectors) {
		qn::Type *t = registry.FindType(v.name);
		ASSERT_NE(t, nullptr) << v.name;
		ASSERT_NE(t->container_factory, nullptr) << v.name;
		EXPECT_EQ(t->container_factory->element_type, registry.FindType(v.element)) << v.name;
		// One size serves for the whole table because a vector object holds the same bookkeeping
		// whatever these element types are.
		EXPECT_EQ(t->size, int32_t(sizeof(std::vector<int>)));
		EXPECT_TRUE(t->fields.empty());
	}
	EXPECT_EQ(registry.FindType("BoolVector"), nullptr);

	// Declaring again replaces factories without new records.
	qn::Type *int_type = registry.FindType("Int");
	qn::RegisterBasicTypes(&registry);
	qn::RegisterBasicVectorTypes(&registry);
	EXPECT_EQ(registry.FindType("Int"), int_type);
	EXPECT_NE(int_type->factory, nullptr);
}

TEST_F(TypeRegistryTest, SequenceInterfaces) {
	qn::Type *ints = registry.GetType("IntVector");
	std::vector<int32_t> v{1, 2, 3};
	// The caller owns the interface, while the interface works on v itself, as the element address
	// below shows.
	std::unique_ptr<qn::ContainerReadInterface> read(ints->container_factory->MakeReadInterface(&v));
	ASSERT_EQ(read->GetSize(), 3u);
	EXPECT_EQ(read->element_type, registry.GetType("Int"));
	EXPECT_EQ(*read->Get(1).Get<int32_t>(), 2);
	EXPECT_EQ(read->GetPointer(2), &v[2]);

	std::unique_ptr<qn::ContainerWriteInterface> write(ints->container_factory->MakeWriteInterface(&v));
	// Growing fills the new places with zero elements and keeps the first three.
	EXPECT_TRUE(write->Resize(5));
	EXPECT_EQ(v, (std::vector<int32_t>{1, 2, 3, 0, 0}));
	write->Set(4, qn::MakeTypeValue(int32_t(9)));
	write->Set(3, qn::MakeTypeValue(1.5f)); // not an element: ignored
	write->Set(3, qn::TypeValue());
	// Only the write at index 4 took effect; index 3 keeps its 0 after a value of another type and
	// an empty one.
	EXPECT_EQ(v, (std::vector<int32_t>{1, 2, 3, 0, 9}));
	// Resizing may have moved the elements, so the address must come from the vector as it is now.
	EXPECT_EQ(write->GetPointer(0), &v[0]);
	EXPECT_TRUE(write->Resize(0));
	EXPECT_TRUE(v.empty());
}

} // namespace
