#pragma once

// Movie fixtures made by Debian's tools: y4m frames of 16-pixel blocks of strong
// contrast and a WAV, written by Python, encoded by theora_encoder_example; the
// expected pictures come from theora_dump_video's y4m of the same file, converted by
// an independent Python rendition of the engine's 16.16 YUV to RGB formula. They are
// made once per test process, in a folder of their own.
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

class MovieClips
{
public:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 112;
    static constexpr int kFrameCount = 30;

    // A 25 fps clip of frameCount frames of 160 x 112. kind: "checker" (moving
    // black and white blocks with coloured chroma blocks), "grey" (Y = U = V = 128),
    // "green" (pure green and grey blocks). With audio, a mono 44100 Hz Vorbis track
    // of the Wav below (of soundMilliseconds) is multiplexed in.
    static std::string Clip(const std::string& kind, bool audio = false, int frameCount = kFrameCount,
                            int soundMilliseconds = kSoundMilliseconds)
    {
        const std::string sound =
            soundMilliseconds == kSoundMilliseconds ? std::string() : "-" + std::to_string(soundMilliseconds) + "ms";
        const std::string name =
            kind + (audio ? "-audio" + sound : std::string()) + "-" + std::to_string(frameCount) + ".ogv";
        if (!Made(name))
        {
            const std::string frames = Frames(kind, frameCount);
            const std::string command = "theora_encoder_example -v 10 " +
                                        (audio ? "-a 6 '" + Wav(soundMilliseconds) + "' " : std::string()) + "-o '" +
                                        Path(name) + "' '" + frames + "' 2>/dev/null";
            EXPECT_TRUE(Quarrion::Tests::RunCommand(command)) << command;
        }
        return Path(name);
    }

    // 1.2 s (or milliseconds) of mono 44100 Hz: 0.1 s of silence, then a rising chirp at
    // half scale.
    static constexpr int kSoundMilliseconds = 1200;
    static std::string Wav(int milliseconds = kSoundMilliseconds)
    {
        const std::string name =
            milliseconds == kSoundMilliseconds ? "chirp.wav" : "chirp-" + std::to_string(milliseconds) + "ms.wav";
        if (!Made(name))
        {
            static const char* kWriter = R"(import math, struct, sys, wave
out = wave.open(sys.argv[1], 'wb')
out.setnchannels(1); out.setsampwidth(2); out.setframerate(44100)
samples = []
for i in range(44100 * int(sys.argv[2]) // 1000):
    t = i / 44100.0
    samples.append(0 if t < 0.1 else int(16000 * math.sin(2 * math.pi * (200 * (t - 0.1) + 400 * (t - 0.1) ** 2))))
out.writeframes(struct.pack('<%dh' % len(samples), *samples))
out.close()
)";
            EXPECT_TRUE(Quarrion::Tests::RunPython(Folder(), kWriter, {Path(name), std::to_string(milliseconds)}));
        }
        return Path(name);
    }

    // An Ogg Vorbis file without video.
    static std::string AudioOnly()
    {
        const std::string name = "audio-only.ogg";
        if (!Made(name))
        {
            EXPECT_TRUE(Quarrion::Tests::RunCommand("oggenc -Q -o '" + Path(name) + "' '" + Wav() + "'"));
        }
        return Path(name);
    }

