/*
 * Plays the clips of an animation bank on one object by blending several levels, each with its own
 * clip, cursor, speed and weight. Each frame first decides whether a pose is due, since objects
 * small on screen may be posed less often, then writes the blended tracks into the object's
 * transform and its skeleton's joints, and finally moves the cursors. Keys gathered from the
 * levels pass through static caches shared by all controllers, so poses have to be computed one
 * after another. The bank is held by reference, and only its name goes into the saved record.
 */
#include "EngineCore/HighLevel/Animation/AnimController.h"

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimSlerp.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
// Levels lighter than this are left out by GetPlayingClip, which also keeps the weight sum that
// NormaliseWeights divides by above zero.
constexpr float kMinimumWeight = Math_k_fEps;
constexpr unsigned char kFirstObjectChannelVersion = 30;
constexpr unsigned char kFirstThrottleVersion = 37;
constexpr unsigned char kLastOldRecordVersion = 39;

// Evaluates a channel's track of type into out; false when there is none or it fails.
// The key search starts from hint when one is given.
template <typename V>
bool EvaluateTrack(const AnimChannel& channel, AnimTrack::Type type, float time, V& out, uint32_t* hint = nullptr)
{
    const AnimTrack* track = channel.GetTrack(type);
    if (!track)
        return false;
    // With a hint, Evaluate gets the caller's variable itself, so a hint kept between frames can
    // follow the cursor.
    return hint ? track->GetCurve().Evaluate(time, out, *hint) : track->GetCurve().Evaluate(time, out);
}

// The channel of key in clip, looked for first at index, where it was found last;
// index becomes where it is now.
const AnimChannel* FindChannel(const AnimClip& clip, uint32_t key, uint32_t& index)
{
    // The key is compared as well as the index, so an index remembered from another clip, or from
    // before channels were added or removed, only costs the lookup below.
    if (index < clip.GetChannelCount() && clip.GetChannelKeyAt(index) == key)
        return clip.GetChannelAt(index);
    const AnimChannel* channel = clip.GetChannel(key);
    // The index comes from pointer distance, which relies on the clip keeping its channels by
    // value in one contiguous array. A key the clip lacks is searched for again on each call.
    index = channel ? static_cast<uint32_t>(channel - clip.GetChannelAt(0)) : AnimCurve::kInvalidKey;
    return channel;
}

// Multiplies the weights by 1 / their sum.
template <typename K>
void NormaliseWeights(K* keys, uint32_t count)
{
    // The sum must not be zero: callers pass at least one key, and each comes from a level that
    // GetPlayingClip let through. Weights 1 and 0.25 add up to 1.25 and become 0.8 and 0.2.
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        sum += keys[i].fWeight;
    const float factor = 1.0f / sum;
    for (uint32_t i = 0; i < count; ++i)
        keys[i].fWeight *= factor;
}
} // namespace

// Scratch space for the keys of one blend, either the object's transform or a single joint. A
// level adds at most one key of each kind, so kLevelCount entries are enough. The counts are reset
// before each use, and nothing here has to survive from one blend to the next.
AnimController::TranslationKey AnimController::aTBlendKeyCache[kLevelCount];
AnimController::RotationKey AnimController::aRBlendKeyCache[kLevelCount];
AnimController::TranslationKey AnimController::aSBlendKeyCache[kLevelCount];
uint8_t AnimController::iTBlendKeyCacheSize = 0;
uint8_t AnimController::iRBlendKeyCacheSize = 0;
uint8_t AnimController::iSBlendKeyCacheSize = 0;

// Starting the timer at the largest float makes the first throttled check succeed whatever the
// interval, so a new controller does not wait for its first pose.
AnimController::AnimController()
    : fTimeSinceLastUpdate(Math_k_fMaxFloat)
{
    aLevels[0].fWeight = 1.0f;
}

AnimController::~AnimController()
{
    // Gives back the reference taken on the bank.
    SetAnimBank(nullptr);
}

