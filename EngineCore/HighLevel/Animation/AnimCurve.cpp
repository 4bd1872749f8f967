/*
 * Keeps a keyed curve as packed records in one buffer and evaluates it at fractional key-frame
 * times. Edits find their place by a binary search on the frame, so records stay in order;
 * evaluation finds the keys around the time, near the caller's hint first and by halving
 * otherwise, then blends them. Rotation curves hold a second array of slerp arcs, aligned entry by
 * entry with the keys and computed from them, so arcs must be refreshed after the key bytes
 * change, not before. Loading appends records, widening the short frames of older files.
 */
#include "EngineCore/HighLevel/Animation/AnimCurve.h"

#include "EngineCore/HighLevel/Animation/AnimSlerp.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace Quarrion::EngineCore
{

namespace
{
// Sections of this clip file version and later store u32 frames; older ones u16 frames.
constexpr unsigned char kFirstWideFrameVersion = 4;
constexpr uint32_t kFrameSize = 4;
// Short frames exist only in files: ReadKeys widens them, so records in memory start with
// kFrameSize bytes of frame.
constexpr uint32_t kOldFrameSize = 2;

// The key type and float count of each value kind.
template <typename V>
struct KeyTraits;
template <>
struct KeyTraits<float>
{
    static constexpr AnimCurve::KeyType kType = AnimCurve::kKeyTypeFloat;
    static constexpr uint32_t kCount = 1;
};
template <>
struct KeyTraits<Vector2>
{
    static constexpr AnimCurve::KeyType kType = AnimCurve::kKeyTypeVector2;
    static constexpr uint32_t kCount = 2;
};
template <>
struct KeyTraits<Vector3>
{
    static constexpr AnimCurve::KeyType kType = AnimCurve::kKeyTypeVector3;
    static constexpr uint32_t kCount = 3;
};
template <>
struct KeyTraits<Vector4>
{
    static constexpr AnimCurve::KeyType kType = AnimCurve::kKeyTypeVector4;
    static constexpr uint32_t kCount = 4;
};
// Shares its float count and its 20-byte record with Vector4, so only the key type tells the two
// apart.
template <>
struct KeyTraits<Quaternion>
{
    static constexpr AnimCurve::KeyType kType = AnimCurve::kKeyTypeQuaternion;
    static constexpr uint32_t kCount = 4;
};

// The value types are plain runs of floats: their bytes are the key's value bytes.
template <typename V>
constexpr bool kIsRunOfFloats = sizeof(V) == KeyTraits<V>::kCount * sizeof(float);
// Padding in one of these types would make the memcpy calls of sizeof(V) bytes run past the value
// part of a record.
static_assert(kIsRunOfFloats<Vector2> && kIsRunOfFloats<Vector3> && kIsRunOfFloats<Vector4> &&
              kIsRunOfFloats<Quaternion>);

template <typename V>
V ReadValue(const float* values)
{
    V value;
    std::memcpy(static_cast<void*>(&value), values, sizeof(V));
    return value;
}

// Leaves other value kinds as they are; the specialisation below rescales quaternions, for example
// (0, 0, 0, 2) to (0, 0, 0, 1).
template <typename V>
V Normalised(const V& value)
{
    return value;
}
template <>
Quaternion Normalised(const Quaternion& value)
{
    Quaternion q = value;
    const float length = std::sqrt(q.GetSquaredLength());
    // A quaternion of almost no length is kept as given, because dividing by its length would give
    // huge or non-finite components.
    if (length > Math_k_fEps)
    {
        const float factor = 1.0f / length;
        q = Quaternion(q.x * factor, q.y * factor, q.z * factor, q.w * factor);
    }
    return q;
}

// Blends component by component: 2 and 6 at h = 0.25 give 2 + 0.25 * 4 = 3. Quaternions go through
// InterpolateRotation instead.
template <typename V>
V Interpolate(const float* a, const float* b, float h)
{
    float out[KeyTraits<V>::kCount];
    for (uint32_t i = 0; i < KeyTraits<V>::kCount; ++i)
        out[i] = a[i] + h * (b[i] - a[i]);
    return ReadValue<V>(out);
}
} // namespace

AnimCurve::AnimCurve(const AnimCurve& other)
    : eKeyType(other.eKeyType)
    , iKeySize(other.iKeySize)
    , oKeys(other.oKeys)
{
    ComputeArcs();
}

AnimCurve& AnimCurve::operator=(const AnimCurve& other)
{
    if (&other == this)
        return *this;
    eKeyType = other.eKeyType;
    iKeySize = other.iKeySize;
    oKeys = other.oKeys;
    ComputeArcs();
    return *this;
}

void AnimCurve::ComputeArcs()
{
    const uint32_t count = GetKeyCount();
    if (eKeyType != kKeyTypeQuaternion || count == 0)
    {
        aArcs.RemoveAll(true);
        return;
    }
    // Keeps the storage, since the array is filled again at once to one entry per key.
    aArcs.RemoveAll(false);
    // Without room for every arc there are none: evaluation then computes them.
    if (aArcs.AddEmpty(count, true) == Array<AnimSlerpArc>::kInvalidIndex)
        return;
    ComputeArcsFrom(0, count - 1);
}

void AnimCurve::ComputeArcsFrom(uint32_t first, uint32_t last)
{
    const uint32_t count = aArcs.GetCount();
    // The last key starts no interval, so its entry is never computed. With no arcs kept, count is
    // 0 and the loop does nothing, which lets callers skip that check.
    for (uint32_t i = first; i <= last && i + 1 < count; ++i)
        aArcs[i] = ComputeAnimSlerpArc(ReadValue<Quaternion>(GetValueAt(i)), ReadValue<Quaternion>(GetValueAt(i + 1)));
}

inline Quaternion AnimCurve::InterpolateRotation(uint32_t lo, float h) const
{
    const Quaternion a = ReadValue<Quaternion>(GetValueAt(lo));
    const Quaternion b = ReadValue<Quaternion>(GetValueAt(lo + 1));
    // Arc lo is valid only if key lo + 1 also has an entry. When the arc array is empty, the arc
    // is worked out from the two keys on each call.
    return lo + 1 < aArcs.GetCount() ? AnimSlerp(a, b, aArcs[lo], h) : AnimSlerp(a, b, h);
}

// A key size is the 4-byte frame plus 4 bytes per float, so Vector3 takes 4 + 3 * 4 = 16. It must
// agree with the float counts in KeyTraits.
uint8_t AnimCurve::GetKeySizeOf(uint8_t type)
{
    switch (type)
    {
    case kKeyTypeVector3:
        return 16;
    case kKeyTypeQuaternion:
        return 20;
    case kKeyTypeFloat:
        return 8;
    case kKeyTypeVector2:
        return 12;
    case kKeyTypeVector4:
        return 20;
    default:
        return 0;
    }
}

// Bytes already stored are read with the new record size from here on: 80 bytes are five Vector3
// keys but four Vector4 keys.
void AnimCurve::SetKeyType(KeyType type)
{
    eKeyType = type;
    ComputeKeySize();
}

void AnimCurve::ComputeKeySize()
{
    iKeySize = GetKeySizeOf(eKeyType);
    ComputeArcs();
}

uint32_t AnimCurve::GetKeyFrameAt(uint32_t index) const
{
    uint32_t frame;
    std::memcpy(&frame, oKeys.GetData() + index * iKeySize, kFrameSize);
    return frame;
}

const float* AnimCurve::GetValueAt(uint32_t index) const
{
    // The value follows the frame: key 2 of a Vector3 curve has its floats at byte 2 * 16 + 4 =
    // 36. The index is not checked, and the pointer is only good until the buffer changes.
    return reinterpret_cast<const float*>(oKeys.GetData() + index * iKeySize + kFrameSize);
}

// The key type and key size stay, so keys of the same type can be added straight away.
void AnimCurve::Empty()
{
    oKeys.SetDataSize(0);
    aArcs.RemoveAll(false);
}

bool AnimCurve::RemoveKeyAt(uint32_t index)
{
    if (index >= GetKeyCount())
        return false;
    oKeys.RemoveMid(index * iKeySize, (index + 1) * iKeySize);
    // Entry i belongs to key i, so it leaves with its key. The key before the gap now leads to a
    // different key and needs a new arc; removing key 0 leaves no such predecessor.
    if (aArcs.GetCount() != 0)
    {
        aArcs.RemoveAt(index, 1);
        if (index != 0)
            ComputeArcsFrom(index - 1, index - 1);
    }
    return true;
}

bool AnimCurve::FindHintedKeyInterval(float time, uint32_t& hint) const
{
    // Key candidate + 1 exists when its bytes do: no division for the key count.
    const uint64_t size = oKeys.GetDataSize();
    // Counting in 64 bits keeps a hint of kInvalidKey from wrapping round to key 0; the size check
    // below then rejects it.
    for (uint64_t candidate = hint; iKeySize != 0 && candidate <= uint64_t(hint) + 1; ++candidate)
    {
        if ((candidate + 2) * iKeySize > size)
            return false;
        const uint32_t first = GetKeyFrameAt(static_cast<uint32_t>(candidate));
        const uint32_t next = GetKeyFrameAt(static_cast<uint32_t>(candidate) + 1);
        // Both comparisons are strict, so NaN and times exactly on a key fall through to the full
        // search. Passing them also means time is positive and below 2^32, which makes the cast to
        // an integer valid.
        if (time > static_cast<float>(first) && time < static_cast<float>(next))
        {
            const uint32_t whole = static_cast<uint32_t>(time);
            if (first <= whole && whole < next)
            {
                hint = static_cast<uint32_t>(candidate);
                return true;
            }
        }
    }
    return false;
}

bool AnimCurve::FindKeyInterval(float time, unsigned int& lo, unsigned int& hi) const
{
    uint32_t hint = kInvalidKey;
    return FindKeyInterval(time, lo, hi, hint);
}

bool AnimCurve::FindKeyInterval(float time, unsigned int& lo, unsigned int& hi, uint32_t& hint) const
{
    lo = kInvalidKey;
    hi = kInvalidKey;
    const uint32_t count = GetKeyCount();
    if (FindHintedKeyInterval(time, hint))
    {
        lo = hint;
        hi = hint + 1;
        return true;
    }
    if (count == 0)
        return false;
    // This test comes before the one for the first key, so a curve with one key answers lo = 0 at
    // its frame and hi = 0 before it. Outside the keys the hint is left unchanged.
    if (time >= static_cast<float>(GetKeyFrameAt(count - 1)))
    {
        lo = count - 1;
        return true;
    }
    // NaN compares false with everything, so it is caught here and takes the first key's value
    // instead of reaching the integer cast.
    if (time <= static_cast<float>(GetKeyFrameAt(0)) || std::isnan(time))
    {
        hi = 0;
        return true;
    }
    // f(first) < time < f(last). Frames are whole numbers, so f <= time exactly when
    // f <= floor(time), and time < f exactly when floor(time) < f: the interval is
    // found comparing integers.
    const uint32_t whole = static_cast<uint32_t>(time);
    // Catches times exactly on a key, which the strict check refused: with keys at 0, 10 and 20,
    // time 10 and hint 0, candidate 0 fails on 10 < 10 and candidate 1 succeeds. A hint of
    // kInvalidKey is not below count - 1, so the loop is skipped.
    for (uint32_t candidate = hint; candidate < count - 1 && candidate <= hint + 1; ++candidate)
    {
        if (GetKeyFrameAt(candidate) <= whole && whole < GetKeyFrameAt(candidate + 1))
        {
            lo = hint = candidate;
            hi = candidate + 1;
            return true;
        }
    }
    HalveKeyInterval(time, lo, hi);
    hint = lo;
    return true;
}

void AnimCurve::HalveKeyInterval(float time, unsigned int& lo, unsigned int& hi) const
{
    // Halves [low, high) keeping f(low) <= time < f(high).
    const uint32_t whole = static_cast<uint32_t>(time);
    uint32_t low = 0;
    uint32_t high = GetKeyCount() - 1;
    // For frames 0, 10, 20, 30, 40 and time 25, middle 2 raises low to 2, then middle 3 lowers
    // high to 3, giving keys 2 and 3. The caller has made sure that time lies between the first
    // and last frames.
    while (high - low > 1)
    {
        const uint32_t middle = low + (high - low) / 2;
        if (GetKeyFrameAt(middle) <= whole)
            low = middle;
        else
            high = middle;
    }
    lo = low;
    hi = low + 1;
}

// Searching 15 among 0, 10, 20 moves low past key 1, then high down to 2, so index 2 is where the
// new key goes. An empty curve gives index 0.
bool AnimCurve::SearchFrame(uint32_t frame, uint32_t& index) const
{
    uint32_t low = 0;
    uint32_t high = GetKeyCount();
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        const uint32_t middleFrame = GetKeyFrameAt(middle);
        if (middleFrame == frame)
        {
            index = middle;
            return true;
        }
        if (middleFrame < frame)
            low = middle + 1;
        else
            high = middle;
    }
    index = low;
    return false;
}

