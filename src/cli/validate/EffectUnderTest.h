// The effect as one test sees it: loaded fresh into a host of its own, globally set up, with
// instances made the way a host makes them, and the host's books checked when the test ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <qvhost/Effect.h>
#include <qvhost/EffectInstance.h>
#include <qvhost/Host.h>

namespace qvvalidate {

class EffectUnderTest {
public:
    // Loads `path` and runs global set-up; fails the test when either fails.
    explicit EffectUnderTest(const std::string& path);
    EffectUnderTest(const EffectUnderTest&) = delete;
    EffectUnderTest& operator=(const EffectUnderTest&) = delete;

    qvhost::Host& GetHost() { return host_; }
    qvhost::HandleHeap& Heap() { return host_.Heap(); }
    qvhost::Effect& GetEffect() { return *effect_; }

    // Parameter set-up and sequence set-up have run, and must have succeeded.
    std::unique_ptr<qvhost::EffectInstance> NewInstance(int32_t quality);
    // Sequence set-down, which must succeed, and the instance is gone.
    void EndInstance(std::unique_ptr<qvhost::EffectInstance> instance);

    // Fails the test on any misuse of the host's handles seen so far.
    void CheckHeapFaults(const std::string& when);
    // Global set-down, which must succeed; afterwards no handle, lock, string table or suite may
    // be left. Every instance must be gone.
    void Close();

private:
    qvhost::Host host_;
    std::unique_ptr<qvhost::Effect> effect_;
};

// The books of `host` after everything was set down: no handle, lock, string table or suite
// left, no misuse seen. Fails the test with what was found, naming `when`.
void CheckHostIsClean(qvhost::Host& host, const std::string& when);

}  // namespace qvvalidate
