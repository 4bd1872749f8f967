/*
 * Reads the skeleton, joint, clip, key, animbank, limb and anim statements of a pack description
 * into a PackSource, and turns the collected sources into engine resources. Reading works on the
 * latest entry: a joint goes to the last skeleton, a key to the last clip, an anim to the last
 * object of the last scene, so the order of lines carries meaning. Names must already stand above
 * the line that uses them, which lets the writers go through the sources in order. The
 * ContentResources methods make each resource, fill it and save it, except that a limb only fills
 * the mesh it is given. Problems end in ContentFail with the place or the resource's name.
 */
#include "ContentAnimation.h"
#include "ContentResources.h"

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include <algorithm>

namespace Quarrion::ContentTool
{

using namespace EngineCore;

namespace
{

// The most slices a limb is cut in: its vertices stay few and their indices 16-bit.
constexpr uint32_t kMostLimbSlices = 64;

// "AX AY AZ DEGREES": the turn by DEGREES about the axis; false for an axis too short
// to have a direction.
bool ReadAnimationRotation(std::istringstream& words, Quaternion& rotation)
{
    // The rotation is written only once all four numbers are read and the axis has passed, so a
    // failed call leaves the caller's value as it was.
    std::vector<float> numbers;
    if (!ContentReadNumbers(words, 4, numbers))
        return false;
    // The negated comparison also refuses an axis whose length is not a number.
    const Vector3 axis(numbers[0], numbers[1], numbers[2]);
    // SetAxisAngle's own threshold: below it, it would give no turn at all.
    if (!(axis.GetSquaredLength() > Math_k_fEps))
        return false;
    // Degrees become radians here: 90 gives about 1.5708.
    rotation.SetAxisAngle(axis, numbers[3] * Math_k_fPi / 180.0f);
    return true;
}

// Finds the first source with this name, or null. It serves both to refuse a second use of a name
// and to resolve a reference. The pointer goes into the vector, so it must not be kept across a
// push_back.
template <typename Source>
Source* AnimationSourceNamed(std::vector<Source>& sources, const std::string& name)
{
    auto found = std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.sName == name; });
    return found == sources.end() ? nullptr : &*found;
}

bool ReadJoint(std::istringstream& words, const std::string& where, PackSource& pack)
{
    if (pack.aSkeletons.empty())
        return ContentFail(where, "joint needs a skeleton above");
    // The joint is filled in a local and added only after every check, so a refused line leaves
    // the skeleton unchanged.
    SkeletonSource& skeleton = pack.aSkeletons.back();
    JointSource joint;
    std::vector<float> position;
    if (!(words >> joint.sName >> joint.sParent) || !ContentReadNumbers(words, 3, position))
        return ContentFail(where, "joint needs a name, a parent (- for none) and 3 numbers");
    joint.vTranslation = Vector3(position[0], position[1], position[2]);
    // The rest rotation is optional: none when the line ends here.
    words >> std::ws;
    // At the end of the line the default rotation stays; anything left over must read as a whole
    // rotation, so a stray word fails instead of being ignored.
    if (!words.eof() && !ReadAnimationRotation(words, joint.qRotation))
        return ContentFail(where, "a joint's rotation is an axis AX AY AZ of some length and DEGREES");
    // An empty parent is the mark of a root that WriteSkeleton turns into kNoParent. A named
    // parent must already be in the list, so parents come before their children and a joint cannot
    // name itself, as it is not yet added.
    if (joint.sParent == "-")
        joint.sParent.clear();
    else if (!AnimationSourceNamed(skeleton.aJoints, joint.sParent))
        return ContentFail(where, "no joint '" + joint.sParent + "' above in the skeleton '" + skeleton.sName + "'");
    // Joints are kept under the CRC-32 of their names: two names must not share one.
    const uint32_t key = Crc32::Compute(joint.sName.c_str());
    // Comparing the keys instead of the names catches a repeated name and a collision of two
    // different names alike; both give the same message.
    if (std::any_of(skeleton.aJoints.begin(), skeleton.aJoints.end(),
                    [&](const JointSource& j) { return Crc32::Compute(j.sName.c_str()) == key; }))
        return ContentFail(where, "the skeleton '" + skeleton.sName + "' has a joint '" + joint.sName + "' already");
    // The limit also keeps joint indices within the 8 bits LimbJointAt returns: with 255 joints
    // the last index is 254.
    if (skeleton.aJoints.size() >= GFXSkeleton::kMaxJointCount)
        return ContentFail(where, "a skeleton holds at most 255 joints");
    skeleton.aJoints.push_back(joint);
    return true;
}

