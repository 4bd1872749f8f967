#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// Packs the 25 bytes of a per-pass vertex record (GFXDevice::VPUConfig) into its generic
// vertex program key. A draw packs once per pass, so the packing is kept to a handful of
// instructions: with SSSE3 two byte shuffles put every field's bit in key order and one
// mask instruction per half collects them; elsewhere the record is read as words whose
// fields move to their key bits a few at a time. Both give the same key for every
// record, reserved bytes and out-of-range values included (each field is cut to its
// width).
namespace GFXVertexProgramKey
{
uint32_t Pack(const uint8_t* record);
uint32_t PackPortable(const uint8_t* record);
// Whether this processor has the byte shuffle; PackShuffled must not be called without.
bool HasShuffle();
uint32_t PackShuffled(const uint8_t* record);
} // namespace GFXVertexProgramKey

} // namespace Quarrion::EngineCore