template <typename V>
bool AnimCurve::AddKeyOf(unsigned int frame, const V& value, bool replace)
{
    // Tested before anything is touched, so a value of the wrong kind leaves the curve unchanged.
    if (eKeyType != KeyTraits<V>::kType || iKeySize == 0)
        return false;
    const V stored = Normalised(value);
    uint32_t index;
    if (SearchFrame(frame, index))
    {
        if (!replace)
            return false;
        std::memcpy(oKeys.GetData() + index * iKeySize + kFrameSize, &stored, sizeof(V));
        UpdateArcsAround(index, false);
        return true;
    }
    // Frame and value are joined first so that the record goes in with one insertion, at the index
    // SearchFrame gave, which keeps the frames strictly increasing.
    uint8_t record[sizeof(uint32_t) + sizeof(V)];
    std::memcpy(record, &frame, kFrameSize);
    std::memcpy(record + kFrameSize, &stored, sizeof(V));
    if (!oKeys.InsertDataAt(iKeySize, record, index * iKeySize))
        return false;
    // Runs after the insertion because the new arcs are computed from the stored keys, the new one
    // included.
    UpdateArcsAround(index, true);
    return true;
}

void AnimCurve::UpdateArcsAround(uint32_t index, bool inserted)
{
    if (eKeyType != kKeyTypeQuaternion)
        return;
    // The first key of a curve, or arcs that could not all be kept: all of them anew.
    if (inserted && (aArcs.GetCount() == 0 || !aArcs.InsertEmptyAt(index)))
    {
        ComputeArcs();
        return;
    }
    // A key ends one interval and begins the next, so both arcs depend on it. Key 0 has only the
    // second, and for the last key ComputeArcsFrom stops after the first.
    ComputeArcsFrom(index != 0 ? index - 1 : 0, index);
}

