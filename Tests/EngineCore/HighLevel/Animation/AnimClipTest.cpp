/*
 * Checks that animation clips and banks survive a trip through their files, and that channel edits
 * and clip references behave in memory. The file tests produce bytes in three ways, by saving a
 * resource, by running the embedded Python writer, or by building them in a ByteWriter, and then
 * load them through the resource factory or straight on a created object. The factory route shows
 * only success or null, so tests that need the state left by a failed load create the resource,
 * name it and call Load themselves. Banks store clip names rather than clips, so the clip files
 * must exist before a bank is loaded. References are counted by hand throughout: each test gives
 * back what it created or loaded.
 */
#include "EngineCore/HighLevel/Animation/AnimClip.h"

#include "AnimTestSupport.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include "Support/GrowthTiming.h"

#include <gtest/gtest.h>

#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Channels are looked up by the CRC-32 of their name. The Python writer stores zlib.crc32 of the
// same text, so the two must agree or the older files would load with channels that no lookup here
// finds.
uint32_t Key(const char* name)
{
    return Crc32::Compute(name);
}

// Writes clip files of the older versions the way the authoring tool did, from a small
// description: python3 writer.py <path> <version> then, per channel, name:type:frame=v,...
// (type 1 translation, 2 rotation, 3 scale; values separated by '/').
constexpr const char* kClipWriter = R"PY(
import struct, sys, zlib
path, version = sys.argv[1], int(sys.argv[2])
def string(text):
    data = text.encode()
    return struct.pack('<I', len(data)) + data
def section(body):
    return struct.pack('<I', len(body)) + body
channels = []
for description in sys.argv[3:]:
    name, rest = description.split(':', 1)
    tracks = []
    for track in rest.split(';') if rest else []:
        kind, keys = track.split(':')
        tracks.append((int(kind), [(int(f), [float(v) for v in vals.split('/')])
                                   for f, vals in (k.split('=') for k in keys.split(','))]))
    channels.append((name, tracks))
out = string('TwX') + bytes([version]) + struct.pack('<I', len(channels))
for name, tracks in channels:
    if version <= 1:
        out += string(name)
    else:
        out += struct.pack('<I', zlib.crc32(name.encode()))
        if version >= 3:
            out += string(name)
    body = struct.pack('<I', len(tracks))
    for kind, keys in tracks:
        key_type = 2 if kind == 2 else 1
        data = b''
        for frame, values in keys:
            data += struct.pack('<H' if version < 4 else '<I', frame) + struct.pack('<%df' % len(values), *values)
        body += struct.pack('<I', kind) + section(bytes([key_type]) + struct.pack('<I', len(data)) + data)
    out += section(body)
open(path, 'wb').write(out)
)PY";

// Gives each test a work folder with the places that clips and banks are saved to. The path built
// here has to match the one the resource derives from its name, since files are written by path
// but loaded by name.
class AnimClipFile : public ResourceFixture
{
protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        // Saving writes into the type folders; the authoring tool makes them.
        std::filesystem::create_directories(Work("Resources/AnimClips"));
        std::filesystem::create_directories(Work("Resources/AnimBanks"));
    }
    std::string ClipPath(const std::string& name) const { return Work("Resources/AnimClips/" + name + ".ani"); }
    // The channel descriptions go to the script unchanged, one argument per channel. A fatal
    // assertion in this helper leaves only the helper, so after a failed script the test goes on
    // and then meets a missing file.
    void WriteOldClip(const std::string& name, int version, const std::vector<std::string>& channels)
    {
        std::vector<std::string> arguments = {ClipPath(name), std::to_string(version)};
        arguments.insert(arguments.end(), channels.begin(), channels.end());
        std::filesystem::create_directories(std::filesystem::path(ClipPath(name)).parent_path());
        ASSERT_TRUE(Quarrion::Tests::RunPython(oFolder, kClipWriter, arguments).has_value());
    }
    // The cast relies on the factory returning an object of the requested type, or null when the
    // load fails. The caller owns one reference to the result and has to release it.
    AnimClip* Load(const std::string& name)
    {
        return static_cast<AnimClip*>(Factory().GetResource(Resource::kTypeAnimClip, String(name.c_str())));
    }
};

