#pragma once

namespace qn {

class Script;
class Type;
class TypeValue;

// One widget per reflected field of `object` (of type `type`), in field-name order; a change is
// written back through the field. `label_suffix` (may be null) is appended to every label.
void EditReflectedFields(const Type *type, void *object, const char *label_suffix = nullptr);

// Integer and float inputs for the "int" and "float" parameters a script declares, over the
// script's current values; a change sets the script global.
void EditScriptParameters(Script &script);

// One read-only line showing a value.
void ViewTypeValue(const TypeValue &value);

} // namespace qn