// AddKey passes false and so refuses a frame already in use; SetKey passes true and overwrites
// that key's value.
bool AnimCurve::AddKey(unsigned int frame, const float& value) { return AddKeyOf(frame, value, false); }
bool AnimCurve::AddKey(unsigned int frame, const Vector2& value) { return AddKeyOf(frame, value, false); }
bool AnimCurve::AddKey(unsigned int frame, const Vector3& value) { return AddKeyOf(frame, value, false); }
bool AnimCurve::AddKey(unsigned int frame, const Vector4& value) { return AddKeyOf(frame, value, false); }
bool AnimCurve::AddKey(unsigned int frame, const Quaternion& value) { return AddKeyOf(frame, value, false); }
bool AnimCurve::SetKey(unsigned int frame, const float& value) { return AddKeyOf(frame, value, true); }
bool AnimCurve::SetKey(unsigned int frame, const Vector2& value) { return AddKeyOf(frame, value, true); }
bool AnimCurve::SetKey(unsigned int frame, const Vector3& value) { return AddKeyOf(frame, value, true); }
bool AnimCurve::SetKey(unsigned int frame, const Vector4& value) { return AddKeyOf(frame, value, true); }
bool AnimCurve::SetKey(unsigned int frame, const Quaternion& value) { return AddKeyOf(frame, value, true); }

