#pragma once
// A short-lived cache of each file's fields for bursts of requests: drawing
// the visible rows of the report and building the metadata grid read each file
// from the catalog once, without keeping anything that could go stale.

#include <catalog/Utils.h>
#include <metadata/Properties.h>

#include <wx/stopwatch.h>

#include <cstdint>
#include <map>
#include <set>

class PropertyPool : public Singleton<PropertyPool> {
public:
    ~PropertyPool() override = default;

    // The file's fields, never empty. Whenever more than 100 ms passed since
    // the previous request the cache starts empty again.
    PropertiesPtr Get(int64_t fileId);

    // The process's one stop watch between requests, started by the first one
    // (tests move it with wxStopWatch::Start(ms) instead of sleeping).
    static wxStopWatch& GetStopWatch();

    // The files were read again: their next request reads the catalog.
    void Forget(const std::set<int64_t>& fileIds);

    size_t CachedCount() const { return m_cache.size(); }

private:
    std::map<int64_t, PropertiesPtr> m_cache;
};