    // The expected texels (RGBA, texture width x height, bottom-up, the rest opaque
    // black) of frame index of a clip as theora_dump_video decodes it; keyHex is
    // "RRGGBBAA" for a colour key (alpha byte: tolerance) or empty.
    static std::string Expected(const std::string& clip, int frame, int textureWidth, int textureHeight,
                                const std::string& keyHex = "")
    {
        const std::string dump = clip + ".y4m";
        if (!Made(dump))
        {
            EXPECT_TRUE(Quarrion::Tests::RunCommand("theora_dump_video '" + clip + "' > '" + dump + "' 2>/dev/null"));
        }
        static const char* kConverter = R"(import sys
dump, frame, tw, th, key, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6]
data = open(dump, 'rb').read()
header_end = data.index(b'\n')
fields = data[:header_end].split()
w = int([f for f in fields if f.startswith(b'W')][0][1:])
h = int([f for f in fields if f.startswith(b'H')][0][1:])
frame_size = w * h + 2 * (w // 2) * (h // 2)
position = header_end + 1
for i in range(frame + 1):
    position = data.index(b'\n', position) + 1
    if i < frame:
        position += frame_size
y = data[position:position + w * h]
u = data[position + w * h:position + w * h + (w // 2) * (h // 2)]
v = data[position + w * h + (w // 2) * (h // 2):position + frame_size]
clamp = lambda x: 0 if x < 0 else (255 if x > 255 else x)
texels = bytearray([0, 0, 0, 255] * (tw * th))
for r in range(h):
    src = h - 1 - r
    for c in range(w):
        Y = y[src * w + c]
        U = u[(src // 2) * (w // 2) + c // 2] - 128
        V = v[(src // 2) * (w // 2) + c // 2] - 128
        R = clamp(Y + ((V * 91881) >> 16))
        G = clamp(Y - (((U * 22553) >> 16) + ((V * 46801) >> 16)))
        B = clamp(Y + ((U * 116129) >> 16))
        a = 255
        if key:
            kr, kg, kb, t = int(key[0:2], 16), int(key[2:4], 16), int(key[4:6], 16), int(key[6:8], 16)
            inside = lambda x, k: max(k - t, 0) <= x <= min(k + t, 255)
            a = 0 if inside(R, kr) and inside(G, kg) and inside(B, kb) else 255
        o = (r * tw + c) * 4
        texels[o:o + 4] = bytes([R, G, B, a])
open(out, 'wb').write(texels)
)";
        const std::string out = Path("expected-" + std::to_string(sCounter++) + ".rgba");
        EXPECT_TRUE(Quarrion::Tests::RunPython(Folder(), kConverter,
                                               {dump, std::to_string(frame), std::to_string(textureWidth),
                                                std::to_string(textureHeight), keyHex.empty() ? "" : keyHex, out}));
        return Quarrion::Tests::ReadWholeFile(out);
    }

private:
    static std::string Frames(const std::string& kind, int frameCount)
    {
        const std::string name = kind + "-" + std::to_string(frameCount) + ".y4m";
        if (!Made(name))
        {
            static const char* kWriter = R"(import sys
kind, path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
W, H = 160, 112
out = open(path, 'wb')
out.write(b'YUV4MPEG2 W160 H112 F25:1 Ip A1:1 C420jpeg\n')
for f in range(count):
    out.write(b'FRAME\n')
    y = bytearray(W * H); u = bytearray((W // 2) * (H // 2)); v = bytearray((W // 2) * (H // 2))
    for r in range(H):
        for c in range(W):
            block = (r // 16) + (c // 16) + f
            if kind == 'checker':
                y[r * W + c] = 235 if block % 2 else 16
            elif kind == 'grey':
                y[r * W + c] = 128
            else:
                y[r * W + c] = 150 if block % 2 else 128
    for r in range(H // 2):
        for c in range(W // 2):
            block = (r // 8) + (c // 8) + f
            i = r * (W // 2) + c
            if kind == 'checker':
                u[i] = [64, 128, 200][(c // 8 + f) % 3]
                v[i] = [200, 128, 64][(r // 8) % 3]
            elif kind == 'grey':
                u[i] = v[i] = 128
            else:
                u[i], v[i] = (44, 21) if block % 2 else (128, 128)
    out.write(bytes(y) + bytes(u) + bytes(v))
out.close()
)";
            EXPECT_TRUE(Quarrion::Tests::RunPython(Folder(), kWriter,
                                                   {kind, Path(name), std::to_string(frameCount)}));
        }
        return Path(name);
    }

    static const Quarrion::Tests::TemporaryFolder& Folder()
    {
        static Quarrion::Tests::TemporaryFolder folder;
        return folder;
    }
    static std::string Path(const std::string& name) { return Folder().Join(name); }
    // True when the file was made before; marks it made.
    static bool Made(const std::string& name)
    {
        static std::map<std::string, bool> made;
        return std::exchange(made[name], true);
    }
    static inline int sCounter = 0;
};

// One buffering step of a held movie at the clock: the frame conversion when one was
// buffered. A converted frame still waiting is uploaded first, as drawing would.
inline bool StepMovieAt(MOVMovie* movie, float clock)
{
    if (movie->IsFrameConverted())
    {
        const bool paused = movie->IsPaused();
        movie->Pause();
        movie->GetTexture();
        if (!paused)
            movie->Play();
    }
    movie->SetPlaybackClock(clock);
    const bool buffered = movie->BufferFrame();
    return buffered && movie->DecodeFrame();
}

// Movies held under their mutex, rewound and playing: the movie thread skips them, and
// StepMovieAt alone moves them on. Each is let go by Release or when the holder goes.
class HeldMovies
{
public:
    HeldMovies() = default;
    HeldMovies(const HeldMovies&) = delete;
    HeldMovies& operator=(const HeldMovies&) = delete;
    ~HeldMovies() { ReleaseAll(); }

    // The movie rewound to its start (the movie thread may have begun it) and held;
    // null stays null.
    MOVMovie* Hold(MOVMovie* movie)
    {
        if (!movie)
            return nullptr;
        movie->Stop();
        movie->GetTexture();
        HoldAsItIs(movie);
        movie->Play();
        return movie;
    }
    // The movie held where it stands.
    void HoldAsItIs(MOVMovie* movie)
    {
        movie->Lock();
        aHeld.push_back(movie);
    }
    void Release(MOVMovie* movie)
    {
        aHeld.erase(std::remove(aHeld.begin(), aHeld.end(), movie), aHeld.end());
        movie->Unlock();
    }
    // Before the movies themselves go.
    void ReleaseAll()
    {
        for (MOVMovie* movie : aHeld)
            movie->Unlock();
        aHeld.clear();
    }

private:
    std::vector<MOVMovie*> aHeld;
};

} // namespace Quarrion::EngineCore::Tests