template <typename V>
bool AnimCurve::EvaluateOf(float time, V& out, uint32_t* hint) const
{
    if (eKeyType != KeyTraits<V>::kType)
        return false;
    unsigned int lo, hi;
    uint32_t noHint = kInvalidKey;
    // The usual case of a slowly moving cursor ends here without counting keys. If the hint
    // misses, FindKeyInterval handles the ends, times on a key and the full search.
    if (hint && FindHintedKeyInterval(time, *hint))
    {
        lo = *hint;
        hi = lo + 1;
    }
    else if (!FindKeyInterval(time, lo, hi, hint ? *hint : noHint))
        return false;
    if (hi == kInvalidKey)
    {
        out = ReadValue<V>(GetValueAt(lo));
        return true;
    }
    if (lo == kInvalidKey)
    {
        out = ReadValue<V>(GetValueAt(hi));
        return true;
    }
    const float first = static_cast<float>(GetKeyFrameAt(lo));
    const float span = static_cast<float>(GetKeyFrameAt(hi)) - first;
    // Large neighbouring frames can round to the same float, such as 16777216 and 16777217; h is
    // then 0 instead of 0 / 0. Normally, time 12.5 between frames 10 and 20 gives h = 0.25.
    const float h = std::fabs(span) < Math_k_fEps ? 0.0f : (time - first) / span;
    if constexpr (std::is_same_v<V, Quaternion>)
        out = InterpolateRotation(lo, h);
    else
        out = Interpolate<V>(GetValueAt(lo), GetValueAt(hi), h);
    return true;
}

