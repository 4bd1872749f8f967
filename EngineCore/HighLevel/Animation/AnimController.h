#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class AnimBank;
class AnimClip;
class File;
class GFXSkinningData;
class Object;
class ObjectCameraAttributes;

// Plays the clips of one animation bank on one object through eight blend levels.
// Each level plays one clip of the bank with its own cursor (in key frames), speed,
// range, playback mode and weight. A pose blends, over the levels that take part, the
// clip's object channel into the owner's transform and, for a skinned shape, each
// joint's channel into the skinning pose: weights are normalised to sum 1,
// translations and scales are weighted sums, rotations are combined by successive
// spherical interpolation in level order.
//
// Poses are throttled by the owner's size on screen; cursors advance every frame
// whether or not a pose was made, and a pose always uses the cursors of the previous
// update. The three blend caches are shared by every controller: poses run on the main
// thread only and never re-enter. Blending allocates nothing.
class AnimController
{
public:
    enum PlaybackMode : uint32_t
    {
        kPlaybackModeOnce = 0,
        kPlaybackModeOnceReversed = 1,
        kPlaybackModeLoop = 2,
        kPlaybackModeLoopReversed = 3,
        kPlaybackModeLoopMirrored = 4,
    };

    enum Flag : uint32_t
    {
        // Pose the joints even when the mesh has not been drawn for a second.
        kFlagAlwaysPoseJoints = 0x1,
        // Read from an object record of version 37 to 39; not interpreted.
        kFlagOldRecord = 0x8,
    };

    enum LevelFlag : uint8_t
    {
        kLevelFlagForward = 0x1,
        kLevelFlagOutOfRange = 0x2,
        kLevelFlagIgnoreNotAnimatedChannels = 0x4,
        kLevelFlagIgnoreIfCursorOutOfRange = 0x8,
    };

    static constexpr uint8_t kLevelCount = 8;

    // One blend level; the script package reads and writes its fields directly.
    struct BlendLevel
    {
        uint8_t iFlags = kLevelFlagForward | kLevelFlagIgnoreNotAnimatedChannels | kLevelFlagIgnoreIfCursorOutOfRange;
        uint32_t ePlaybackMode = kPlaybackModeLoop;
        uint32_t iClipIndex = 0;
        float fCursor = 1.0f;
        float fSpeed = 60.0f;
        float fWeight = 0.0f;
        uint32_t iFirstKeyFrame = 0;
        uint32_t iLastKeyFrame = 1;
        float fSkeletonScale = 1.0f;
    };

    // One entry of a blend cache.
    struct TranslationKey
    {
        float fWeight;
        Vector3 vValue;
    };
    struct RotationKey
    {
        float fWeight;
        Quaternion qValue;
    };

    AnimController();
    ~AnimController();
    AnimController(const AnimController&) = delete;
    AnimController& operator=(const AnimController&) = delete;

    // The object whose transform and skinning pose are written; set by the object.
    Object* GetObject() const { return pObject; }
    void SetObject(Object* object) { pObject = object; }
    // Nothing to reset. True.
    bool Reinit() { return true; }
    // True while the controller has no bank: the object record drops such a controller.
    bool IsEmpty() const { return pAnimBank == nullptr; }

    AnimBank* GetAnimBank() const { return pAnimBank; }
    // Holds a reference to bank (null allowed) and releases the old one. A bank with
    // clips gives level 0 the key-frame range of its first clip, cursor at the start.
    void SetAnimBank(AnimBank* bank);

    uint32_t GetFlags() const { return iFlags; }
    void SetFlags(uint32_t flags) { iFlags = flags; }
    // No check: level below kLevelCount.
    BlendLevel& GetBlendLevel(uint8_t level) { return aLevels[level]; }
    const BlendLevel& GetBlendLevel(uint8_t level) const { return aLevels[level]; }

    uint32_t GetObjectChannelKey() const { return iObjectChannelKey; }
    const String& GetObjectChannelName() const { return sObjectChannelName; }
    // Sets the name and its key (the CRC-32 of the name).
    void SetObjectChannelName(const String& name);

    float GetMinUpdateInterval() const { return fMinUpdateInterval; }
    float GetMaxUpdateInterval() const { return fMaxUpdateInterval; }
    float GetFullRateScreenSize() const { return fFullRateScreenSize; }
    float GetLowestRateScreenSize() const { return fLowestRateScreenSize; }
    void SetUpdateIntervals(float minimum, float maximum);
    void SetUpdateScreenSizes(float fullRate, float lowestRate);
    // The pose interval for a screen size (0 to 1): the minimum interval at or above
    // the full-rate size, the maximum at or below the lowest-rate size, in between
    // linearly.
    float ComputeUpdateInterval(float screenSize) const;