void AnimController::SetAnimBank(AnimBank* bank)
{
    // Setting the same bank again changes nothing, so level 0 keeps its range and cursor.
    if (bank == pAnimBank)
        return;
    if (pAnimBank)
        pAnimBank->Release();
    pAnimBank = bank;
    if (!bank)
        return;
    // The controller holds its own reference for as long as the bank is set; callers keep, and
    // release, theirs.
    bank->AddRef();
    if (bank->GetClipCount() == 0)
        return;
    const AnimClip* first = bank->GetClipAt(0);
    // Only level 0 is given the range and start of the bank's first clip. The other levels are
    // left as they are until ChangeClip or the range setters touch them.
    aLevels[0].iFirstKeyFrame = first->GetFirstKeyFrame();
    aLevels[0].iLastKeyFrame = first->GetLastKeyFrame();
    aLevels[0].fCursor = static_cast<float>(first->GetFirstKeyFrame());
}

void AnimController::SetObjectChannelName(const String& name)
{
    sObjectChannelName = name;
    // The key must follow the name, because RunOneFrame_Object looks the channel up by key alone.
    iObjectChannelKey = Crc32::Compute(name);
}

void AnimController::SetUpdateIntervals(float minimum, float maximum)
{
    // Throttling works only when maximum exceeds minimum by more than Math_k_fEps; otherwise
    // ShouldPose asks for a pose every frame.
    fMinUpdateInterval = minimum;
    fMaxUpdateInterval = maximum;
}

void AnimController::SetUpdateScreenSizes(float fullRate, float lowestRate)
{
    fFullRateScreenSize = fullRate;
    fLowestRateScreenSize = lowestRate;
}

// Blend level settings.

void AnimController::ChangeClip(unsigned char level, unsigned int clipIndex)
{
    // Asking for the clip a level already has does not restart it: cursor, direction and range
    // stay.
    if (level >= kLevelCount || aLevels[level].iClipIndex == clipIndex)
        return;
    BlendLevel& changed = aLevels[level];
    changed.iClipIndex = clipIndex;
    // The new clip starts forward and takes part again, even if the previous one had run out and
    // been taken out of the blend.
    changed.iFlags = static_cast<uint8_t>((changed.iFlags | kLevelFlagForward) & ~kLevelFlagOutOfRange);
    const AnimClip* clip = pAnimBank ? pAnimBank->GetClip(clipIndex) : nullptr;
    // The index is kept even when the bank has no such clip; range and cursor then stay those of
    // the previous clip.
    if (!clip)
        return;
    changed.iFirstKeyFrame = clip->GetFirstKeyFrame();
    changed.iLastKeyFrame = clip->GetLastKeyFrame();
    changed.fCursor = static_cast<float>(clip->GetFirstKeyFrame());
}

void AnimController::ChangePlaybackSpeed(unsigned char level, float speed)
{
    if (level < kLevelCount)
        aLevels[level].fSpeed = speed;
}

void AnimController::ChangePlaybackLevel(unsigned char level, float weight)
{
    // Clamps to 0..1. Written so that a NaN fails the first comparison and becomes 0, which takes
    // the level out of the blend.
    if (level < kLevelCount)
        aLevels[level].fWeight = weight > 0.0f ? (weight < 1.0f ? weight : 1.0f) : 0.0f;
}

void AnimController::ChangePlaybackKeyFrameBegin(unsigned char level, unsigned int frame)
{
    if (level >= kLevelCount)
        return;
    aLevels[level].iFirstKeyFrame = frame;
    // Pulls the cursor forward when it lies before the new start: at 3 with a start of 10 it moves
    // to 10, at 15 it stays.
    aLevels[level].fCursor = std::fmax(aLevels[level].fCursor, static_cast<float>(frame));
}

void AnimController::ChangePlaybackKeyFrameEnd(unsigned char level, unsigned int frame)
{
    if (level >= kLevelCount)
        return;
    aLevels[level].iLastKeyFrame = frame;
    // The mirror case: a cursor past the new end is pulled back onto it.
    aLevels[level].fCursor = std::fmin(aLevels[level].fCursor, static_cast<float>(frame));
}

