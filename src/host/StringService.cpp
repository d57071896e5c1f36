/*
 * Turns an effect's key list into a heap-allocated table of texts and serves them by position
 * until release. The set of live tables ties the calls together: Load adds to it, Get and Release
 * look a pointer up there before using it, and the destructor frees what remains. Localised texts
 * affect later loads only, because a table holds its own copies.
 */
#include "StringService.h"

#include <cstring>

#include <qvhost/CommandResult.h>

namespace qvhost {

StringService::~StringService() {
    for (Table* table : tables_) delete table;
}

std::string StringService::TextFor(int32_t index, const char* entry) const {
    // An index override wins over a key override, and both win over the default. Only the first
    // '=' splits, so "A=B=C" has key "A" and default "B=C".
    if (auto it = byIndex_.find(index); it != byIndex_.end()) return it->second;
    // An entry without '=' is all key and has an empty default.
    const char* equals = std::strchr(entry, '=');
    const std::string key = equals == nullptr ? std::string(entry) : std::string(entry, equals);
    if (auto it = byKey_.find(key); it != byKey_.end()) return it->second;
    return equals == nullptr ? std::string() : std::string(equals + 1);
}

QvxErrorCode StringService::Load(void** slot, int32_t) {
    if (slot == nullptr) return kHostErrBadArgument;
    // The slot brings the key list in and takes the table out, so the list must be read before the
    // slot is cleared.
    const auto* list = static_cast<const QvxStringKeyList*>(*slot);
    *slot = nullptr;
    if (failCode_ != 0) {
        if (leavePartial_) {
            auto* partial = new Table;
            tables_.insert(partial);
            *slot = partial;
        }
        return failCode_;
    }
    if (list == nullptr || list->count > kMaxEntries ||
        (list->count != 0 && list->entries == nullptr)) {
        return kHostErrBadArgument;
    }
    auto* table = new Table;
    // A null text ends the list early, whatever its count says.
    for (uint64_t i = 0; i < list->count && list->entries[i].text != nullptr; ++i) {
        table->texts.push_back(TextFor(static_cast<int32_t>(i), list->entries[i].text));
    }
    tables_.insert(table);
    *slot = table;
    return 0;
}

const char* StringService::Get(void* table, int32_t index) const {
    auto* t = static_cast<Table*>(table);
    if (tables_.count(t) == 0 || index < 0 || static_cast<size_t>(index) >= t->texts.size()) {
        return nullptr;
    }
    return t->texts[static_cast<size_t>(index)].c_str();
}

void StringService::Release(void** slot) {
    if (slot == nullptr || *slot == nullptr) return;
    auto* table = static_cast<Table*>(*slot);
    if (tables_.erase(table) != 0) {
        delete table;
    } else {
        faults_.push_back("ReleaseStrings: table is not live");
    }
    *slot = nullptr;
}

void StringService::SetLocalisedText(const std::string& key, const std::string& text) {
    byKey_[key] = text;
}

void StringService::SetLocalisedText(int32_t index, const std::string& text) {
    byIndex_[index] = text;
}

void StringService::FailWith(QvxErrorCode code, bool leavePartialTable) {
    failCode_ = code;
    leavePartial_ = leavePartialTable;
}

}  // namespace qvhost