TEST_F(AnimClipFile, SavedClipReadsBackWithChannelsTracksAndRange)
{
    AnimClip* clip = nullptr;
    ASSERT_TRUE(AnimClip::Create(&clip));
    clip->SetName(String("Walk"));
    ASSERT_TRUE(clip->AddChannel(String("Root")));
    ASSERT_TRUE(clip->AddChannel(String("Spine")));
    AnimChannel* root = clip->GetChannel(Key("Root"));
    ASSERT_TRUE(root->AddTrack(AnimTrack::kTypeTranslation) && root->AddTrack(AnimTrack::kTypeRotation));
    // A channel holds at most one track of a type, so the second rotation track is refused and the
    // first stays in use below.
    EXPECT_FALSE(root->AddTrack(AnimTrack::kTypeRotation));
    root->GetTrack(AnimTrack::kTypeTranslation)->GetCurve().SetKeyType(AnimCurve::kKeyTypeVector3);
    root->GetTrack(AnimTrack::kTypeTranslation)->GetCurve().AddKey(5, Vector3(1, 2, 3));
    root->GetTrack(AnimTrack::kTypeTranslation)->GetCurve().AddKey(40, Vector3(4, 5, 6));
    root->GetTrack(AnimTrack::kTypeRotation)->GetCurve().SetKeyType(AnimCurve::kKeyTypeQuaternion);
    root->GetTrack(AnimTrack::kTypeRotation)->GetCurve().AddKey(0, Quaternion(0, 0, 0, 1));
    root->GetTrack(AnimTrack::kTypeRotation)->GetCurve().AddKey(30, Quaternion(0, 1, 0, 0));
    // Each track sets the bit numbered by its type: translation is type 1 and rotation type 2, so
    // 1 << 1 plus 1 << 2 gives 0x6.
    EXPECT_EQ(root->GetTrackBits(), 0x6u);
    // The range is the union over both curves: the rotation starts earliest, at 0, and the
    // translation ends latest, at 40.
    ASSERT_TRUE(clip->ComputeKeyFrameRange());
    EXPECT_EQ(clip->GetFirstKeyFrame(), 0u);
    EXPECT_EQ(clip->GetLastKeyFrame(), 40u);
    EXPECT_TRUE(clip->HasBeenModified());
    ASSERT_TRUE(clip->Save());
    // A successful save clears the modified flag, which the check just before it found set.
    EXPECT_FALSE(clip->HasBeenModified());
    clip->Release();

    AnimClip* loaded = Load("Walk");
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->HasBeenModified());
    ASSERT_EQ(loaded->GetChannelCount(), 2u);
    EXPECT_STREQ(loaded->GetChannel(Key("Root"))->GetName().GetBuffer(), "Root");
    EXPECT_STREQ(loaded->GetChannel(Key("Spine"))->GetName().GetBuffer(), "Spine");
    EXPECT_EQ(loaded->GetChannel(Key("Spine"))->GetTrackCount(), 0u);
    const AnimChannel* loadedRoot = loaded->GetChannel(Key("Root"));
    EXPECT_EQ(loadedRoot->GetTrackBits(), 0x6u);
    Vector3 t;
    // Frame 22.5 lies halfway between the keys at 5 and 40, as 17.5 / 35 = 0.5, so x is (1 + 4) /
    // 2 = 2.5. Hitting a value between keys proves that both keys and their frames came back.
    ASSERT_TRUE(loadedRoot->GetTrack(AnimTrack::kTypeTranslation)->GetCurve().Evaluate(22.5f, t));
    EXPECT_EQ(t, Vector3(2.5f, 3.5f, 4.5f));
    EXPECT_EQ(loaded->GetFirstKeyFrame(), 0u);
    EXPECT_EQ(loaded->GetLastKeyFrame(), 40u);
    // The products are the key data: two translation keys of 16 bytes, a 4-byte frame and three
    // floats, and two rotation keys of 20 bytes, a frame and four floats. The total is 104.
    EXPECT_EQ(loaded->ComputeSystemMemoryUsed(), 32u + 2 * 16 + 2 * 20);
    loaded->Release();
}