void AnimController::ChangePlaybackMode(unsigned char level, PlaybackMode mode)
{
    if (level >= kLevelCount)
        return;
    aLevels[level].ePlaybackMode = mode;
    // A level that had finished and dropped out takes part again under the new mode, continuing
    // from its present cursor.
    aLevels[level].iFlags &= static_cast<uint8_t>(~kLevelFlagOutOfRange);
}

void AnimController::ChangeLevelFlag(unsigned char level, uint8_t flag, bool set)
{
    if (level >= kLevelCount)
        return;
    if (set)
        aLevels[level].iFlags |= flag;
    else
        aLevels[level].iFlags &= static_cast<uint8_t>(~flag);
}

void AnimController::ChangePlaybackIgnoreIfCursorOutOfRange(unsigned char level, bool ignore)
{
    // Takes effect at the next cursor update, where UpdateOutOfRange reads the flag once a
    // play-once level has reached its end.
    ChangeLevelFlag(level, kLevelFlagIgnoreIfCursorOutOfRange, ignore);
}

void AnimController::ChangePlaybackIgnoreNotAnimatedChannels(unsigned char level, bool ignore)
{
    ChangeLevelFlag(level, kLevelFlagIgnoreNotAnimatedChannels, ignore);
}

void AnimController::ChangeSkeletonScale(unsigned char level, float scale)
{
    // Used in PoseSkinningData on joint translations read from a track; rest translations and
    // rotations are not scaled.
    if (level < kLevelCount)
        aLevels[level].fSkeletonScale = scale;
}

// Frame.

bool AnimController::RunOneFrame(float dt, const Object* camera, bool force)
{
    if (!pAnimBank || !pObject)
        return true;
    if (ShouldPose(dt, camera, force))
    {
        // The results are ignored on purpose: RunOneFrame_Joints answers false for an object that
        // simply has no skeleton to pose.
        RunOneFrame_Object(dt, force);
        RunOneFrame_Joints(dt, force);
        fTimeSinceLastUpdate = 0.0f;
    }
    // Runs after posing, so the starting frame is shown before the cursor leaves it, and also when
    // posing was skipped. A throttled object therefore keeps its playback time and only shows
    // fewer poses.
    UpdateCursors(dt);
    return true;
}

bool AnimController::ShouldPose(float dt, const Object* camera, bool force)
{
    // A camera object without camera attributes has no field of view to measure with.
    const ObjectCameraAttributes* lens = camera ? camera->GetCameraAttributes() : nullptr;
    if (force || !lens || fMaxUpdateInterval <= fMinUpdateInterval + Math_k_fEps)
        return true;
    // RunOneFrame sets this back to 0 after a pose, so it adds up the time of the frames skipped
    // since.
    fTimeSinceLastUpdate += dt;
    return fTimeSinceLastUpdate >= ComputeUpdateInterval(ComputeScreenSize(*camera, *lens));
}

float AnimController::ComputeUpdateInterval(float screenSize) const
{
    if (screenSize >= fFullRateScreenSize)
        return fMinUpdateInterval;
    if (screenSize <= fLowestRateScreenSize)
        return fMaxUpdateInterval;
    const float span = fFullRateScreenSize - fLowestRateScreenSize;
    // Linear between the two sizes. With full rate at 0.5, lowest at 0.1 and intervals 0 to 0.2, a
    // size of 0.3 gives k = 0.5 and an interval of 0.1. The guard avoids dividing by a span close
    // to zero.
    const float k = std::fabs(span) < Math_k_fEps ? 1.0f : (fFullRateScreenSize - screenSize) / span;
    return fMinUpdateInterval + k * (fMaxUpdateInterval - fMinUpdateInterval);
}

