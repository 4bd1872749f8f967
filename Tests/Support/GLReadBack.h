#pragma once

// Reads the pixels of the current GL drawing buffer back (glReadPixels through
// glDriver) and writes them as PNG files for independent checks with Pillow.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Quarrion::Tests
{

struct RGBAImage
{
    int iWidth = 0;
    int iHeight = 0;
    std::vector<uint8_t> aPixels; // bottom row first, as GL reads them

    // The pixel at (x, y), y counted from the bottom, as 0xRRGGBBAA.
    uint32_t At(int x, int y) const
    {
        const uint8_t* p = &aPixels[(static_cast<size_t>(y) * iWidth + x) * 4];
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
};

// The rectangle of the back buffer (or the bound framebuffer) as RGBA bytes.
inline RGBAImage ReadPixels(int x, int y, int width, int height)
{
    RGBAImage image;
    image.iWidth = width;
    image.iHeight = height;
    image.aPixels.resize(static_cast<size_t>(width) * height * 4);
    EngineCore::glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    EngineCore::glDriver.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.aPixels.data());
    return image;
}

// Writes the image as an 8-bit RGBA PNG, top row first. False when the file cannot be
// written.
inline bool WritePNG(const RGBAImage& image, const std::string& path)
{
    auto put32 = [](std::vector<uint8_t>& out, uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(value >> shift));
    };
    auto chunk = [&](std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
        put32(out, static_cast<uint32_t>(data.size()));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        put32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    std::vector<uint8_t> raw;
    for (int row = image.iHeight - 1; row >= 0; --row)
    {
        raw.push_back(0);
        const uint8_t* line = &image.aPixels[static_cast<size_t>(row) * image.iWidth * 4];
        raw.insert(raw.end(), line, line + static_cast<size_t>(image.iWidth) * 4);
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(size);
    if (compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size())) != Z_OK)
        return false;
    packed.resize(size);
    std::vector<uint8_t> header;
    put32(header, static_cast<uint32_t>(image.iWidth));
    put32(header, static_cast<uint32_t>(image.iHeight));
    header.insert(header.end(), {8, 6, 0, 0, 0});
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", packed);
    chunk(file, "IEND", {});
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written;
}

} // namespace Quarrion::Tests
