/*
 * Looks up the host's log and URID map once, at construction, and passes printf-style reports on
 * to the host. Error and Warning share Print, which drops the report when either feature was
 * unusable.
 */
#include "BridgeLog.h"

#include <cstdarg>
#include <cstring>

namespace qvlv2 {

const void* FindFeature(const LV2_Feature* const* features, const char* uri) {
    if (features == nullptr) return nullptr;
    // The feature array ends with a null pointer, not a count.
    for (; *features != nullptr; ++features) {
        if ((*features)->URI != nullptr && std::strcmp((*features)->URI, uri) == 0) {
            return (*features)->data;
        }
    }
    return nullptr;
}

BridgeLog::BridgeLog(const LV2_Feature* const* features) {
    const auto* map = static_cast<const LV2_URID_Map*>(FindFeature(features, LV2_URID__map));
    const auto* log = static_cast<const LV2_Log_Log*>(FindFeature(features, LV2_LOG__log));
    // Returning before log_ is set leaves it null, the one sign Print checks, so the message types
    // are never used unmapped.
    if (map == nullptr || map->map == nullptr || log == nullptr || log->vprintf == nullptr) return;
    log_ = log;
    error_ = map->map(map->handle, LV2_LOG__Error);
    warning_ = map->map(map->handle, LV2_LOG__Warning);
}

void BridgeLog::Print(LV2_URID type, const char* format, va_list args) const {
    if (log_ != nullptr) log_->vprintf(log_->handle, type, format, args);
}

void BridgeLog::Error(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    Print(error_, format, args);
    va_end(args);
}

void BridgeLog::Warning(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    Print(warning_, format, args);
    va_end(args);
}

}  // namespace qvlv2