TEST_F(AnimClipFile, OlderVersionsFromTheAuthoringToolLoad)
{
    // Versions 0 and 1 store only the channel name, so the key has to be worked out from it.
    // Version 2 stores only the key, which leaves the name empty, and from version 3 on both are
    // stored. Frame numbers take 16 bits before version 4 and 32 bits from then on.
    const struct
    {
        int version;
        bool named;
    } cases[] = {{0, true}, {1, true}, {2, false}, {3, true}, {4, true}};
    for (const auto& c : cases)
    {
        const std::string name = "Old" + std::to_string(c.version);
        // Root has keys at 3 and 9, so frame 6 is their midpoint. Spine lists its rotation before
        // its translation, and its key at frame 0 pulls the start of the clip's range below Root's
        // first key.
        WriteOldClip(name, c.version, {"Root:1:3=1/2/3,9=4/5/6", "Spine:2:0=0/0/0/1;1:2=7/7/7"});
        AnimClip* clip = Load(name);
        ASSERT_NE(clip, nullptr) << c.version;
        ASSERT_EQ(clip->GetChannelCount(), 2u);
        const AnimChannel* root = clip->GetChannel(Key("Root"));
        const AnimChannel* spine = clip->GetChannel(Key("Spine"));
        ASSERT_TRUE(root && spine) << c.version;
        EXPECT_STREQ(root->GetName().GetBuffer(), c.named ? "Root" : "") << c.version;
        EXPECT_STREQ(spine->GetName().GetBuffer(), c.named ? "Spine" : "") << c.version;
        Vector3 t;
        ASSERT_TRUE(root->GetTrack(AnimTrack::kTypeTranslation)->GetCurve().Evaluate(6.0f, t));
        EXPECT_EQ(t, Vector3(2.5f, 3.5f, 4.5f)) << c.version;
        EXPECT_EQ(spine->GetTrackBits(), 0x6u);
        EXPECT_EQ(clip->GetFirstKeyFrame(), 0u);
        EXPECT_EQ(clip->GetLastKeyFrame(), 9u);
        clip->Release();
    }
}

TEST_F(AnimClipFile, ATrackTypeListedTwiceAppendsItsKeys)
{
    // Both tracks are type 1 with one key each. They end up in a single curve with keys at 0 and
    // 10, so frame 5 gives x = 5; if the second replaced the first, one key would be left.
    WriteOldClip("Twice", 4, {"Root:1:0=0/0/0;1:10=10/0/0"});
    AnimClip* clip = Load("Twice");
    ASSERT_NE(clip, nullptr);
    const AnimCurve& curve = clip->GetChannel(Key("Root"))->GetTrack(AnimTrack::kTypeTranslation)->GetCurve();
    EXPECT_EQ(curve.GetKeyCount(), 2u);
    Vector3 t;
    ASSERT_TRUE(curve.Evaluate(5.0f, t));
    EXPECT_EQ(t, Vector3(5, 0, 0));
    clip->Release();
}

TEST_F(AnimClipFile, DuplicateChannelKeyFailsAndKeepsWhatWasRead)
{
    // The third channel repeats Root's key after two good channels. An empty description after the
    // colon makes a channel without tracks, which is valid by itself, so only the repeated key can
    // fail the load.
    WriteOldClip("Duplicate", 3, {"Root:1:0=1/1/1", "Spine:", "Root:"});
    EXPECT_EQ(Load("Duplicate"), nullptr);
    // The factory gives back nothing after a failure, so the same file is loaded into a clip
    // created here. Root and Spine, read before the duplicate, are still in it.
    AnimClip* clip = nullptr;
    ASSERT_TRUE(AnimClip::Create(&clip));
    clip->SetName(String("Duplicate"));
    EXPECT_FALSE(clip->Load());
    EXPECT_EQ(clip->GetChannelCount(), 2u);
    clip->Release();
}

TEST_F(AnimClipFile, ChannelCountBeyondTheFileIsRefused)
{
    ByteWriter bytes;
    // The count claims 0x10000000 channels while the bytes hold one complete channel: key, name,
    // and a 4-byte section with a track count of zero. That one is not kept either, so the count
    // is judged before channels are stored.
    bytes.Header("TwX", 4).U32(0x10000000).U32(Key("Root")).Text("Root").U32(4).U32(0);
    oFolder.WriteFile("Resources/AnimClips/Huge.ani", bytes.sBytes);
    AnimClip* clip = nullptr;
    ASSERT_TRUE(AnimClip::Create(&clip));
    clip->SetName(String("Huge"));
    EXPECT_FALSE(clip->Load());
    EXPECT_EQ(clip->GetChannelCount(), 0u);
    clip->Release();
}