bool AnimCurve::Evaluate(float time, float& out) const { return EvaluateOf(time, out, nullptr); }
bool AnimCurve::Evaluate(float time, Vector2& out) const { return EvaluateOf(time, out, nullptr); }
bool AnimCurve::Evaluate(float time, Vector3& out) const { return EvaluateOf(time, out, nullptr); }
bool AnimCurve::Evaluate(float time, Vector4& out) const { return EvaluateOf(time, out, nullptr); }
bool AnimCurve::Evaluate(float time, Quaternion& out) const { return EvaluateOf(time, out, nullptr); }
bool AnimCurve::Evaluate(float time, Vector3& out, uint32_t& hint) const { return EvaluateOf(time, out, &hint); }
bool AnimCurve::Evaluate(float time, Quaternion& out, uint32_t& hint) const { return EvaluateOf(time, out, &hint); }

// Rotations are left alone and still answer true. Since only rotation curves keep arcs, no arc
// needs refreshing here.
bool AnimCurve::Scale(float factor)
{
    if (eKeyType == kKeyTypeQuaternion || iKeySize == 0)
        return true;
    // A Vector3 key gives (16 - 4) / 4 = 3 floats; the largest key type gives 4, which is the size
    // of the values array.
    const uint32_t floatCount = (iKeySize - kFrameSize) / sizeof(float);
    const uint32_t count = GetKeyCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        float values[4];
        uint8_t* at = oKeys.GetData() + i * iKeySize + kFrameSize;
        std::memcpy(values, at, floatCount * sizeof(float));
        for (uint32_t c = 0; c < floatCount; ++c)
            values[c] *= factor;
        std::memcpy(at, values, floatCount * sizeof(float));
    }
    return true;
}

bool AnimCurve::Optimize()
{
    if (GetKeyCount() <= 2)
        return true;
    const uint32_t valueSize = iKeySize - kFrameSize;
    // Starting at 1 and stopping before the last key preserves both ends, so the curve covers the
    // same frames.
    uint32_t i = 1;
    while (i + 1 < GetKeyCount())
    {
        const uint8_t* value = oKeys.GetData() + i * iKeySize + kFrameSize;
        // After a removal the next key slides into place i, so i stays put. Four equal keys at 0,
        // 10, 20, 30 shrink to those at 0 and 30. RemoveKeyAt keeps the arcs of a rotation curve
        // in step.
        if (std::memcmp(value, value - iKeySize, valueSize) == 0 && std::memcmp(value, value + iKeySize, valueSize) == 0)
            RemoveKeyAt(i);
        else
            ++i;
    }
    return true;
}

bool AnimCurve::MakeRotationsContinuous()
{
    if (eKeyType != kKeyTypeQuaternion || GetKeyCount() <= 2)
        return true;
    for (uint32_t i = 1; i < GetKeyCount(); ++i)
    {
        Vector3 previous, current;
        // If either key yields no angles, the current key stays as it is and the walk moves on.
        if (!ReadValue<Quaternion>(GetValueAt(i - 1)).GetAngles(previous) ||
            !ReadValue<Quaternion>(GetValueAt(i)).GetAngles(current))
            continue;
        float* previousAngles = &previous.x;
        float* angles = &current.x;
        bool changed = false;
        for (int axis = 0; axis < 3; ++axis)
        {
            // Shifts an angle by a full turn when it lies more than half a turn from the previous
            // key's: after 3.0, an angle of -3.0 differs by 6.0 and becomes about 3.28.
            if (angles[axis] - previousAngles[axis] > Math_k_fPi)
            {
                angles[axis] -= Math_k_f2Pi;
                changed = true;
            }
            else if (previousAngles[axis] - angles[axis] > Math_k_fPi)
            {
                angles[axis] += Math_k_f2Pi;
                changed = true;
            }
        }
        if (!changed)
            continue;
        Quaternion rebuilt;
        rebuilt.SetAngles(current.x, current.y, current.z);
        std::memcpy(oKeys.GetData() + i * iKeySize + kFrameSize, &rebuilt, sizeof(Quaternion));
    }
    // The loop writes values straight into the records, bypassing SetKey, so all arcs are
    // recomputed once at the end.
    ComputeArcs();
    return true;
}