bool ReadKey(std::istringstream& words, const std::string& where, PackSource& pack)
{
    if (pack.aClips.empty())
        return ContentFail(where, "key needs a clip above");
    // Keys may come in any frame order; they are kept as described and handed to the curve in that
    // order by WriteClip.
    ClipSource& clip = pack.aClips.back();
    KeySource key;
    // Reading into a signed 64-bit number lets a negative frame be seen and refused, where an
    // unsigned read could wrap it to a large one. The largest frame taken is 0xFFFFFF, 16777215,
    // so the later cast to 32 bits loses nothing.
    long long frame = -1;
    if (!(words >> key.sChannel >> frame >> key.sTrack) || frame < 0 || frame > 0xFFFFFF)
        return ContentFail(where, "key needs a channel, a key frame from 0 and translation, rotation or scale");
    key.iFrame = static_cast<uint32_t>(frame);
    std::vector<float> numbers;
    if (key.sTrack == "rotation")
    {
        if (!ReadAnimationRotation(words, key.qValue))
            return ContentFail(where, "a rotation key is an axis AX AY AZ of some length and DEGREES");
    }
    else if (key.sTrack == "translation" || key.sTrack == "scale")
    {
        if (!ContentReadNumbers(words, 3, numbers))
            return ContentFail(where, "a " + key.sTrack + " key needs 3 numbers");
        key.vValue = Vector3(numbers[0], numbers[1], numbers[2]);
    }
    else
        return ContentFail(where, "a key's track is translation, rotation or scale");
    // Channel, track and frame together identify a key: one channel may have a rotation and a
    // translation at frame 10, but not two rotations there.
    if (std::any_of(clip.aKeys.begin(), clip.aKeys.end(), [&](const KeySource& k) {
            return k.sChannel == key.sChannel && k.sTrack == key.sTrack && k.iFrame == key.iFrame;
        }))
        return ContentFail(where, "the " + key.sTrack + " of '" + key.sChannel + "' has a key at frame " +
                                      std::to_string(key.iFrame) + " already");
    clip.aKeys.push_back(key);
    return true;
}

bool ReadAnimBank(std::istringstream& words, const std::string& where, PackSource& pack)
{
    AnimBankSource bank;
    if (!(words >> bank.sName))
        return ContentFail(where, "animbank needs a name and clips");
    std::string clipName;
    // The order of the names is kept, because WriteAnimBank uses each position as the clip's
    // index: the first name becomes clip 0, the second clip 1. A name given twice takes two
    // places.
    while (words >> clipName)
    {
        const ClipSource* clip = AnimationSourceNamed(pack.aClips, clipName);
        if (!clip)
            return ContentFail(where, "no clip '" + clipName + "' above");
        // The clip needs at least one key by the time the bank is read, so its key lines, or the
        // first of them, stand above the bank.
        if (clip->aKeys.empty())
            return ContentFail(where, "the clip '" + clipName + "' has no key");
        bank.aClips.push_back(clipName);
    }
    if (bank.aClips.empty())
        return ContentFail(where, "animbank needs a name and clips");
    pack.aAnimBanks.push_back(bank);
    return true;
}

bool ReadLimb(std::istringstream& words, const std::string& where, PackSource& pack)
{
    MeshSource mesh;
    mesh.sKind = "limb";
    std::vector<float> sizes;
    long long slices = 0;
    if (!(words >> mesh.sName >> mesh.sSkeleton) || !ContentReadNumbers(words, 3, sizes) || !(words >> slices))
        return ContentFail(where, "limb needs a name, a skeleton, sizes SX SY SZ and a number of slices");
    // Written as a negated test so that sizes that are not numbers fail too. LimbGeometry relies
    // on these bounds: it divides by the slices and tells the top from the bottom by a height
    // above 0.
    if (!(sizes[0] > 0.0f && sizes[1] > 0.0f && sizes[2] > 0.0f) || slices < 1 || slices > kMostLimbSlices)
        return ContentFail(where, "a limb's sizes are above 0 and its slices 1 to 64");
    const SkeletonSource* skeleton = AnimationSourceNamed(pack.aSkeletons, mesh.sSkeleton);
    // A skeleton without joints is refused because LimbJointAt starts from joint 0 and has to
    // return some joint.
    if (!skeleton || skeleton->aJoints.empty())
        return ContentFail(where, "no skeleton '" + mesh.sSkeleton + "' with joints above");
    // Limbs share one list of names with the other meshes in the pack, so a limb cannot take the
    // name of any mesh described above.
    if (AnimationSourceNamed(pack.aMeshes, mesh.sName))
        return ContentFail(where, "a mesh '" + mesh.sName + "' is described already");
    mesh.aSizes = sizes;
    mesh.iSlices = static_cast<uint32_t>(slices);
    pack.aMeshes.push_back(mesh);
    return true;
}