float AnimController::ComputeScreenSize(const Object& camera, const ObjectCameraAttributes& lens) const
{
    const Box& box = pObject->GetBoundingBox();
    const float distance = (box.GetCenter() - camera.ComputeGlobalTranslation()).GetLength();
    if (distance < Math_k_fEps)
        return 0.0f;
    // The box diagonal over the distance, times the lens factor: a diagonal of 2 seen from 10 away
    // with a factor of 1 gives 0.2. The result is clamped to 0..1.
    const float size = (box.max - box.min).GetLength() / distance * lens.GetInverseDoubleTangent();
    return size < 0.0f ? 0.0f : (size > 1.0f ? 1.0f : size);
}

// The clip a level contributes, or null when the level has run out, weighs too little, or names a
// clip that is absent or has no channels. The bank is used without a check, so callers must have
// made sure there is one.
const AnimClip* AnimController::GetPlayingClip(const BlendLevel& level) const
{
    if ((level.iFlags & kLevelFlagOutOfRange) || level.fWeight < kMinimumWeight)
        return nullptr;
    const AnimClip* clip = pAnimBank->GetClip(level.iClipIndex);
    return clip && clip->GetChannelCount() != 0 ? clip : nullptr;
}

bool AnimController::RunOneFrame_Object(float, bool)
{
    if (!pAnimBank || !pObject)
        return true;
    iTBlendKeyCacheSize = iRBlendKeyCacheSize = iSBlendKeyCacheSize = 0;
    for (const BlendLevel& level : aLevels)
    {
        const AnimClip* clip = GetPlayingClip(level);
        const AnimChannel* channel = clip ? clip->GetChannel(iObjectChannelKey) : nullptr;
        if (!channel || channel->GetTrackCount() == 0)
            continue;
        // Each value is written into the next free slot, and the slot counts only when the
        // evaluation succeeds; after a failure the next level reuses it. The three kinds are
        // counted apart, so a level without a rotation track can still add its translation.
        if (EvaluateTrack(*channel, AnimTrack::kTypeTranslation, level.fCursor, aTBlendKeyCache[iTBlendKeyCacheSize].vValue))
            aTBlendKeyCache[iTBlendKeyCacheSize++].fWeight = level.fWeight;
        if (EvaluateTrack(*channel, AnimTrack::kTypeRotation, level.fCursor, aRBlendKeyCache[iRBlendKeyCacheSize].qValue))
            aRBlendKeyCache[iRBlendKeyCacheSize++].fWeight = level.fWeight;
        if (EvaluateTrack(*channel, AnimTrack::kTypeScale, level.fCursor, aSBlendKeyCache[iSBlendKeyCacheSize].vValue))
            aSBlendKeyCache[iSBlendKeyCacheSize++].fWeight = level.fWeight;
    }
    Transform& transform = pObject->GetTransform();
    // A kind that no level animates is not written, so the transform keeps what it had.
    if (iTBlendKeyCacheSize)
    {
        Vector3 translation;
        BlendTranslations(aTBlendKeyCache, iTBlendKeyCacheSize, translation);
        transform.SetTranslation(translation, Transform::kParentSpace);
    }
    if (iRBlendKeyCacheSize)
    {
        Quaternion rotation;
        BlendRotations(aRBlendKeyCache, iRBlendKeyCacheSize, rotation);
        transform.SetRotation(rotation, Transform::kParentSpace);
    }
    if (iSBlendKeyCacheSize)
    {
        Vector3 scale;
        BlendTranslations(aSBlendKeyCache, iSBlendKeyCacheSize, scale);
        // Straight into the transform: scale and needs-update bits, nothing else.
        transform.SetScale(scale);
    }
    return true;
}

bool AnimController::RunOneFrame_Joints(float, bool force)
{
    if (!pAnimBank || !pObject || !(pObject->GetType() & Object::kTypeShape))
        return false;
    const ObjectShapeAttributes* shape = pObject->GetShapeAttributes();
    GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    if (!instance)
        return false;
    // A skeleton nobody has seen for a second is not posed, unless asked for.
    if (!force && !(iFlags & kFlagAlwaysPoseJoints) && instance->GetLastRenderingTimeDelta() > 1.0f)
        return false;
    if (!instance->GetMesh() || !(instance->GetStateFlags() & GFXMeshInstance::kStateFlagHasSkinningData))
        return false;
    GFXSkinningData* data = instance->GetSkinningData();
    return data && PoseSkinningData(*data);
}