bool AnimCurve::Load(File& file, unsigned char version)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    uint8_t type = 0;
    uint32_t byteCount = 0;
    file >> type >> byteCount;
    // The result is not passed on: rejected keys still count as a loaded section. The arcs are
    // rebuilt either way, because ReadKeys may have changed the key type or appended keys.
    ReadKeys(file, type, byteCount, version);
    ComputeArcs();
    file.EndReadSection();
    return true;
}

// Checks the stored keys against the section before any of them is taken: a count that
// does not fit the section, a key size that cannot hold a frame, or keys of another
// type than those already held would make records that no longer line up.
bool AnimCurve::ReadKeys(File& file, uint8_t type, uint32_t byteCount, unsigned char version)
{
    const uint8_t keySize = GetKeySizeOf(type);
    if (GetKeyCount() != 0 && type != eKeyType)
    {
        Log::WarningF(kLogCategoryAnimation, "Anim curve : keys of type %u cannot follow keys of type %u, skipping them",
                      type, eKeyType);
        return false;
    }
    eKeyType = static_cast<KeyType>(type);
    iKeySize = keySize;
    if (byteCount == 0)
        return true;
    // Checked before AddData, so a count larger than the section never leads to an allocation of
    // that size.
    if (byteCount > file.GetBytesLeftInSection())
    {
        Log::WarningF(kLogCategoryAnimation, "Anim curve : %u key bytes do not fit in the section, skipping them", byteCount);
        return false;
    }
    const uint32_t storedKeySize = version >= kFirstWideFrameVersion ? keySize : keySize - kOldFrameSize;
    // The test for key size 0 must come first: for unknown types storedKeySize may be 0, and the
    // remainder would then divide by zero.
    if (keySize == 0 || byteCount % storedKeySize != 0)
    {
        Log::WarningF(kLogCategoryAnimation, "Anim curve : %u key bytes of key type %u do not make whole keys, skipping them",
                      byteCount, type);
        return false;
    }
    // An older Vector3 key takes 14 bytes in the file, so 42 bytes are 3 keys, which fill 48 bytes
    // in memory.
    const uint32_t count = byteCount / storedKeySize;
    // Taken before the buffer grows, so that loaded records land after the existing ones.
    const uint32_t start = oKeys.GetDataSize();
    if (!oKeys.AddData(count * keySize, nullptr))
        return false;
    uint8_t* target = oKeys.GetData() + start;
    if (version >= kFirstWideFrameVersion)
    {
        // The file layout equals the layout in memory here, so all records are read in one go.
        file.ReadBuffer(target, keySize, count);
        return true;
    }
    // Each short frame is widened to 4 bytes before its value is read in behind it; target moves
    // by the size in memory, not the size in the file.
    for (uint32_t i = 0; i < count; ++i, target += keySize)
    {
        uint16_t shortFrame = 0;
        file >> shortFrame;
        const uint32_t frame = shortFrame;
        std::memcpy(target, &frame, kFrameSize);
        file.ReadBuffer(target + kFrameSize, 1, keySize - kFrameSize);
    }
    return true;
}

// Writes records just as they are in memory, with 4-byte frames, so they must be loaded with a
// version of at least kFirstWideFrameVersion.
bool AnimCurve::Save(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    file << static_cast<uint8_t>(eKeyType);
    // Only whole records of the current type are written.
    const uint32_t byteCount = GetKeyCount() * iKeySize;
    file << byteCount;
    file.WriteBuffer(oKeys.GetData(), 1, byteCount);
    return file.EndWriteSection();
}

} // namespace Quarrion::EngineCore
