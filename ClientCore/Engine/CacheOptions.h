#pragma once

#include <cstdint>

namespace Quarrion::ClientCore
{

// The download cache settings: emptied when the player quits, its size in megabytes
// and the download channel (the number of HTTP connections; 0 also turns validation
// of cached files off).
class CacheOptions
{
public:
    bool bEmptyCacheOnQuit = false;
    uint16_t iCacheSizeInMB = 100;
    uint16_t iDownloadChannel = 1;
};

} // namespace Quarrion::ClientCore