// The shortest load times of a smaller and a larger resource (a clip or a bank), timed
// in turns.
template <typename R>
Quarrion::Tests::GrowthTimes LoadTimesInTurns(R* const (&resources)[2], double bound)
{
    // The inner callback may run many times on the same object, so a load has to start afresh:
    // channels left from an earlier round would repeat their keys and fail the next load. An
    // assertion here leaves only the callback, but still marks the test as failed.
    return Quarrion::Tests::ShortestInTurns(bound, 0.0, [&](int k) {
        return Quarrion::Tests::ShortestSeconds([&] { ASSERT_TRUE(resources[k]->Load()); });
    });
}

TEST_F(AnimClipFile, ChannelsLoadInTimeGrowingLinearly)
{
    // Keys in descending order, the worst order for inserting each at its sorted place;
    // every channel named and with one translation key.
    const uint32_t sizes[2] = {5000, 40000};
    AnimClip* clips[2] = {};
    for (int k = 0; k < 2; ++k)
    {
        const uint32_t n = sizes[k];
        ByteWriter bytes;
        bytes.Header("TwX", 4).U32(n);
        for (uint32_t i = n; i >= 1; --i)
        {
            ByteWriter curve;
            // One key by hand: key type 1, a data length of 16, then the frame and three floats.
            // The frame equals the channel number, which makes the clip's range depend on every
            // channel.
            curve.U8(1).U32(16).U32(i).F32(float(i)).F32(0.0f).F32(0.0f);
            ByteWriter channel;
            channel.U32(1).U32(AnimTrack::kTypeTranslation).Section(curve);
            // The stored key 3 * i has nothing to do with the CRC of the name. The loader must
            // take the key from the file, as the check of the keys below would fail if it were
            // computed from the name.
            bytes.U32(3 * i).Text("C" + std::to_string(i)).Section(channel);
        }
        const std::string name = "Long" + std::to_string(k);
        oFolder.WriteFile("Resources/AnimClips/" + name + ".ani", bytes.sBytes);
        ASSERT_TRUE(AnimClip::Create(&clips[k]));
        clips[k]->SetName(String(name.c_str()));
    }
    // The larger clip has 8 times the channels. Linear loading should take about 8 times as long
    // and quadratic loading about 64 times, so the bound of 24 leaves room for noise and still
    // tells them apart.
    const auto times = LoadTimesInTurns(clips, 24.0);
    for (int k = 0; k < 2; ++k)
    {
        const uint32_t n = sizes[k];
        AnimClip* clip = clips[k];
        ASSERT_EQ(clip->GetChannelCount(), n);
        for (uint32_t i = 0; i < n; ++i)
        {
            // Channels are kept in ascending key order although the file lists them descending:
            // index 0 holds key 3 and C1, index 1 holds key 6 and C2.
            ASSERT_EQ(clip->GetChannelKeyAt(i), 3 * (i + 1));
            ASSERT_EQ(std::string(clip->GetChannelAt(i)->GetName().GetBuffer()), "C" + std::to_string(i + 1));
        }
        EXPECT_EQ(clip->GetFirstKeyFrame(), 1u);
        EXPECT_EQ(clip->GetLastKeyFrame(), n);
        EXPECT_FALSE(clip->HasBeenModified());
        clip->Release();
    }
    EXPECT_LT(times.fSecond, 24.0 * times.fFirst)
        << "from 5000 to 40000 channels: " << times.fFirst << " s, " << times.fSecond << " s";
}

TEST_F(AnimClipFile, KeyFrameRangeSpansAllCurves)
{
    // A covers 5 to 40 and B covers 0 to 30, so neither curve alone gives the range 0 to 40. C has
    // no tracks and must not affect it.
    WriteOldClip("Range", 4, {"A:1:5=0/0/0,40=0/0/0", "B:2:0=0/0/0/1,30=0/0/0/1", "C:"});
    AnimClip* clip = Load("Range");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetFirstKeyFrame(), 0u);
    EXPECT_EQ(clip->GetLastKeyFrame(), 40u);
    clip->Release();
    // Without any key the range falls back to 0 and 0 instead of keeping the extreme starting
    // values of a minimum and maximum search.
    WriteOldClip("NoKeys", 4, {"A:", "B:"});
    clip = Load("NoKeys");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetFirstKeyFrame(), 0u);
    EXPECT_EQ(clip->GetLastKeyFrame(), 0u);
    clip->Release();
}

