#pragma once

#include "download/TDownloadRecord.h"

#include <memory>
#include <vector>

// The records of one download run; owns them and destroys them from the last to the first.
class TDownloadRecordList final {
public:
    TDownloadRecordList();
    ~TDownloadRecordList();
    TDownloadRecordList(const TDownloadRecordList &) = delete;
    TDownloadRecordList &operator=(const TDownloadRecordList &) = delete;

    void Add(std::unique_ptr<TDownloadRecord> record) { FItems.push_back(std::move(record)); }
    int Count() const { return static_cast<int>(FItems.size()); }
    TDownloadRecord &Items(int index) const { return *FItems.at(static_cast<std::size_t>(index)); }

private:
    std::vector<std::unique_ptr<TDownloadRecord>> FItems;
};
