/*
 * Draws ImGui widgets for values known only through reflection, so the same code serves objects of
 * different types. KindOf turns a type's registered name into a Kind, and that Kind selects a
 * typed editor. Object fields are read into a local copy, edited there and written back through
 * the field when the widget reports a change. Script parameters follow the same read, edit and
 * write path through the script's Get and Set. ViewTypeValue uses the same classification but only
 * prints. The functions issue widgets into whatever ImGui window is current, so the caller must
 * have begun one.
 */
#include "debug_ui/value_editor.h"

#include "foundation/color.h"
#include "foundation/vector3.h"
#include "foundation/vector4.h"
#include "reflection/basic_types.h"
#include "reflection/math_types.h"
#include "reflection/type.h"
#include "reflection/type_interfaces.h"
#include "reflection/type_registry.h"
#include "reflection/type_value.h"
#include "scene/components/script.h"

#include <imgui.h>

#include <cstdio>
#include <string>

namespace qn {
namespace {

// The value types with a widget, known by their registered names: the registry they come from
// may be any (each copy of the core and each test has its own). The name's hash only narrows the
// search; the name itself decides, since another type's name may hash alike and its values are
// no instances of these.
enum class Kind { Other, Bool, Int, Float, Vector3, Vector4, Color, String };

// Being constexpr, this lets the table in KindOf hold hashes computed at compile time.
constexpr uint32_t Hash(const char *name) { return HashTypeName(name, std::char_traits<char>::length(name)); }

// Classifies a type by hash first and then by name, and returns Kind::Other for a null or unlisted
// type. Callers rely on the result to choose the C++ type they read the value as, so each table
// entry must pair a name with the Kind of the matching C++ type.
Kind KindOf(const Type *type) {
	struct Known {
		uint32_t hash;
		const char *name;
		Kind kind;
	};
	static constexpr Known known[] = {{Hash("Bool"), "Bool", Kind::Bool}, {Hash("Int"), "Int", Kind::Int},
		{Hash("Float"), "Float", Kind::Float}, {Hash("Vector3"), "Vector3", Kind::Vector3},
		{Hash("Vector4"), "Vector4", Kind::Vector4}, {Hash("Color"), "Color", Kind::Color},
		{Hash("String"), "String", Kind::String}};
	if (!type)
		return Kind::Other;
	for (const Known &k : known)
		if (type->GetNameHash() == k.hash && type->name == k.name)
			return k.kind;
	return Kind::Other;
}

// One widget over `value` (an instance of `type`); true when it changed it.
template <typename T> bool Edit(const char *label, T &value);

template <> bool Edit(const char *label, bool &value) { return ImGui::Checkbox(label, &value); }
// The buttons step by 1, or by 100 while Ctrl is held.
template <> bool Edit(const char *label, int32_t &value) { return ImGui::InputInt(label, &value, 1, 100); }
// A step of 0 makes ImGui leave out the plus and minus buttons.
template <> bool Edit(const char *label, float &value) { return ImGui::InputFloat(label, &value, 0, 0, "%.4f"); }
// ImGui writes three consecutive floats from &value.x, so x, y and z must stay adjacent and in
// this order. The Vector4 and Color editors depend on the same layout with four floats.
template <> bool Edit(const char *label, Vector3 &value) { return ImGui::InputFloat3(label, &value.x, "%.4f"); }
template <> bool Edit(const char *label, Vector4 &value) { return ImGui::InputFloat4(label, &value.x, "%.4f"); }
template <> bool Edit(const char *label, Color &value) { return ImGui::ColorEdit4(label, &value.r); }
// ImGui edits a fixed char array, so the text passes through a local buffer that holds 1023 bytes
// and the terminator. The string is assigned only when ImGui reports an edit, so merely drawing
// the widget leaves it untouched.
template <> bool Edit(const char *label, std::string &value) {
	char buffer[1024];
	std::snprintf(buffer, sizeof buffer, "%s", value.c_str());
	if (!ImGui::InputText(label, buffer, sizeof buffer))
		return false;
	value = buffer;
	return true;
}

// Reads the field into a local of T, draws its widget and writes a change back through the field.
template <typename T> void EditField(TypeField &field, void *object, const char *label) {
	// The field copies its value into raw storage, so T must be exactly the field's value type;
	// EditReflectedFields ensures this by choosing T from KindOf.
	T value{};
	field.Get(object, &value);
	if (Edit(label, value))
		field.Set(object, &value);
}

// Shows an enum field as a combo of its registered names. Conversion between the field's value and
// int32_t goes through enum_cast, so an enum type without one gets no widget.
void EditEnumField(TypeField &field, const Type &type, void *object, const char *label) {
	if (!type.enum_cast)
		return;
	const int32_t current = type.enum_cast->ToInt(field.GetValue(object));
	// An index of -1 means that no registered name has the current value; the combo then shows an
	// empty preview and no entry is highlighted.
	int index = -1, i = 0;
	const char *preview = "";
	for (const auto &[name, value] : type.enum_values) {
		// When several names share one value the first in iteration order is shown. With A=0, B=1
		// and C=1, a current value of 1 gives index 1 and the preview "B".
		if (value == current && index < 0) {
			index = i;
			preview = name.c_str();
		}
		++i;
	}
	if (!ImGui::BeginCombo(label, preview))
		return;
	i = 0;
	for (const auto &[name, value] : type.enum_values) {
		// Picking the entry already selected writes nothing, so the field's setter runs only for a
		// different entry.
		if (ImGui::Selectable(name.c_str(), i == index) && i != index)
			field.SetValue(object, type.enum_cast->FromInt(value));
		++i;
	}
	ImGui::EndCombo();
}

} // namespace

// Walks the reflected fields and dispatches on each value type. A field whose type is missing, or
// is neither an enum nor a listed kind, is passed over without a label. `object` must really be an
// instance of `type`, because the fields access it through an untyped pointer.
void EditReflectedFields(const Type *type, void *object, const char *label_suffix) {
	if (!type || !object)
		return;
	for (const auto &[name, field_ptr] : type->fields) {
		TypeField &field = *field_ptr;
		const Type *value_type = field.value_type;
		if (!value_type)
			continue;
		// ImGui derives a widget's id from its label, so a suffix such as "##2" keeps equal field
		// names of two objects apart without showing on screen.
		const std::string label = label_suffix ? name + label_suffix : name;
		const char *l = label.c_str();
		const Kind kind = KindOf(value_type);
		if (kind == Kind::Bool)
			EditField<bool>(field, object, l);
		else if (kind == Kind::Int)
			EditField<int32_t>(field, object, l);
		else if (kind == Kind::Float)
			EditField<float>(field, object, l);
		else if (kind == Kind::Vector3)
			EditField<Vector3>(field, object, l);
		else if (kind == Kind::Vector4)
			EditField<Vector4>(field, object, l);
		else if (kind == Kind::Color)
			EditField<Color>(field, object, l);
		else if (value_type->IsEnum())
			EditEnumField(field, *value_type, object, l);
		else if (kind == Kind::String)
			EditField<std::string>(field, object, l);
	}
}

namespace {

bool IsDeclared(const std::string &declared, const char *lower, const char *registered) {
	return declared == lower || declared == registered;
}

} // namespace

// Draws an input for each parameter declared as an integer or a float and skips the others. The
// declared type decides which widget appears, while the type of the current value decides how that
// value is read.
void EditScriptParameters(Script &script) {
	// A copy: setting a value may reach the list through the script engine.
	const std::vector<std::shared_ptr<ScriptParam>> params = script.parameters.params;
	for (const std::shared_ptr<ScriptParam> &param : params) {
		if (!param)
			continue;
		// Declarations name the type as the script does ("int") or by its registered name ("Int").
		const bool is_int = IsDeclared(param->type, "int", "Int");
		const bool is_float = IsDeclared(param->type, "float", "Float");
		if (!is_int && !is_float)
			continue;
		const TypeValue value = script.Get(param->name);
		// A parameter with no current value is left out rather than shown as 0.
		if (value.IsEmpty() || !value.GetType())
			continue;
		const Kind kind = KindOf(value.GetType());
		if (is_int) {
			// The script may hold a number of the other kind: a float 2.7 appears here as 2, and
			// anything that is not a number as 0. The conversion affects only the display until
			// the user edits it, when an Int replaces the global.
			int32_t v = kind == Kind::Int ? *value.Get<int32_t>() : kind == Kind::Float ? int32_t(*value.Get<float>()) : 0;
			if (ImGui::InputInt(param->name.c_str(), &v, 1, 100))
				script.Set(param->name, MakeTypeValue<int32_t>(v));
		} else {
			// The mirror case: an Int 3 appears as 3.000 and becomes a Float once edited.
			float v = kind == Kind::Float ? *value.Get<float>() : kind == Kind::Int ? float(*value.Get<int32_t>()) : 0.f;
			if (ImGui::InputFloat(param->name.c_str(), &v, 0, 0, "%.3f"))
				script.Set(param->name, MakeTypeValue<float>(v));
		}
	}
}

// Prints one value according to its Kind; an empty value or a type outside the table, enums
// included, appears as "(X)". IsEmpty is tested before the type is asked for.
void ViewTypeValue(const TypeValue &value) {
	const Kind kind = value.IsEmpty() ? Kind::Other : KindOf(value.GetType());
	if (kind == Kind::Other) {
		ImGui::TextUnformatted("(X)");
	} else if (kind == Kind::Bool) {
		ImGui::TextUnformatted(*value.Get<bool>() ? "true" : "false");
	} else if (kind == Kind::Int) {
		ImGui::Text("%d", int(*value.Get<int32_t>()));
	} else if (kind == Kind::Float) {
		ImGui::Text("%.2f", double(*value.Get<float>()));
	} else if (kind == Kind::Vector3) {
		const Vector3 &v = *value.Get<Vector3>();
		ImGui::Text("{%.2f, %.2f, %.2f}", double(v.x), double(v.y), double(v.z));
	} else if (kind == Kind::Vector4) {
		const Vector4 &v = *value.Get<Vector4>();
		ImGui::Text("{%.2f, %.2f, %.2f, %.2f}", double(v.x), double(v.y), double(v.z), double(v.w));
	} else if (kind == Kind::Color) {
		const Color &c = *value.Get<Color>();
		// The button serves only as a swatch, and its click result is ignored. Its id is fixed, so
		// callers showing several values push an id of their own around this call.
		ImGui::ColorButton("##swatch", ImVec4(c.r, c.g, c.b, c.a), ImGuiColorEditFlags_NoTooltip);
		ImGui::SameLine();
		ImGui::Text("{%.2f, %.2f, %.2f, %.2f}", double(c.r), double(c.g), double(c.b), double(c.a));
	} else { // String
		// The text goes in as an argument and not as the format, so a percent sign in the string
		// prints as it is.
		ImGui::Text("%s", value.Get<std::string>()->c_str());
	}
}

} // namespace qn
