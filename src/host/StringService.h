// The host's string tables: LoadStrings reads the effect's key list and builds a table of the
// texts after '=' (or the localised text for a key), GetString looks one up by position.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <quorvane/qvx.h>

namespace qvhost {

class StringService {
public:
    // Entries read from one list at most; a count beyond it is treated as malformed.
    static constexpr uint64_t kMaxEntries = 4096;

    StringService() = default;
    ~StringService();
    StringService(const StringService&) = delete;
    StringService& operator=(const StringService&) = delete;

    QvxErrorCode Load(void** slot, int32_t flags);
    // Null for a table this service did not build or an index it does not have.
    const char* Get(void* table, int32_t index) const;
    void Release(void** slot);

    void SetLocalisedText(const std::string& key, const std::string& text);
    void SetLocalisedText(int32_t index, const std::string& text);
    void FailWith(QvxErrorCode code, bool leavePartialTable);
    size_t LiveTables() const { return tables_.size(); }
    // Releases of a table that is not live (already released, or never built here).
    const std::vector<std::string>& Faults() const { return faults_; }

private:
    struct Table {
        std::vector<std::string> texts;
    };

    std::string TextFor(int32_t index, const char* entry) const;

    std::set<Table*> tables_;
    std::map<std::string, std::string> byKey_;
    std::map<int32_t, std::string> byIndex_;
    QvxErrorCode failCode_ = 0;
    bool leavePartial_ = false;
    std::vector<std::string> faults_;
};

}  // namespace qvhost
