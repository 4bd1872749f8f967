#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdint>
#include <cstring>

namespace Quarrion::EngineCore
{

// A block from the engine allocator (textures category) for the pixels a texture
// creator or file reader converts, decodes or pads on their way to the device; freed
// when it goes out of scope, so that no pixels stay in system memory.
class GFXTextureScratch
{
public:
    GFXTextureScratch() = default;
    ~GFXTextureScratch() { Release(); }
    GFXTextureScratch(const GFXTextureScratch&) = delete;
    GFXTextureScratch& operator=(const GFXTextureScratch&) = delete;

    // Null for an empty size, a size past 32 bits or when memory runs out; zeroed when
    // asked.
    uint8_t* Allocate(uint64_t size, bool zeroed = false)
    {
        Release();
        if (size == 0 || size > UINT32_MAX)
            return nullptr;
        pData = static_cast<uint8_t*>(
            Memory::OptimizedMalloc(static_cast<uint32_t>(size), kMemoryCategoryTextures, __FILE__, __LINE__));
        iSize = pData ? static_cast<uint32_t>(size) : 0;
        if (pData && zeroed)
            std::memset(pData, 0, iSize);
        return pData;
    }
    void Release()
    {
        if (pData)
            Memory::OptimizedFree(pData, iSize);
        pData = nullptr;
        iSize = 0;
    }
    uint8_t* GetData() const { return pData; }

private:
    uint8_t* pData = nullptr;
    uint32_t iSize = 0;
};

} // namespace Quarrion::EngineCore