// The joint that carries a point of the limb: of the joints whose rest height is at or
// below the point's, the highest (the first in the skeleton's order among equals);
// the lowest joint for points below every joint.
uint8_t LimbJointAt(const GFXSkeleton& skeleton, float height)
{
    // kNoJoint means that no joint at or below the point has been found yet. With joints at 0.5
    // and 1, a point at 0.25 leaves it so and goes to the lowest, the one at 0.5; a point at 0.75
    // also goes to 0.5.
    uint32_t carrier = GFXSkeleton::kNoJoint;
    uint32_t lowest = 0;
    for (uint32_t j = 0; j < skeleton.GetJointCount(); ++j)
    {
        const float jointHeight = skeleton.GetJointAt(j).vAbsoluteTranslation.y;
        if (jointHeight < skeleton.GetJointAt(lowest).vAbsoluteTranslation.y)
            lowest = j;
        // The small tolerance lets a joint level with the point carry it despite rounding in
        // either height. The strict comparison with the current carrier keeps the first of several
        // joints at one height.
        if (jointHeight <= height + 1e-4f &&
            (carrier == GFXSkeleton::kNoJoint || jointHeight > skeleton.GetJointAt(carrier).vAbsoluteTranslation.y))
            carrier = j;
    }
    return static_cast<uint8_t>(carrier == GFXSkeleton::kNoJoint ? lowest : carrier);
}

// The limb's faces, skinned to the skeleton: its four sides cut in slices along y, its
// top and its bottom, each face with its own corners and normal, counter-clockwise seen
// from outside.
ContentGeometry LimbGeometry(const MeshSource& source, const GFXSkeleton& skeleton)
{
    ContentGeometry geometry;
    geometry.pSkeleton = &skeleton;
    std::vector<ContentVertex>& vertices = geometry.aVertices;
    std::vector<uint16_t>& indices = geometry.aIndices;
    const float halfX = source.aSizes[0] * 0.5f;
    const float height = source.aSizes[1];
    const float halfZ = source.aSizes[2] * 0.5f;
    // The sides in turn: +z, +x, -z, -x, each from its left corner to its right one
    // seen from outside.
    const Vector3 corners[5] = {Vector3(-halfX, 0, halfZ), Vector3(halfX, 0, halfZ), Vector3(halfX, 0, -halfZ),
                                Vector3(-halfX, 0, -halfZ), Vector3(-halfX, 0, halfZ)};
    const Vector3 normals[4] = {Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(0, 0, -1), Vector3(-1, 0, 0)};
    for (int side = 0; side < 4; ++side)
    {
        // Each side starts its own run of vertices, since neighbouring sides share corner
        // positions but not normals. At 64 slices the sides take 4 * 65 * 2 = 520 vertices and the
        // two ends 8 more, well within 16-bit indices.
        const auto base = static_cast<uint16_t>(vertices.size());
        // There is one more row than slices, so both ends have vertices: height 2 in 4 slices
        // gives rows at 0, 0.5, 1, 1.5 and 2. Each row has a single joint, so both of its corners
        // move together.
        for (uint32_t row = 0; row <= source.iSlices; ++row)
        {
            const float y = height * static_cast<float>(row) / static_cast<float>(source.iSlices);
            const uint8_t joint = LimbJointAt(skeleton, y);
            // The texture runs from 0 to 1 across a side whatever its width, but upwards by 1 for
            // every 2 units, independent of the number of slices.
            for (int edge = 0; edge < 2; ++edge)
                vertices.push_back({corners[side + edge] + Vector3(0, y, 0), normals[side],
                                    {static_cast<float>(edge), y * 0.5f}, joint});
        }
        for (uint32_t row = 0; row < source.iSlices; ++row)
        {
            const auto a = static_cast<uint16_t>(base + row * 2);
            // With a at the lower left, a + 1 is the lower right, a + 2 the upper left and a + 3
            // the upper right. Row 1 of the first side has a = 2 and gives the triangles 2, 3, 5
            // and 2, 5, 4.
            for (uint16_t index : {a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 3), a,
                                   static_cast<uint16_t>(a + 3), static_cast<uint16_t>(a + 2)})
                indices.push_back(index);
        }
    }
    for (const float y : {0.0f, height})
    {
        const bool top = y > 0.0f;
        const uint8_t joint = LimbJointAt(skeleton, y);
        const auto base = static_cast<uint16_t>(vertices.size());
        // The corner list runs counter-clockwise seen from above, so the bottom walks it backwards
        // to face down. Its texture coordinates still follow the forward order, which makes the
        // second one run against z there, while on the top it runs along z.
        for (int corner = 0; corner < 4; ++corner)
            vertices.push_back({corners[top ? corner : 3 - corner] + Vector3(0, y, 0),
                                Vector3(0, top ? 1.0f : -1.0f, 0),
                                {corners[corner].x + 0.5f, corners[corner].z + 0.5f},
                                joint});
        // Two triangles fan out from the end's first vertex; the walking order above decides which
        // way they face.
        for (uint16_t index : {0, 1, 2, 0, 2, 3})
            indices.push_back(static_cast<uint16_t>(base + index));
    }
    return geometry;
}

} // namespace

