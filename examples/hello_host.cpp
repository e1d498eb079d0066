// A small host program: starts the engine foundation and logs what it does.
#include "foundation/format.h"
#include "foundation/log.h"

int main() {
	qn::log(qn::format("Quenor example host: %1").arg("started"));
	qn::log("Quenor example host: done");
	return 0;
}