TEST(AnimClip, RenamingMovesTheChannelToItsNewKey)
{
    AnimClip* clip = nullptr;
    ASSERT_TRUE(AnimClip::Create(&clip));
    ASSERT_TRUE(clip->AddChannel(String("Arm")));
    ASSERT_TRUE(clip->AddChannel(String("Leg")));
    ASSERT_TRUE(clip->GetChannel(Key("Arm"))->AddTrack(AnimTrack::kTypeScale));
    // Channels are ordered by key and not by when they were added, so Arm's index depends on how
    // the two CRCs compare.
    const uint32_t armIndex = Key("Arm") < Key("Leg") ? 0 : 1;
    EXPECT_FALSE(clip->AddChannel(String("Arm")));
    // A rename is refused when the new name is taken, when it is the channel's own present name,
    // and when the index is past the end; 2 is one too many for two channels. The checks after
    // these show that nothing changed.
    EXPECT_FALSE(clip->ChangeChannelNameAt(armIndex, String("Leg")));
    EXPECT_FALSE(clip->ChangeChannelNameAt(armIndex, String("Arm")));
    EXPECT_FALSE(clip->ChangeChannelNameAt(2, String("Neck")));
    ASSERT_EQ(clip->GetChannelCount(), 2u);
    EXPECT_STREQ(clip->GetChannel(Key("Arm"))->GetName().GetBuffer(), "Arm");

    // Adding channels counts as a change, so the flag is cleared first to show that the rename
    // sets it by itself.
    clip->RemoveFlags(Resource::kFlagModified);
    ASSERT_TRUE(clip->ChangeChannelNameAt(armIndex, String("Neck")));
    EXPECT_TRUE(clip->HasBeenModified());
    EXPECT_EQ(clip->GetChannel(Key("Arm")), nullptr);
    const AnimChannel* neck = clip->GetChannel(Key("Neck"));
    ASSERT_NE(neck, nullptr);
    EXPECT_STREQ(neck->GetName().GetBuffer(), "Neck");
    // Scale is track type 3, so its bit is 1 << 3 = 0x8. Finding it under Neck shows that the
    // tracks moved along with the channel.
    EXPECT_EQ(neck->GetTrackBits(), 0x8u);
    clip->Release();
}

// Bank files.

class AnimBankFile : public AnimClipFile
{
protected:
    // The saved clip has no channels; the bank tests need only its name and file. The checks are
    // non-fatal because fatal ones cannot be used in a function that returns a value. The caller
    // owns the returned reference.
    AnimClip* MakeSavedClip(const char* name)
    {
        AnimClip* clip = nullptr;
        EXPECT_TRUE(AnimClip::Create(&clip));
        clip->SetName(String(name));
        EXPECT_TRUE(clip->Save());
        return clip;
    }
    AnimBank* LoadBank(const char* name)
    {
        return static_cast<AnimBank*>(Factory().GetResource(Resource::kTypeAnimBank, String(name)));
    }
};

TEST_F(AnimBankFile, SavedBankReadsBackInIndexOrder)
{
    AnimClip* walk = MakeSavedClip("Walk");
    AnimClip* run = MakeSavedClip("@@ImPOrT@@Run");
    AnimBank* bank = nullptr;
    ASSERT_TRUE(AnimBank::Create(&bank));
    bank->SetName(String("Hero"));
    // Index 7 is set before 3 on purpose: the saved bytes below list 3 first, so the order comes
    // from the index and not from the calls.
    ASSERT_TRUE(bank->SetClip(7, walk));
    ASSERT_TRUE(bank->SetClip(3, run));
    // One reference is the test's own and one belongs to the bank entry; releasing the bank brings
    // the count back to 1.
    EXPECT_EQ(walk->GetRefCount(), 2u);
    ASSERT_TRUE(bank->Save());
    bank->Release();
    EXPECT_EQ(walk->GetRefCount(), 1u);
    walk->Release();
    run->Release();

    ByteWriter expected;
    // A version 2 bank is a count followed by pairs of index and clip name. The prefix in front of
    // Run is not written.
    expected.Header("TwX", 2).U32(2).U32(3).Text("Run").U32(7).Text("Walk");
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(Work("Resources/AnimBanks/Hero.anb")), expected.sBytes);

    // The bank asks for a clip called Run, so an empty clip is put under exactly that name before
    // the bank is loaded.
    oFolder.WriteFile("Resources/AnimClips/Run.ani", ByteWriter().Header("TwX", 4).U32(0).sBytes);
    AnimBank* loaded = LoadBank("Hero");
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetClipCount(), 2u);
    EXPECT_EQ(loaded->GetClipIndexAt(0), 3u);
    EXPECT_EQ(loaded->GetClipIndexAt(1), 7u);
    EXPECT_STREQ(loaded->GetClip(3)->GetName().GetBuffer(), "Run");
    EXPECT_STREQ(loaded->GetClip(7)->GetName().GetBuffer(), "Walk");
    // The bank entry is the only holder. If loading kept the reference it got while looking up the
    // clip, the count would be 2 and the clip would outlive the bank.
    EXPECT_EQ(loaded->GetClip(7)->GetRefCount(), 1u);
    EXPECT_FALSE(loaded->HasBeenModified());
    loaded->Release();
}

