#pragma once

namespace Quarrion::EngineCore
{

// In-place discrete Fourier transform of count complex values stored as interleaved
// real and imaginary floats (2 x count floats); count is a power of two. Sign +1
// computes X(k) = sum over j of x(j) e^(+2 pi i jk / count), sign -1 the same with
// e^(-2 pi i jk / count); neither scales. Iterative radix-2 in single precision, the
// twiddle factors advanced by the trigonometric recurrence, so that the voice encoder
// gives the same bits everywhere.
void FastFourierTransform(float* data, unsigned int count, int sign);

} // namespace Quarrion::EngineCore