bool AnimController::PoseSkinningData(GFXSkinningData& data)
{
    const GFXSkeleton* skeleton = data.GetSkeleton();
    // The lock comes last in the test, so none of the other reasons to return leaves the data
    // locked.
    if (!pAnimBank || !skeleton || !data.Lock(GFXSkinningData::kLockModeWrite))
        return false;
    // The clips of the levels that take part, found once for every joint.
    const AnimClip* clips[kLevelCount];
    for (uint8_t l = 0; l < kLevelCount; ++l)
        clips[l] = GetPlayingClip(aLevels[l]);
    // Skeletons hold at most 255 joints (8-bit joint indices); every one is posed.
    const uint32_t jointCount = skeleton->GetJointCount() < data.GetJointCount() ? skeleton->GetJointCount()
                                                                                 : data.GetJointCount();
    // The translation and rotation tracks of a channel mostly share their frames: one
    // key hint serves both.
    const uint32_t hintCount = jointCount * kLevelCount;
    // The hints stay between frames and only grow. If memory runs out the loop stops, and the pose
    // is computed without hints, with plain searches.
    for (uint32_t i = aJointHints.GetCount(); i < hintCount; ++i)
        if (aJointHints.Add({AnimCurve::kInvalidKey, AnimCurve::kInvalidKey}) == Array<JointHint>::kInvalidIndex)
            break;
    JointHint* hints = aJointHints.GetCount() >= hintCount ? aJointHints.GetItems() : nullptr;
    for (uint32_t j = 0; j < jointCount; ++j)
    {
        const uint32_t key = skeleton->GetJointKeyAt(j);
        const GFXSkeleton::Joint& rest = skeleton->GetJointAt(j);
        iTBlendKeyCacheSize = iRBlendKeyCacheSize = 0;
        for (uint8_t l = 0; l < kLevelCount; ++l)
        {
            if (!clips[l])
                continue;
            const BlendLevel& level = aLevels[l];
            // Entries are grouped by joint, one per level: with 4 levels, joint 2 at level 1 would
            // use entry 9.
            JointHint* hint = hints ? &hints[j * kLevelCount + l] : nullptr;
            const AnimChannel* channel = hint ? FindChannel(*clips[l], key, hint->iChannel) : clips[l]->GetChannel(key);
            // Slots in both caches are taken up front and handed back together, so the two counts
            // stay equal. That is why testing the translation count alone is enough after the
            // loop.
            TranslationKey& translation = aTBlendKeyCache[iTBlendKeyCacheSize++];
            RotationKey& rotation = aRBlendKeyCache[iRBlendKeyCacheSize++];
            translation.fWeight = rotation.fWeight = level.fWeight;
            if (!channel)
            {
                // A joint the clip does not animate normally joins in at its rest pose. With two
                // levels of weight 1 and a channel in only one, it ends halfway to rest; with this
                // flag the animated level alone decides.
                if (level.iFlags & kLevelFlagIgnoreNotAnimatedChannels)
                {
                    --iTBlendKeyCacheSize;
                    --iRBlendKeyCacheSize;
                    continue;
                }
                translation.vValue = rest.vTranslation;
                rotation.qValue = rest.qRotation;
                continue;
            }
            uint32_t* keyHint = hint ? &hint->iKey : nullptr;
            if (EvaluateTrack(*channel, AnimTrack::kTypeTranslation, level.fCursor, translation.vValue, keyHint))
            {
                if (level.fSkeletonScale != 1.0f)
                    translation.vValue *= level.fSkeletonScale;
            }
            else
                translation.vValue = rest.vTranslation;
            if (!EvaluateTrack(*channel, AnimTrack::kTypeRotation, level.fCursor, rotation.qValue, keyHint))
                rotation.qValue = rest.qRotation;
        }
        // No level contributed, so the joint keeps its earlier local pose. Blending here would
        // read an unfilled key and divide by a zero weight sum.
        if (iTBlendKeyCacheSize == 0)
            continue;
        GFXSkinningData::Joint& pose = data.GetJointAt(j);
        BlendTranslations(aTBlendKeyCache, iTBlendKeyCacheSize, pose.vLocalTranslation);
        BlendRotations(aRBlendKeyCache, iRBlendKeyCacheSize, pose.qLocalRotation);
    }
    data.Unlock();
    // Moved joints may reach outside the old bounds, so the volumes are marked for recomputation.
    if (pObject)
        pObject->SetStatus(pObject->GetStatus() | Object::kStatusBoundingVolumesOutOfDate);
    return true;
}

