// Every test of the validator, with the strictness level from which it runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvvalidate {

struct TestContext {
    std::string plugin;
    uint64_t seed = 0;
};

struct ValidationTest {
    const char* name;
    int level;
    void (*run)(const TestContext&);
};

// In the order they run: by level, then as listed.
const std::vector<ValidationTest>& AllTests();

// The tests, one function each, grouped by file.
void TestLoad(const TestContext&);
void TestExports(const TestContext&);
void TestRegistration(const TestContext&);
void TestAbout(const TestContext&);
void TestGlobalSetup(const TestContext&);
void TestSliderDefinitions(const TestContext&);

void TestRenderMatrix(const TestContext&);
void TestBlockSizeIdentity(const TestContext&);
void TestSilenceDecays(const TestContext&);
void TestSliderAutomation(const TestContext&);
void TestSliderEndPoints(const TestContext&);

void TestHighQualityContinuation(const TestContext&);
void TestSequenceRestart(const TestContext&);
void TestIndependentInstances(const TestContext&);

void TestFaultNewHandle(const TestContext&);
void TestFaultLockHandle(const TestContext&);
void TestMovedBlocks(const TestContext&);

void TestThreads(const TestContext&);
void TestNoRenderAllocation(const TestContext&);
void TestHostileRecords(const TestContext&);
void TestRandomCommands(const TestContext&);

}  // namespace qvvalidate
