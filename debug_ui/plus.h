#pragma once

namespace qn {

// The simplified drawing API object. It holds nothing yet: its batch drawers, default font,
// material and frame clock arrive with the debug UI.
class Plus {
public:
	Plus();
	Plus(const Plus &) = delete;
	Plus &operator=(const Plus &) = delete;
};

// The process-wide instance, created by start-up after the window system; shared with plug-ins.
extern Plus *g_plus;

} // namespace qn
