/*
 * Caches each file's fields for requests that come at most 100 ms apart. One static stop watch
 * times the gap and restarts at every request, so a longer pause empties the whole cache before
 * the lookup. Forget drops single files.
 */
#include "PropertyPool.h"

namespace {

// Longest pause between requests that keeps the cache, in milliseconds.
constexpr long kBurstGapMs = 100;

bool s_watchStarted = false;

}  // namespace

wxStopWatch& PropertyPool::GetStopWatch()
{
    static wxStopWatch watch;
    return watch;
}

PropertiesPtr PropertyPool::Get(int64_t fileId)
{
    wxStopWatch& watch = GetStopWatch();
    if (!s_watchStarted) {
        s_watchStarted = true;
        watch.Start();
    }
    if (watch.Time() > kBurstGapMs)
        m_cache.clear();
    watch.Start();

    auto it = m_cache.find(fileId);
    if (it != m_cache.end())
        return it->second;
    PropertiesPtr props = MakeProperties();
    props->ReadDb(fileId);
    m_cache.emplace(fileId, props);
    return props;
}

void PropertyPool::Forget(const std::set<int64_t>& fileIds)
{
    for (int64_t id : fileIds)
        m_cache.erase(id);
}
