// The suite broker and the one suite it hands out, "QV Param Utils Suite" version 3, with the
// switches that make them fail and the log of suite calls in order.
#pragma once

#include <cstdint>
#include <vector>

#include <qvhost/Host.h>
#include <quorvane/qvx.h>

namespace qvhost {

class EffectInstance;

class SuiteService {
public:
    int32_t Acquire(const char* name, int32_t version, const void** suite);
    int32_t Release(const char* name, int32_t version);
    // The stamp operations; `instance` is the live instance the call names, or null.
    int32_t Capture(const EffectInstance* instance, int32_t index, QvxParamStateStamp* stamp);
    int32_t Compare(const QvxParamStateStamp* a, const QvxParamStateStamp* b, uint8_t* identical);

    bool brokerEnabled = true;
    bool acquireLeavesNull = false;
    int32_t captureResult = 0;
    int32_t compareResult = 0;
    bool recordCalls = false;
    std::vector<SuiteCall> calls;
    int32_t outstanding = 0;

private:
    void Log(SuiteOp op, const char* name = nullptr, int32_t version = 0);
};

}  // namespace qvhost
