#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Scene;
class SNDMusic;

// The music of a scene: the musics the scene refers to (saved with it), the one that
// plays on a music channel of the sound device, the cross-fade to the next one and the
// ramp of the overall music volume towards a target.
//
// Guarantees:
// - The list holds no null and no duplicate; every listed music, and the current and
//   next music, hold one reference each.
// - A fresh or reinitialised manager ramps the music volume from 0 to 1 over 0.5 s.
// - Neither Reinit, Clear nor the destructor stops a channel: stopping every sound at a
//   game reset is the sound device's.
//
// The sound section of the scene file: u8 version 1 (read and not checked), u32
// count, then each music's name, without the import mark.
class SceneSoundManager
{
public:
    static constexpr uint8_t kSectionVersion = 1;
    static constexpr uint32_t kNoMusic = 0xFFFFFFFFu;

    SceneSoundManager() = default;
    ~SceneSoundManager();
    SceneSoundManager(const SceneSoundManager&) = delete;
    SceneSoundManager& operator=(const SceneSoundManager&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }

    uint32_t GetReferencedMusicCount() const { return aReferencedMusics.GetCount(); }
    // Null for an index out of range.
    SNDMusic* GetReferencedMusicAt(unsigned int index) const;
    // Appends a music not yet listed (null is ignored), with a reference of its own.
    void AddReferencedMusic(SNDMusic* music);
    void RemoveReferencedMusic(SNDMusic* music);
    void RemoveReferencedMusicAt(unsigned int index);
    // Releases the current, the next and every listed music; channels are left alone.
    void RemoveAllReferencedMusics();
    void Clear() { RemoveAllReferencedMusics(); }
    // Forgets the current and next music without stopping their channels and puts the
    // fades back to their starting values.
    void Reinit();

    // Cross-fades to the listed music at index over fadeTime seconds; kNoMusic or an
    // index out of range fades the music out.
    void SetNextMusic(uint32_t index, float fadeTime);
    // Cross-fades to any music (null: silence) over fadeTime seconds.
    void SetNextMusicAdditional(SNDMusic* music, float fadeTime);
    // Ramps the music volume to volume over time seconds.
    void SetMusicVolume(float volume, float time);
    float GetMusicVolume() const { return fMusicVolume; }
    SNDMusic* GetCurrentMusic() const { return pCurrentMusic; }
    SNDMusic* GetNextMusic() const { return pNextMusic; }
    int GetCurrentChannel() const { return iCurrentChannel; }
    int GetNextChannel() const { return iNextChannel; }
    // 0 without a current music.
    float GetCurrentMusicLength() const;
    float GetCurrentMusicPlaybackCursor() const;
    // Musics cannot be moved in this system: does nothing.
    void SetCurrentMusicPlaybackCursor(float) {}
    // There is no music spectrum: switching does nothing and every value is 0.
    void EnableMusicSpectrumAnalyzer(bool) {}
    float GetMusicSpectrumAnalyzerValue(unsigned int) const { return 0.0f; }

    // Moves the volume ramp and the cross-fade by frameTime seconds.
    void RunOneFrame(float frameTime);

    // The sound section; Load adds the musics found to the list. Both true, except
    // Load refusing a count the section cannot hold.
    bool Save(File& file) const;
    bool Load(File& file);
    // Appends (13, name) and each music's own references; true when anything was added.
    bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified) const;

private:
    void RampVolume(float frameTime);
    void EndCrossFade();
    static void SetMusicPointer(SNDMusic*& slot, SNDMusic* music);

    Scene* pScene = nullptr;
    Array<SNDMusic*> aReferencedMusics;
    SNDMusic* pCurrentMusic = nullptr;
    int iCurrentChannel = -1;
    SNDMusic* pNextMusic = nullptr;
    int iNextChannel = -1;
    float fCrossFadeTime = 0.5f;
    float fCrossFadeElapsed = 0.0f;
    float fMusicVolume = 0.0f;
    float fTargetVolume = 1.0f;
    float fVolumeRampTimeLeft = 0.5f;
};

} // namespace Quarrion::EngineCore
