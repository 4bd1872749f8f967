#pragma once

#include <cstddef>

namespace Quarrion::EngineCore
{

// The JPEG library's block allocator over the engine allocator (memory category 23,
// textures), each block carrying its size in front so that it can be given back
// exactly. Debian's libjpeg keeps its allocator to itself, so the library does not
// call these; they serve a build whose allocator can be redirected. Safe on any
// thread.

// A block of size bytes, aligned for any type; null for 0 bytes or no memory.
void* JPGMemoryWrapper_malloc(size_t size);
// Gives back a block from JPGMemoryWrapper_malloc; nothing for null.
void JPGMemoryWrapper_free(void* block);

} // namespace Quarrion::EngineCore