void AnimController::BlendTranslations(TranslationKey* keys, uint32_t count, Vector3& out)
{
    // Changes the weights in the caller's array to add up to 1, which makes the sum below a
    // weighted average. Count must be at least 1, since the first key is read without a check.
    // Scales are blended here too.
    NormaliseWeights(keys, count);
    Vector3 sum = keys[0].vValue * keys[0].fWeight;
    for (uint32_t i = 1; i < count; ++i)
        sum += keys[i].vValue * keys[i].fWeight;
    out = sum;
}

void AnimController::BlendRotations(RotationKey* keys, uint32_t count, Quaternion& out)
{
    NormaliseWeights(keys, count);
    Quaternion q = keys[0].qValue;
    // Folds the keys in one after another, each with its normalised weight as the slerp factor.
    // For two keys weighing 1 and 3 the factor is 0.75, three quarters of the way to the second.
    // With more keys the outcome depends on their order, which is level order.
    for (uint32_t i = 1; i < count; ++i)
        q = AnimSlerp(q, keys[i].qValue, keys[i].fWeight);
    out = q;
}

// Cursors.

void AnimController::UpdateCursors(float dt)
{
    for (BlendLevel& level : aLevels)
        UpdateCursor(level, dt);
}

void AnimController::UpdateOutOfRange(BlendLevel& level)
{
    // Reached when a play-once level is already at its end. With the ignore flag it leaves the
    // blend; without it the level stays in and holds its last frame.
    if (level.iFlags & kLevelFlagIgnoreIfCursorOutOfRange)
        level.iFlags |= kLevelFlagOutOfRange;
    else
        level.iFlags &= static_cast<uint8_t>(~kLevelFlagOutOfRange);
}

void AnimController::UpdateCursor(BlendLevel& level, float dt)
{
    // Speed is in key frames per unit of dt: at 30, a dt of 0.02 moves the cursor by 0.6.
    const float step = dt * level.fSpeed;
    const float first = static_cast<float>(level.iFirstKeyFrame);
    const float last = static_cast<float>(level.iLastKeyFrame);
    switch (level.ePlaybackMode)
    {
    case kPlaybackModeOnce:
        // fmin lands the cursor exactly on last, which makes the exact comparison work. From 28
        // with a step of 5 and last at 30 it stops at 30, and only the next update calls
        // UpdateOutOfRange, so the end frame can still be posed.
        if (level.fCursor != last)
            level.fCursor = std::fmin(level.fCursor + step, last);
        else
            UpdateOutOfRange(level);
        break;
    case kPlaybackModeOnceReversed:
        if (level.fCursor != first)
            level.fCursor = std::fmax(level.fCursor - step, first);
        else
            UpdateOutOfRange(level);
        break;
    case kPlaybackModeLoop:
        level.fCursor += step;
        // Restarts at first and drops the overshoot: from 29, a step of 3 with last at 30 returns
        // to first, not 2 frames beyond it.
        if (level.fCursor >= last)
            level.fCursor = first;
        break;
    case kPlaybackModeLoopReversed:
        level.fCursor -= step;
        if (level.fCursor <= first)
            level.fCursor = last;
        break;
    case kPlaybackModeLoopMirrored:
        if (level.iFlags & kLevelFlagForward)
        {
            level.fCursor += step;
            if (level.fCursor >= last)
            {
                level.iFlags &= static_cast<uint8_t>(~kLevelFlagForward);
                // Reflects the overshoot back into the range: from 29, a step of 3 reaches 32, and
                // with last at 30 the cursor becomes 28, now running backwards.
                level.fCursor = last + (last - level.fCursor);
            }
        }
        else
        {
            level.fCursor -= step;
            if (level.fCursor <= first)
            {
                level.iFlags |= kLevelFlagForward;
                // The same reflection at the start: from 1, a step of 3 reaches -2, and with first
                // at 0 the cursor becomes 2.
                level.fCursor = first + (first - level.fCursor);
            }
        }
        break;
    default:
        break;
    }
}

