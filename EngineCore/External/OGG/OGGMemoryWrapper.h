#pragma once

#include <cstddef>
#include <cstdint>

// The allocation functions that libogg, libvorbis (with vorbisfile) and libtheora are
// meant to call in place of the C library's, so that codec memory is counted by the
// engine allocator in the Sounds category (20). Debian's shared codec libraries are
// built against the C library's allocator and cannot be pointed here without a
// rebuild: on this platform the hooks are only called by code that asks for them, and
// the codecs' own memory is not counted.
//
// Every block carries its requested size in a header in front of the address handed
// out. The header is 16 bytes, not the bare 4-byte size word, so that every block
// stays aligned for any value a codec stores in it. The hooks keep no state and may be
// called from any thread.
namespace Quarrion::EngineCore
{
// Bytes in front of every block of the hooks; the first 4 hold the requested size.
constexpr uint32_t kOGGMemoryHeaderSize = 16;
} // namespace Quarrion::EngineCore

extern "C" {
// A block of size bytes; null for size 0, for a size the allocator cannot take, or when
// it fails.
void* OGGMemoryWrapper_malloc(size_t size);
// count x size zeroed bytes; null for a product of 0 or one that overflows.
void* OGGMemoryWrapper_calloc(size_t count, size_t size);
// A new block of size bytes holding the first min(old, size) bytes of block, which is
// then freed; null block behaves as malloc. Size 0 frees block and answers null. On an
// allocation failure the answer is null and block is untouched.
void* OGGMemoryWrapper_realloc(void* block, size_t size);
// Frees a block of the hooks; null is ignored.
void OGGMemoryWrapper_free(void* block);
}
