#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Quarrion::Fuzz
{

// The bytes of one fuzz input handed to File as the content of any file it opens for
// load, through the download cache's open hook (see ServedImage).
struct Image
{
    const uint8_t* pData;
    uint32_t iSize;
};

// The bytes go to the image once, at the open (which asks from the file's start, stream
// offset 0). The file manager's later top-ups of a streamed file ask with a non-zero
// offset and get nothing new, as the download cache hands over only bytes it has not
// handed over yet: serving the input again would make every streamed file an endless
// repeat of it.
inline bool ServeImage(EngineCore::String&, EngineCore::Buffer* image, float* progress, uint32_t& streamOffset,
                       uint32_t& sourceSize, void* owner)
{
    if (!owner)
        return false;
    const Image& input = *static_cast<const Image*>(owner);
    *progress = 1.0f;
    sourceSize = input.iSize;
    if (streamOffset != 0)
        return true;
    return input.iSize == 0 || image->AddData(input.iSize, input.pData);
}

// Serves size bytes at data as every file opened for load, for as long as it lives;
// then the hook served before (an outer image's, or none) serves again. Removing the
// hook waits for a top-up of a streamed file in progress on the file manager's thread.
class ServedImage
{
public:
    ServedImage(const uint8_t* data, size_t size) :
        oImage{data, static_cast<uint32_t>(size)},
        pPreviousHook(EngineCore::File::GetOpenCacheFileCallback()),
        pPreviousOwner(EngineCore::File::GetOpenCacheFileCallbackOwner())
    {
        EngineCore::File::SetOpenCacheFileCallback(&ServeImage, &oImage);
    }
    // When no image was served before, no file of the run may still stream: the file
    // manager's thread would go on asking the hook for more of it.
    ~ServedImage()
    {
        EngineCore::File::SetOpenCacheFileCallback(pPreviousHook, pPreviousOwner);
        const EngineCore::FileManager* manager = EngineCore::Kernel::GetInstance()->GetFileManager();
        if (!pPreviousHook && manager && manager->GetStreamFileCount() != 0)
        {
            std::fprintf(stderr, "a streamed file outlives the run's input\n");
            std::abort();
        }
    }
    ServedImage(const ServedImage&) = delete;
    ServedImage& operator=(const ServedImage&) = delete;

    const Image& GetImage() const { return oImage; }

private:
    Image oImage;
    EngineCore::File::OpenCacheFileCallback pPreviousHook;
    void* pPreviousOwner;
};

// Starts the kernel with a work folder that does not exist, so that every file a run
// opens comes from the download cache's hook, hence from ServeImage.
inline void StartKernelServingImages(EngineCore::Kernel::Mode mode = EngineCore::Kernel::kModePlayer)
{
    EngineCore::Kernel* kernel = EngineCore::Kernel::GetInstance();
    kernel->Init(mode);
    kernel->SetWorkPath(EngineCore::String("/nonexistent-quarrion-work/"));
}

// The same, on a target's first input only.
inline void StartKernelServingImagesOnce()
{
    static bool started = false;
    if (!started)
        StartKernelServingImages();
    started = true;
}

// One input served as the only file a target reads, opened for load under name on a
// kernel started for the first input. Inputs above 1 MB are passed over (IsOpen false):
// they add run time, not paths.
class ServedFile
{
public:
    ServedFile(const uint8_t* data, size_t size, const char* name) : oServed(data, size)
    {
        StartKernelServingImagesOnce();
        bOpen = size <= kMaxSize && oFile.OpenForLoad(name, true, "", false, nullptr, false);
    }
    ServedFile(const ServedFile&) = delete;
    ServedFile& operator=(const ServedFile&) = delete;

    bool IsOpen() const { return bOpen; }
    EngineCore::File& GetFile() { return oFile; }

private:
    static constexpr size_t kMaxSize = 1u << 20;
    ServedImage oServed;
    EngineCore::File oFile;
    bool bOpen = false;
};

// Stops the run when a property of the code under test does not hold.
inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace Quarrion::Fuzz