TEST_F(AnimBankFile, OldBanksIndexEntriesByPositionAndSkipMissingClips)
{
    for (const char* name : {"A", "B", "C"})
        MakeSavedClip(name)->Release();
    // Version 1 entries carry no index. An empty name and a clip that cannot be found still use up
    // their positions, so C keeps index 4 and does not move up to 2.
    oFolder.WriteFile("Resources/AnimBanks/Old.anb",
                      ByteWriter().Header("TwX", 1).U32(5).Text("A").Text("B").Text("").Text("Missing").Text("C").sBytes);
    AnimBank* bank = LoadBank("Old");
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->GetClipCount(), 3u);
    EXPECT_STREQ(bank->GetClip(0)->GetName().GetBuffer(), "A");
    EXPECT_STREQ(bank->GetClip(1)->GetName().GetBuffer(), "B");
    EXPECT_STREQ(bank->GetClip(4)->GetName().GetBuffer(), "C");
    bank->Release();
}

TEST_F(AnimBankFile, ABankLoadsInTimeGrowingLinearlyAndALaterEntryOfAnIndexWins)
{
    MakeSavedClip("Run")->Release();
    MakeSavedClip("Walk")->Release();
    // Indexes in descending order, the worst order for inserting each at its sorted
    // place, then index 2 once more with another clip.
    const uint32_t sizes[2] = {10000, 80000};
    AnimBank* banks[2] = {};
    for (int k = 0; k < 2; ++k)
    {
        const uint32_t n = sizes[k];
        ByteWriter bytes;
        // The count is n + 1 because index 2 comes twice. The bank still ends with n entries, as
        // the later one replaces the first.
        bytes.Header("TwX", 2).U32(n + 1);
        for (uint32_t i = n; i >= 1; --i)
            bytes.U32(2 * i).Text("Run");
        bytes.U32(2).Text("Walk");
        const std::string name = "Long" + std::to_string(k);
        oFolder.WriteFile("Resources/AnimBanks/" + name + ".anb", bytes.sBytes);
        ASSERT_TRUE(AnimBank::Create(&banks[k]));
        banks[k]->SetName(String(name.c_str()));
    }
    const auto times = LoadTimesInTurns(banks, 24.0);
    for (int k = 0; k < 2; ++k)
    {
        const uint32_t n = sizes[k];
        AnimBank* bank = banks[k];
        ASSERT_EQ(bank->GetClipCount(), n);
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(bank->GetClipIndexAt(i), 2 * (i + 1));
        EXPECT_STREQ(bank->GetClip(2)->GetName().GetBuffer(), "Walk");
        EXPECT_STREQ(bank->GetClip(4)->GetName().GetBuffer(), "Run");
        EXPECT_FALSE(bank->HasBeenModified());
        // One reference per entry: releasing the bank gives every one back.
        AnimClip* run = bank->GetClip(4);
        // Index 2 ended up with Walk, so this bank holds Run n - 1 times: 9999 times for n =
        // 10000. The extra reference keeps the clip alive so that its count can be read after the
        // release.
        const uint32_t references = run->GetRefCount();
        run->AddRef();
        bank->Release();
        EXPECT_EQ(run->GetRefCount(), references + 1 - (n - 1));
        run->Release();
    }
    EXPECT_LT(times.fSecond, 24.0 * times.fFirst)
        << "from 10000 to 80000 entries: " << times.fFirst << " s, " << times.fSecond << " s";
}