// Copy, record and references.

bool AnimController::Copy(const AnimController* other)
{
    if (!other)
        return false;
    // Shares the other controller's bank under a reference of its own. Blend levels, object and
    // timer are not copied; level 0 changes only as far as SetAnimBank resets it for a different
    // bank.
    SetAnimBank(other->pAnimBank);
    iObjectChannelKey = other->iObjectChannelKey;
    sObjectChannelName = other->sObjectChannelName;
    iFlags = other->iFlags;
    fMinUpdateInterval = other->fMinUpdateInterval;
    fMaxUpdateInterval = other->fMaxUpdateInterval;
    fFullRateScreenSize = other->fFullRateScreenSize;
    fLowestRateScreenSize = other->fLowestRateScreenSize;
    return true;
}

bool AnimController::Load(File& file, unsigned char version)
{
    SetAnimBank(nullptr);
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    String bankName;
    file >> bankName;
    // Fields an older record lacks are not read, and the controller keeps the values it had for
    // them.
    if (version >= kFirstObjectChannelVersion)
    {
        String channelName;
        file >> channelName;
        // Goes through the setter because only the name is stored and the key has to be computed
        // from it.
        SetObjectChannelName(channelName);
    }
    if (version >= kFirstThrottleVersion)
    {
        file >> iFlags >> fMinUpdateInterval >> fMaxUpdateInterval >> fFullRateScreenSize >> fLowestRateScreenSize;
        if (version <= kLastOldRecordVersion)
            iFlags |= kFlagOldRecord;
    }
    file.EndReadSection();
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->GetResourceFactory();
    if (!bankName.IsEmpty() && factory)
    {
        Resource* bank = factory->GetResource(Resource::kTypeAnimBank, kernel->GetPackName() + bankName);
        // A bank that cannot be found, or a resource of another type, leaves the controller
        // without a bank; the load still succeeds.
        if (bank && bank->GetType() == Resource::kTypeAnimBank)
            SetAnimBank(static_cast<AnimBank*>(bank));
        if (bank)
            bank->Release();
    }
    return true;
}

bool AnimController::Save(File& file) const
{
    if (!file.BeginWriteSection())
        return false;
    // An empty name stands for no bank, and Load then skips the lookup. The fields must keep the
    // order in which Load reads them.
    file << (pAnimBank ? pAnimBank->GetNameForSave() : String());
    file << sObjectChannelName << iFlags << fMinUpdateInterval << fMaxUpdateInterval << fFullRateScreenSize
         << fLowestRateScreenSize;
    return file.EndWriteSection();
}

bool AnimController::SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references,
                                               bool onlyModified) const
{
    if (!pAnimBank)
        return false;
    bool appended = false;
    if ((type == Resource::kTypeAnimBank || type == Resource::kTypeAll) && (!onlyModified || pAnimBank->HasBeenModified()))
        appended = references.AddIfNotPresent(ResourceRef(Resource::kTypeAnimBank, pAnimBank->GetName()));
    // The bank's own search stands to the left of ||, so it runs even when the bank itself has
    // just been appended.
    return pAnimBank->SearchReferencedResources(type, references, onlyModified, false) || appended;
}

} // namespace Quarrion::EngineCore