    // The Change operations ignore levels above 7.
    // Plays clipIndex on the level from the start of the clip's range, forward.
    void ChangeClip(unsigned char level, unsigned int clipIndex);
    void ChangePlaybackSpeed(unsigned char level, float speed);
    // The weight, clamped to 0..1.
    void ChangePlaybackLevel(unsigned char level, float weight);
    void ChangePlaybackKeyFrameBegin(unsigned char level, unsigned int frame);
    void ChangePlaybackKeyFrameEnd(unsigned char level, unsigned int frame);
    void ChangePlaybackMode(unsigned char level, PlaybackMode mode);
    void ChangePlaybackIgnoreIfCursorOutOfRange(unsigned char level, bool ignore);
    void ChangePlaybackIgnoreNotAnimatedChannels(unsigned char level, bool ignore);
    void ChangeSkeletonScale(unsigned char level, float scale);

    // Poses (unless throttled) and then advances the cursors by dt seconds. camera may
    // be null; force poses whatever the throttle and the mesh's last drawing. Does
    // nothing without a bank or an owner. True.
    bool RunOneFrame(float dt, const Object* camera, bool force);
    // The object pass: the object channel into the owner's transform. True.
    bool RunOneFrame_Object(float dt, bool force);
    // The joint pass: false, with nothing changed, unless the owner is a skinned shape
    // whose pose can be written (and was drawn in the last second, unless forced or
    // flag 0x1 is set).
    bool RunOneFrame_Joints(float dt, bool force);
    // Blends every joint of data's skeleton from the levels' joint channels inside a
    // write lock, and marks the owner's bounding volumes out of date. False when the
    // data has no skeleton or cannot be locked.
    bool PoseSkinningData(GFXSkinningData& data);
    void UpdateCursors(float dt);

    // Bank, object channel, flags, intervals and screen sizes of other; the levels and
    // the time since the last pose stay. False for null.
    bool Copy(const AnimController* other);

    // The controller's section of the object record; version is the record's.
    bool Load(File& file, unsigned char version);
    bool Save(File& file) const;
    // Appends (10, bank name) and the bank's clips; true when anything was appended.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified) const;

    // The blending rule on its own: normalises the weights of count entries (count at
    // least 1) and blends them into out.
    static void BlendTranslations(TranslationKey* keys, uint32_t count, Vector3& out);
    static void BlendRotations(RotationKey* keys, uint32_t count, Quaternion& out);

private:
    // Sets or clears a level flag; nothing for a level above 7.
    void ChangeLevelFlag(unsigned char level, uint8_t flag, bool set);
    // Whether this frame poses: the throttle by screen size.
    bool ShouldPose(float dt, const Object* camera, bool force);
    // The owner's size on screen seen from camera through its lens, 0 to 1.
    float ComputeScreenSize(const Object& camera, const ObjectCameraAttributes& lens) const;
    // The clip of a level that takes part in a pose, or null.
    const AnimClip* GetPlayingClip(const BlendLevel& level) const;
    void UpdateCursor(BlendLevel& level, float dt);
    static void UpdateOutOfRange(BlendLevel& level);

    Object* pObject = nullptr;
    AnimBank* pAnimBank = nullptr;
    uint32_t iFlags = 0;
    BlendLevel aLevels[kLevelCount];
    uint32_t iObjectChannelKey = 0;
    String sObjectChannelName;
    float fTimeSinceLastUpdate;
    float fMinUpdateInterval = 0.0f;
    float fMaxUpdateInterval = 0.1f;
    float fFullRateScreenSize = 0.0f;
    float fLowestRateScreenSize = 0.0f;
    // Per level and skeleton joint, where the last pose found the joint's channel in
    // the level's clip and the level's cursor in its keys: the next pose looks there
    // first. Sized by the first pose of a skeleton.
    struct JointHint
    {
        uint32_t iChannel;
        uint32_t iKey;
    };
    Array<JointHint, kMemoryCategoryAnimations> aJointHints;

    static TranslationKey aTBlendKeyCache[kLevelCount];
    static RotationKey aRBlendKeyCache[kLevelCount];
    static TranslationKey aSBlendKeyCache[kLevelCount];
    static uint8_t iTBlendKeyCacheSize;
    static uint8_t iRBlendKeyCacheSize;
    static uint8_t iSBlendKeyCacheSize;
};

} // namespace Quarrion::EngineCore