bool ContentIsAnimationStatement(const std::string& keyword)
{
    return keyword == "skeleton" || keyword == "joint" || keyword == "clip" || keyword == "key" ||
           keyword == "animbank" || keyword == "limb" || keyword == "anim";
}

// Expects a keyword that ContentIsAnimationStatement accepts: whatever is not matched by an
// earlier test is read as a clip. The four statements with their own readers go first, and the
// rest begin with a single name.
bool ContentReadAnimationStatement(const std::string& keyword, std::istringstream& words, const std::string& where,
                                   PackSource& pack)
{
    if (keyword == "joint")
        return ReadJoint(words, where, pack);
    if (keyword == "key")
        return ReadKey(words, where, pack);
    if (keyword == "animbank")
        return ReadAnimBank(words, where, pack);
    if (keyword == "limb")
        return ReadLimb(words, where, pack);
    std::string name;
    if (!(words >> name))
        return ContentFail(where, keyword + " needs a name");
    if (keyword == "anim")
    {
        if (pack.aScenes.empty() || pack.aScenes.back().aObjects.empty())
            return ContentFail(where, "anim needs an object above");
        if (!AnimationSourceNamed(pack.aAnimBanks, name))
            return ContentFail(where, "no animbank '" + name + "' above");
        // A later anim line for the same object replaces the bank set before.
        pack.aScenes.back().aObjects.back().sAnimBank = name;
        return true;
    }
    if (keyword == "skeleton")
    {
        if (AnimationSourceNamed(pack.aSkeletons, name))
            return ContentFail(where, "a skeleton '" + name + "' is described already");
        // The skeleton starts empty and becomes the one that following joint lines add to, until
        // the next skeleton line.
        pack.aSkeletons.push_back({name, {}});
        return true;
    }
    if (AnimationSourceNamed(pack.aClips, name))
        return ContentFail(where, "a clip '" + name + "' is described already");
    pack.aClips.push_back({name, {}});
    return true;
}

// The writers, in the order the resources name each other: skeletons, clips, banks;
// limbs after their skeletons.

bool ContentResources::WriteSkeleton(const SkeletonSource& source)
{
    // Joints are added in the described order, so a parent is already present when a child refers
    // to it by the CRC-32 of its name.
    auto* skeleton = static_cast<GFXSkeleton*>(Make(Resource::kTypeSkeleton, source.sName));
    if (!skeleton)
        return false;
    for (const JointSource& joint : source.aJoints)
        if (!skeleton->AddJoint(String(joint.sName.c_str()), joint.vTranslation, joint.qRotation,
                                joint.sParent.empty() ? GFXSkeleton::kNoParent : Crc32::Compute(joint.sParent.c_str())))
            return ContentFail(source.sName, "the joint '" + joint.sName + "' cannot be added");
    // Runs after the last joint is added and before saving, so that the absolute values cover the
    // whole skeleton; LimbJointAt chooses joints by absolute height.
    skeleton->ComputeAbsoluteValues();
    return skeleton->Save() || ContentFail(source.sName, "the skeleton cannot be written");
}

