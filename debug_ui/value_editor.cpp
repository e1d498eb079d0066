#include "debug_ui/value_editor.h"

namespace qn {

void EditReflectedFields(const Type *, void *, const char *) {}
void EditScriptParameters(Script &) {}
void ViewTypeValue(const TypeValue &) {}

} // namespace qn