TEST_F(AnimBankFile, EntryCountBeyondTheFileIsRefused)
{
    // The count promises 1000 entries, but the bytes hold just one.
    oFolder.WriteFile("Resources/AnimBanks/Huge.anb", ByteWriter().Header("TwX", 2).U32(1000).U32(0).Text("A").sBytes);
    EXPECT_EQ(LoadBank("Huge"), nullptr);
}

TEST(AnimBank, SetClipHoldsOneReferencePerEntry)
{
    AnimClip* a = nullptr;
    AnimClip* b = nullptr;
    AnimBank* bank = nullptr;
    ASSERT_TRUE(AnimClip::Create(&a) && AnimClip::Create(&b) && AnimBank::Create(&bank));
    ASSERT_TRUE(bank->SetClip(4, a));
    // The flag is cleared so that the next calls can show they change nothing: setting the clip
    // already there and clearing an index without an entry both succeed, yet leave the flag and
    // the counts alone.
    bank->RemoveFlags(Resource::kFlagModified);
    EXPECT_TRUE(bank->SetClip(4, a));
    EXPECT_FALSE(bank->HasBeenModified());
    EXPECT_EQ(a->GetRefCount(), 2u);
    EXPECT_TRUE(bank->SetClip(9, nullptr));
    EXPECT_FALSE(bank->HasBeenModified());
    EXPECT_EQ(bank->GetClipCount(), 1u);

    // Replacing an entry gives back the old clip's reference and takes one on the new clip.
    // Setting null removes the entry altogether.
    EXPECT_TRUE(bank->SetClip(4, b));
    EXPECT_TRUE(bank->HasBeenModified());
    EXPECT_EQ(a->GetRefCount(), 1u);
    EXPECT_EQ(b->GetRefCount(), 2u);
    EXPECT_TRUE(bank->SetClip(4, nullptr));
    EXPECT_EQ(bank->GetClipCount(), 0u);
    EXPECT_EQ(b->GetRefCount(), 1u);

    // Clip a sits under two indexes and is counted for each, which with the test's own reference
    // makes 3.
    ASSERT_TRUE(bank->SetClip(1, a) && bank->SetClip(2, b) && bank->SetClip(3, a));
    EXPECT_EQ(a->GetRefCount(), 3u);
    bank->RemoveAllClips();
    EXPECT_EQ(a->GetRefCount(), 1u);
    EXPECT_EQ(b->GetRefCount(), 1u);
    bank->Release();
    a->Release();
    b->Release();
}

TEST(AnimBank, ReferencedClipsAreListedOnce)
{
    AnimClip* a = nullptr;
    AnimClip* b = nullptr;
    AnimBank* bank = nullptr;
    ASSERT_TRUE(AnimClip::Create(&a) && AnimClip::Create(&b) && AnimBank::Create(&bank));
    a->SetName(String("A"));
    b->SetName(String("B"));
    a->AddFlags(Resource::kFlagModified);
    ASSERT_TRUE(bank->SetClip(1, a) && bank->SetClip(2, b) && bank->SetClip(3, a));

    Array<ResourceRef> references;
    EXPECT_FALSE(bank->SearchReferencedResources(Resource::kTypeMesh, references, false, false));
    // Three entries name two clips, so the list gets two references. The return value tells
    // whether something was added: the same search on the filled list returns false.
    EXPECT_TRUE(bank->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    ASSERT_EQ(references.GetCount(), 2u);
    EXPECT_STREQ(references[0].sName.GetBuffer(), "A");
    EXPECT_EQ(references[0].eType, Resource::kTypeAnimClip);
    EXPECT_FALSE(bank->SearchReferencedResources(Resource::kTypeAnimClip, references, false, false));

    Array<ResourceRef> modified;
    // With the third argument true only modified resources are listed, and b was not marked.
    EXPECT_TRUE(bank->SearchReferencedResources(Resource::kTypeAnimClip, modified, true, false));
    ASSERT_EQ(modified.GetCount(), 1u);
    EXPECT_STREQ(modified[0].sName.GetBuffer(), "A");
    bank->Release();
    a->Release();
    b->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
