#pragma once
// The widgets application of a test program, created on first need and freed after the last test (so that
// the sanitizer build sees nothing of it left). A fixture that derives from WithApplication first has it
// before any of its members is built.
namespace zbtest {

void ensureApplication();

struct WithApplication {
    WithApplication() { ensureApplication(); }
};

} // namespace zbtest
