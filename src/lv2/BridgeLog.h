// Error reports through the host's LV2 log feature, when it offers one (and the URID map the
// log's message types need); otherwise reports go nowhere. Only for non-real-time calls.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

#include <cstdarg>

namespace qvlv2 {

// The first feature named `uri`, or null.
const void* FindFeature(const LV2_Feature* const* features, const char* uri);

class BridgeLog {
public:
    explicit BridgeLog(const LV2_Feature* const* features);

    __attribute__((format(printf, 2, 3))) void Error(const char* format, ...) const;
    __attribute__((format(printf, 2, 3))) void Warning(const char* format, ...) const;

private:
    void Print(LV2_URID type, const char* format, va_list args) const;

    const LV2_Log_Log* log_ = nullptr;
    LV2_URID error_ = 0;
    LV2_URID warning_ = 0;
};

}  // namespace qvlv2
