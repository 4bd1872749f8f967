#pragma once

#include "EngineCore/HighLevel/Animation/AnimSlerp.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
struct Vector2;
struct Vector3;
struct Vector4;

// A keyed curve: key records (a u32 key frame, then the value's floats) back to back
// in one Buffer, frames strictly increasing, evaluated at a fractional key-frame time
// by linear interpolation (spherical for rotations) and held at the first and last
// values outside the keys.
//
// Guarantees:
// - Every typed operation works only on a curve of the matching key type (float 3,
//   Vector2 4, Vector3 1, Vector4 5, Quaternion 2) and answers false otherwise.
// - A key type outside 1 to 5 has key size 0: such a curve has no usable keys.
// - Nothing reads past the stored keys, whatever a loaded section claimed.
// - A rotation curve keeps, beside its keys, the slerp arc of each key interval: every
//   operation that changes the keys, their type or their size updates it, and
//   evaluating takes the arc from there, with results bit for bit those of computing
//   it from the two keys.
class AnimCurve
{
public:
    enum KeyType : uint8_t
    {
        kKeyTypeNone = 0,
        kKeyTypeVector3 = 1,
        kKeyTypeQuaternion = 2,
        kKeyTypeFloat = 3,
        kKeyTypeVector2 = 4,
        kKeyTypeVector4 = 5,
    };

    static constexpr uint32_t kInvalidKey = 0xFFFFFFFFu;

    AnimCurve() = default;
    ~AnimCurve() = default;
    // The copy computes its own arcs from the copied keys.
    AnimCurve(const AnimCurve& other);
    AnimCurve& operator=(const AnimCurve& other);

    KeyType GetKeyType() const { return eKeyType; }
    uint8_t GetKeySize() const { return iKeySize; }
    uint32_t GetKeyCount() const { return iKeySize ? oKeys.GetDataSize() / iKeySize : 0; }
    // The frame of key index (below GetKeyCount).
    uint32_t GetKeyFrameAt(uint32_t index) const;
    // The key records as stored.
    const Buffer& GetKeys() const { return oKeys; }

    // Sets the type and the key size; the keys are not touched.
    void SetKeyType(KeyType type);
    void ComputeKeySize();
    // The key size of a key type (0 for none and unknown types).
    static uint8_t GetKeySizeOf(uint8_t type);

    uint32_t ComputeSystemMemoryUsed() const { return oKeys.GetDataSize(); }
    // Drops every key; the storage stays.
    void Empty();
    // False when index is not below the key count.
    bool RemoveKeyAt(uint32_t index);

    // Sets both outputs to kInvalidKey, then: at or after the last key lo = last; at or
    // before the first key hi = 0; otherwise f(lo) <= time < f(hi), hi = lo + 1. False
    // without keys.
    bool FindKeyInterval(float time, unsigned int& lo, unsigned int& hi) const;
    // The same answer, found from a hint: the interval that begins at key hint, or the
    // next one, is taken when it holds time (the usual case for a cursor that moves a
    // little each frame); otherwise the keys are halved. hint becomes the first key of
    // the interval found. Any hint gives the right answer.
    bool FindKeyInterval(float time, unsigned int& lo, unsigned int& hi, uint32_t& hint) const;

    // Inserts a key in frame order; false when a key has that frame or the type does
    // not match. Rotations are normalised first unless nearly zero.
    bool AddKey(unsigned int frame, const float& value);
    bool AddKey(unsigned int frame, const Vector2& value);
    bool AddKey(unsigned int frame, const Vector3& value);
    bool AddKey(unsigned int frame, const Vector4& value);
    bool AddKey(unsigned int frame, const Quaternion& value);
    // Replaces the value of the key at frame, else adds the key.
    bool SetKey(unsigned int frame, const float& value);
    bool SetKey(unsigned int frame, const Vector2& value);
    bool SetKey(unsigned int frame, const Vector3& value);
    bool SetKey(unsigned int frame, const Vector4& value);
    bool SetKey(unsigned int frame, const Quaternion& value);
    // The value at time; false without keys or on a type mismatch (out untouched).
    bool Evaluate(float time, float& out) const;
    bool Evaluate(float time, Vector2& out) const;
    bool Evaluate(float time, Vector3& out) const;
    bool Evaluate(float time, Vector4& out) const;
    bool Evaluate(float time, Quaternion& out) const;
    // The value at time, its keys found from a hint as FindKeyInterval does.
    bool Evaluate(float time, Vector3& out, uint32_t& hint) const;
    bool Evaluate(float time, Quaternion& out, uint32_t& hint) const;

    // Multiplies every component of non-rotation keys by factor. True.
    bool Scale(float factor);
    // Removes keys whose value equals both neighbours' byte for byte. True.
    bool Optimize();
    // Rebuilds rotation keys so that no Euler angle jumps by more than pi between
    // neighbours. True.
    bool MakeRotationsContinuous();

    // The curve section; version is the clip file's. Loaded keys are appended. False
    // only when the section cannot be opened; a section whose keys do not fit is
    // skipped with a warning.
    bool Load(File& file, unsigned char version);
    bool Save(File& file);

private:
    template <typename V>
    bool AddKeyOf(unsigned int frame, const V& value, bool replace);
    template <typename V>
    bool EvaluateOf(float time, V& out, uint32_t* hint) const;
    // True, with hint moved there, when the interval that begins at key hint or the
    // next one holds time strictly between its keys' frames as floats: such a time lies
    // strictly between the first and the last key's frames, so FindKeyInterval would
    // give that interval, and it is found on the two keys' memory alone.
    bool FindHintedKeyInterval(float time, uint32_t& hint) const;
    // The interior interval of time, f(first) < time < f(last), by halving.
    void HalveKeyInterval(float time, unsigned int& lo, unsigned int& hi) const;
    // The rotation from key lo to key lo + 1 at h, through the kept arc when there is one.
    Quaternion InterpolateRotation(uint32_t lo, float h) const;
    // Recomputes every kept arc: one per key of a rotation curve, none otherwise.
    void ComputeArcs();
    // Recomputes the arcs of the key intervals that begin at keys first to last (those
    // that exist). The keys must not have changed in number since the arcs matched them.
    void ComputeArcsFrom(uint32_t first, uint32_t last);
    // After the key at index was replaced or inserted: the arcs on both its sides.
    void UpdateArcsAround(uint32_t index, bool inserted);
    // The address of key index's value floats.
    const float* GetValueAt(uint32_t index) const;
    // Finds the key with that frame (true) or the index where it would go (false).
    bool SearchFrame(uint32_t frame, uint32_t& index) const;
    bool ReadKeys(File& file, uint8_t type, uint32_t byteCount, unsigned char version);

    KeyType eKeyType = kKeyTypeNone;
    uint8_t iKeySize = 0;
    Buffer oKeys;
    // Empty, or one per key of a rotation curve: entry i is the arc from key i to key
    // i + 1 (the last one is unused), so that it is inserted and removed with its key.
    Array<AnimSlerpArc, kMemoryCategoryAnimations> aArcs;
};

} // namespace Quarrion::EngineCore
