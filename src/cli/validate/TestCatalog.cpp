/*
 * Holds the table that ties a test's name and strictness level to its function; the help text
 * lists its names, and RunValidate runs its picks in table order.
 */
#include "TestCatalog.h"

namespace qvvalidate {

// The table is built once and lives as long as the process, so ChosenTests can keep pointers to
// its entries. The entry "load" must stay first, because its failure skips only the tests that
// come after it.
const std::vector<ValidationTest>& AllTests() {
    static const std::vector<ValidationTest> tests = {
        {"load", 1, TestLoad},
        {"exports", 1, TestExports},
        {"registration", 1, TestRegistration},
        {"about", 1, TestAbout},
        {"global-setup", 1, TestGlobalSetup},
        {"slider-definitions", 1, TestSliderDefinitions},
        {"render-matrix", 3, TestRenderMatrix},
        {"block-size-identity", 3, TestBlockSizeIdentity},
        {"silence-decays", 3, TestSilenceDecays},
        {"slider-automation", 3, TestSliderAutomation},
        {"slider-end-points", 3, TestSliderEndPoints},
        {"high-quality-continuation", 5, TestHighQualityContinuation},
        {"sequence-restart", 5, TestSequenceRestart},
        {"independent-instances", 5, TestIndependentInstances},
        {"fault-new-handle", 7, TestFaultNewHandle},
        {"fault-lock-handle", 7, TestFaultLockHandle},
        {"moved-blocks", 7, TestMovedBlocks},
        {"threads", 9, TestThreads},
        {"no-render-allocation", 9, TestNoRenderAllocation},
        {"hostile-records", 9, TestHostileRecords},
        {"random-commands", 9, TestRandomCommands},
    };
    return tests;
}

}  // namespace qvvalidate