bool ContentResources::WriteClip(const ClipSource& source)
{
    auto* clip = static_cast<AnimClip*>(Make(Resource::kTypeAnimClip, source.sName));
    if (!clip)
        return false;
    // ReadAnimBank refuses empty clips only when a bank names them; this check also covers a clip
    // that no bank uses.
    if (source.aKeys.empty())
        return ContentFail(source.sName, "the clip has no key");
    for (const KeySource& key : source.aKeys)
    {
        const uint32_t channelKey = Crc32::Compute(key.sChannel.c_str());
        // The first key of a channel creates it, and later keys find it again, so keys of
        // different channels may be mixed in the description.
        if (!clip->GetChannel(channelKey) && !clip->AddChannel(channelKey, String(key.sChannel.c_str())))
            return ContentFail(source.sName, "the channel '" + key.sChannel + "' cannot be added");
        AnimChannel* channel = clip->GetChannel(channelKey);
        // ReadKey lets only three track names through, so what is neither translation nor rotation
        // is scale.
        const AnimTrack::Type type = key.sTrack == "translation" ? AnimTrack::kTypeTranslation
                                     : key.sTrack == "rotation"  ? AnimTrack::kTypeRotation
                                                                 : AnimTrack::kTypeScale;
        // A new track gets its key type before its first key: quaternions for rotation, vectors
        // for translation and scale. The choice of AddKey's argument below has to agree with it.
        if (!channel->GetTrack(type))
        {
            channel->AddTrack(type);
            channel->GetTrack(type)->GetCurve().SetKeyType(type == AnimTrack::kTypeRotation ? AnimCurve::kKeyTypeQuaternion
                                                                                            : AnimCurve::kKeyTypeVector3);
        }
        AnimCurve& curve = channel->GetTrack(type)->GetCurve();
        const bool added = type == AnimTrack::kTypeRotation ? curve.AddKey(key.iFrame, key.qValue)
                                                            : curve.AddKey(key.iFrame, key.vValue);
        if (!added)
            return ContentFail(source.sName, "the key of '" + key.sChannel + "' at frame " +
                                                 std::to_string(key.iFrame) + " cannot be added");
    }
    // The range depends on the keys, so it is computed once all of them are in and before the clip
    // is saved.
    clip->ComputeKeyFrameRange();
    return clip->Save() || ContentFail(source.sName, "the clip cannot be written");
}

bool ContentResources::WriteAnimBank(const AnimBankSource& source)
{
    auto* bank = static_cast<AnimBank*>(Make(Resource::kTypeAnimBank, source.sName));
    if (!bank)
        return false;
    for (size_t index = 0; index < source.aClips.size(); ++index)
    {
        // The clips are looked up among the resources, so they have to be written before any bank
        // that names them.
        auto* clip = static_cast<AnimClip*>(Find(Resource::kTypeAnimClip, source.aClips[index]));
        if (!clip)
            return ContentFail(source.sName, "no clip '" + source.aClips[index] + "' above");
        bank->SetClip(static_cast<unsigned int>(index), clip);
    }
    return bank->Save() || ContentFail(source.sName, "the animation bank cannot be written");
}

bool ContentResources::WriteLimb(GFXMesh& mesh, const MeshSource& source)
{
    // The skeleton's joints are needed to choose a carrier for each vertex, so it must exist
    // before the limb is built.
    auto* skeleton = static_cast<GFXSkeleton*>(Find(Resource::kTypeSkeleton, source.sSkeleton));
    if (!skeleton)
        return ContentFail(source.sName, "no skeleton '" + source.sSkeleton + "' above");
    if (!ContentAddSubset(mesh, LimbGeometry(source, *skeleton)))
        return ContentFail(source.sName, "the limb's buffers cannot be made");
    // The subset's joints find their places in the skeleton.
    mesh.SetSkeleton(skeleton);
    return true;
}

} // namespace Quarrion::ContentTool
