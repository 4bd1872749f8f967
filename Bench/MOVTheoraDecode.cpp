// A movie's buffering and conversion (MOVMovie::BufferFrame and DecodeFrame, from the
// Ogg bytes of its file, with the upload into the texture's memory) against raw
// libtheora on the same packets (theora_decode_packetin, theora_decode_YUVout) and a
// plain YUV to RGB loop into a buffer of the texture's size, copied once per frame as
// well. The clip: 30 frames of 640 x 480 at 25 fps, encoded by theora_encoder_example
// from moving gradients and blocks. Each iteration plays the whole clip from its start
// (the engine rewinds its movie, the reference restarts its decoder), both at the
// decoder's maximum post-processing level.
#include "Bench/Compare.h"
#include "Bench/OffscreenDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Quarrion::EngineCore;

namespace
{
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 30;
constexpr int kTextureWidth = 1024;
constexpr int kTextureHeight = 512;

std::string sFolder;

// The clip in the benchmark's folder, as "clip.ogg"; false when it cannot be made.
bool MakeClip()
{
    char folder[] = "/tmp/quarrion-bench-XXXXXX";
    if (!mkdtemp(folder))
        return false;
    sFolder = std::string(folder) + "/";
    const std::string y4m = sFolder + "clip.y4m";
    {
        std::ofstream out(y4m, std::ios::binary);
        out << "YUV4MPEG2 W" << kWidth << " H" << kHeight << " F25:1 Ip A1:1 C420jpeg\n";
        std::vector<uint8_t> plane(size_t(kWidth) * kHeight);
        std::vector<uint8_t> chroma(size_t(kWidth / 2) * (kHeight / 2));
        for (int f = 0; f < kFrames; ++f)
        {
            out << "FRAME\n";
            for (int r = 0; r < kHeight; ++r)
                for (int c = 0; c < kWidth; ++c)
                    plane[size_t(r) * kWidth + c] =
                        uint8_t(((r + c + 4 * f) & 0xFF) / 2 + ((((r / 32) + (c / 32) + f) & 1) ? 100 : 0));
            out.write(reinterpret_cast<const char*>(plane.data()), std::streamsize(plane.size()));
            for (int pass = 0; pass < 2; ++pass)
            {
                for (int r = 0; r < kHeight / 2; ++r)
                    for (int c = 0; c < kWidth / 2; ++c)
                        chroma[size_t(r) * (kWidth / 2) + c] = uint8_t(pass ? 64 + ((r + 2 * f) & 127) : 64 + ((c + f) & 127));
                out.write(reinterpret_cast<const char*>(chroma.data()), std::streamsize(chroma.size()));
            }
        }
    }
    const std::string command =
        "theora_encoder_example -v 7 -o '" + sFolder + "clip.ogg' '" + y4m + "' 2>/dev/null";
    const bool made = std::system(command.c_str()) == 0;
    std::remove(y4m.c_str());
    return made;
}

// The clip's Theora packets (three headers, then one per frame), demultiplexed once.
std::vector<std::vector<uint8_t>> Packets()
{
    std::ifstream in(sFolder + "clip.ogg", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, long(bytes.size()));
    ogg_stream_state stream;
    bool started = false;
    ogg_page page;
    ogg_packet packet;
    std::vector<std::vector<uint8_t>> packets;
    while (ogg_sync_pageout(&sync, &page) > 0)
    {
        if (!started)
        {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            started = true;
        }
        ogg_stream_pagein(&stream, &page);
        while (ogg_stream_packetout(&stream, &packet) > 0)
            packets.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
    if (started)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return packets;
}

// libtheora over the packets, each frame converted into RGBA texels bottom-up and
// copied into the texture's memory.
class ReferenceDecoder
{
public:
    explicit ReferenceDecoder(const std::vector<std::vector<uint8_t>>& packets)
        : aPackets(packets)
        , aFrame(size_t(kTextureWidth) * kTextureHeight * 4, 0)
        , aTexture(aFrame.size(), 0)
    {
    }

    int PlayClip()
    {
        theora_info info;
        theora_comment comment;
        theora_info_init(&info);
        theora_comment_init(&comment);
        ogg_packet packet{};
        size_t index = 0;
        for (; index < 3 && index < aPackets.size(); ++index)
        {
            Fill(packet, index);
            theora_decode_header(&info, &comment, &packet);
        }
        theora_state state;
        theora_decode_init(&state, &info);
        int level = 0;
        theora_control(&state, TH_DECCTL_GET_PPLEVEL_MAX, &level, sizeof(level));
        theora_control(&state, TH_DECCTL_SET_PPLEVEL, &level, sizeof(level));
        int frames = 0;
        for (; index < aPackets.size(); ++index)
        {
            Fill(packet, index);
            theora_decode_packetin(&state, &packet);
            yuv_buffer yuv;
            if (theora_decode_YUVout(&state, &yuv) != 0)
                continue;
            Convert(yuv);
            std::memcpy(aTexture.data(), aFrame.data(), aFrame.size());
            ++frames;
        }
        theora_clear(&state);
        theora_comment_clear(&comment);
        theora_info_clear(&info);
        return frames;
    }

private:
    void Fill(ogg_packet& packet, size_t index)
    {
        packet.packet = const_cast<unsigned char*>(aPackets[index].data());
        packet.bytes = long(aPackets[index].size());
        packet.b_o_s = index == 0;
        packet.packetno = ogg_int64_t(index);
        packet.granulepos = -1;
    }
    static uint8_t Clamp(int value) { return uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value)); }
    void Convert(const yuv_buffer& yuv)
    {
        for (int row = 0; row < kHeight; ++row)
        {
            const int source = kHeight - 1 - row;
            const uint8_t* y = yuv.y + source * yuv.y_stride;
            const uint8_t* u = yuv.u + (source / 2) * yuv.uv_stride;
            const uint8_t* v = yuv.v + (source / 2) * yuv.uv_stride;
            uint8_t* out = aFrame.data() + size_t(row) * kTextureWidth * 4;
            for (int x = 0; x < kWidth; ++x, out += 4)
            {
                const int cb = u[x / 2] - 128, cr = v[x / 2] - 128;
                const int luma = y[x];
                out[0] = Clamp(luma + ((cr * 91881) >> 16));
                out[1] = Clamp(luma - (((cb * 22553) >> 16) + ((cr * 46801) >> 16)));
                out[2] = Clamp(luma + ((cb * 116129) >> 16));
            }
        }
    }

