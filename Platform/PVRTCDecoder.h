#pragma once

#include <cstdint>

namespace Quarrion::Platform
{

// Decoding of PVRTC texture data (PowerVR texture compression, the first version, 2 and
// 4 bits per pixel).
//
// The image is cut into blocks of 4 x 4 pixels (4-bit mode) or 8 x 4 pixels (2-bit
// mode), at least 2 x 2 blocks, each 8 bytes: a 32-bit modulation word, then a 32-bit
// colour word holding two low-resolution colours A and B and a mode bit. Blocks are
// stored in Morton order (block column and row bits interleaved, the row's bit lowest).
// Each pixel's A and B are bilinear blends of the colours of the four blocks whose
// centres surround it (the block grid wraps round), mixed by the pixel's modulation
// weight.

// Bytes of PVRTC data for a width x height image; 0 when a side is 0 or not a power
// of two.
uint64_t GetPVRTCDataSize(uint32_t width, uint32_t height, bool twoBitMode);

// Decodes PVRTC data (GetPVRTCDataSize bytes) into width x height R, G, B, A pixels,
// rows in the order of the data. False, with nothing written, for a side that is 0 or
// not a power of two, or a null pointer.
bool DecompressPVRTC(const void* data, bool twoBitMode, uint32_t width, uint32_t height, unsigned char* rgba);

} // namespace Quarrion::Platform
