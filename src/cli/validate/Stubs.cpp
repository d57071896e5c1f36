/*
 * Test bodies that only call Skip, which ends the child process at once, so a run counts them as
 * skipped, not as passed or failed.
 */
#include "TestCatalog.h"
#include "Verdict.h"
namespace qvvalidate {
void TestFaultNewHandle(const TestContext&) { Skip("todo"); }
void TestFaultLockHandle(const TestContext&) { Skip("todo"); }
void TestMovedBlocks(const TestContext&) { Skip("todo"); }
void TestThreads(const TestContext&) { Skip("todo"); }
void TestNoRenderAllocation(const TestContext&) { Skip("todo"); }
void TestHostileRecords(const TestContext&) { Skip("todo"); }
void TestRandomCommands(const TestContext&) { Skip("todo"); }
}