    const std::vector<std::vector<uint8_t>>& aPackets;
    std::vector<uint8_t> aFrame;
    std::vector<uint8_t> aTexture;
};

// The engine's movie, held under its mutex (the movie thread leaves it alone) and
// driven frame by frame on its clock.
int PlayClipWithEngine(MOVMovie* movie)
{
    movie->Stop();
    movie->GetTexture();
    movie->Lock();
    int frames = 0;
    for (int frame = 0; frame < kFrames; ++frame)
    {
        movie->SetPlaybackClock((float(frame) + 0.5f) * 0.04f);
        if (movie->BufferFrame() && movie->DecodeFrame())
            ++frames;
        movie->Unlock();
        movie->GetTexture();
        movie->Lock();
    }
    movie->Unlock();
    return frames;
}

MOVMovie* pMovie = nullptr;

void Ours(benchmark::State& state)
{
    if (PlayClipWithEngine(pMovie) != kFrames)
        state.SkipWithError("the movie did not convert every frame");
    for (auto _ : state)
        benchmark::DoNotOptimize(PlayClipWithEngine(pMovie));
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void Reference(benchmark::State& state)
{
    static const std::vector<std::vector<uint8_t>> packets = Packets();
    ReferenceDecoder decoder(packets);
    if (decoder.PlayClip() != kFrames)
        state.SkipWithError("libtheora did not decode every frame");
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder.PlayClip());
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
} // namespace

int main(int argc, char** argv)
{
    if (!MakeClip())
    {
        std::fprintf(stderr, "MOVTheoraDecode: theora_encoder_example could not make the clip (libtheora-bin)\n");
        return 1;
    }
    Kernel* kernel = Kernel::GetInstance();
    // A movie opens with its texture, which the graphics device makes.
    if (!kernel->Init(Kernel::kModePlayer) || !QuarrionBench::OpenOffscreenDevice(*kernel->GetGFXDevice(), 64, 64))
    {
        std::fprintf(stderr, "MOVTheoraDecode: the engine or its graphics device did not start\n");
        return 1;
    }
    kernel->SetWorkPath(String(sFolder.c_str()));
    pMovie = kernel->GetMOVPlayer()->OpenExternalMovie(String("clip.ogg"));
    if (!pMovie)
    {
        std::fprintf(stderr, "MOVTheoraDecode: the engine could not open the clip\n");
        return 1;
    }
    // Paused, every converted frame is uploaded at the next GetTexture.
    pMovie->Pause();
    QuarrionBench::KeepFreedMemory();
    benchmark::RegisterBenchmark("MOVMovie::BufferFrame+DecodeFrame/640x480", Ours)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("theora_decode_packetin+YUVout+convert/640x480", Reference)
        ->Unit(benchmark::kMillisecond);
    const int result = QuarrionBench::RunComparisons(
        argc, argv,
        {{"MOVMovie::BufferFrame+DecodeFrame/640x480", "theora_decode_packetin+YUVout+convert/640x480"}});
    pMovie->Release();
    kernel->Shutdown();
    std::remove((sFolder + "clip.ogg").c_str());
    rmdir(sFolder.c_str());
    return result;
}
