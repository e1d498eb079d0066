// The sweep of an unloading module's registrations: which code a module owns, and that every
// registered sweeper runs with that module.

#include "foundation/registration_sweep.h"

#include "foundation/signal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

void function_of_this_program() {}

struct Polymorphic {
	virtual ~Polymorphic() = default;
};

// A registry of this test: entries whose callable lies in the module being swept go.
std::vector<std::function<void()>> test_registry;
int sweeps = 0;

size_t sweep_test_registry(const qn::ModuleCode &module, qn::RemovedCallables &) {
	++sweeps;
	const size_t before = test_registry.size();
	std::erase_if(test_registry, [&module](const std::function<void()> &f) { return module.owns_callable(f); });
	return before - test_registry.size();
}
const qn::SweeperRegistration test_sweeper(&sweep_test_registry);

TEST(ModuleCode, OwnsTheCodeOfItsOwnModuleOnly) {
	const qn::ModuleCode program(reinterpret_cast<const void *>(&function_of_this_program));
	ASSERT_TRUE(program.valid());
	EXPECT_TRUE(program.owns(reinterpret_cast<const void *>(&function_of_this_program)));
	// The C library is another module.
	EXPECT_FALSE(program.owns(reinterpret_cast<const void *>(&std::abort)));
	EXPECT_FALSE(program.owns(nullptr));

	Polymorphic object;
	EXPECT_TRUE(program.owns_object(&object));
	EXPECT_FALSE(program.owns_object<Polymorphic>(nullptr));

	// A callable belongs to the module of its target's type record (a lambda's, or the
	// function-pointer type's where the callable was made) or of the function it points to.
	EXPECT_TRUE(program.owns_callable(std::function<void()>([] {})));
	EXPECT_TRUE(program.owns_callable(std::function<void()>(&function_of_this_program)));
	EXPECT_FALSE(program.owns_callable(std::function<void()>()));

	const qn::ModuleCode nowhere(nullptr);
	EXPECT_FALSE(nowhere.valid());
	EXPECT_FALSE(nowhere.owns(reinterpret_cast<const void *>(&function_of_this_program)));
}

TEST(RegistrationSweep, RunsEveryRegisteredSweeperForTheModule) {
	test_registry = {[] {}, std::function<void()>(), &function_of_this_program};
	const int sweeps_before = sweeps;
	// This program's entries go; the empty one, which holds no code, stays.
	EXPECT_GE(qn::SweepModuleRegistrations(reinterpret_cast<const void *>(&function_of_this_program)), 2u);
	EXPECT_EQ(sweeps, sweeps_before + 1);
	ASSERT_EQ(test_registry.size(), 1u);
	EXPECT_FALSE(test_registry[0]);

	// An address in no module sweeps nothing and runs no sweeper.
	EXPECT_EQ(qn::SweepModuleRegistrations(nullptr), 0u);
	EXPECT_EQ(sweeps, sweeps_before + 1);
	test_registry.clear();
}

TEST(RegistrationSweep, CallablesTakenFromSignalsAreDisconnected) {
	qn::Signal<void()> signal;
	int calls = 0;
	signal.Connect([&calls] { ++calls; });
	signal.Connect(&function_of_this_program);
	const qn::ModuleCode program(reinterpret_cast<const void *>(&function_of_this_program));
	{
		qn::RemovedCallables removed;
		EXPECT_EQ(removed.sweep(signal, program), 2u);
		EXPECT_EQ(signal.ConnectionCount(), 0u);
	}
	signal.Emit();
	EXPECT_EQ(calls, 0);
}

} // namespace
