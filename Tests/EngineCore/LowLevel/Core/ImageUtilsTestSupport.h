#pragma once

// Shared by the image tests: byte helpers, deterministic test pictures, and the two
// independent references, Debian's Pillow (through a short Python script) and
// ImageMagick's convert, which write image files for our decoders and read the files
// our writers make.
#include "Support/TemporaryFolder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace Quarrion::Tests::Images
{

using Pixels = std::vector<unsigned char>;

inline std::string Hex(const unsigned char* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i)
    {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 15]);
    }
    return text;
}

inline std::string Hex(const Pixels& pixels)
{
    return Hex(pixels.data(), pixels.size());
}

inline Pixels FromHex(const std::string& text)
{
    Pixels bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

inline Pixels ToPixels(const std::string& bytes)
{
    return Pixels(bytes.begin(), bytes.end());
}

// A baseline 8-bit JPEG whose frame header is made to say 12 bits a sample: the JPEG
// library reads 8 only and stops at the header. Empty when the file has no such frame.
inline Pixels WithTwelveBitFrame(Pixels file)
{
    for (size_t i = 2; i + 4 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0 && file[i + 4] == 8)
        {
            file[i + 4] = 12;
            return file;
        }
    return {};
}

// A picture with smooth gradients and some hard edges, so that lossy codecs and
// block encoders have both kinds of content; a fourth channel (alpha) varies too.
inline Pixels TestPicture(unsigned int width, unsigned int height, unsigned int bytesPerPixel, uint32_t seed = 1)
{
    Pixels pixels(static_cast<size_t>(width) * height * bytesPerPixel);
    uint32_t noise = seed * 2654435761u + 12345u;
    for (unsigned int y = 0; y < height; ++y)
        for (unsigned int x = 0; x < width; ++x)
        {
            noise = noise * 1664525u + 1013904223u;
            unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * bytesPerPixel];
            const unsigned char channels[4] = {
                static_cast<unsigned char>(x * 255 / (width > 1 ? width - 1 : 1)),
                static_cast<unsigned char>(y * 255 / (height > 1 ? height - 1 : 1)),
                static_cast<unsigned char>(((x / 5 + y / 3) % 2) ? 200 : 40),
                static_cast<unsigned char>((noise >> 24) | 0x0F)};
            std::copy(channels, channels + std::min(bytesPerPixel, 4u), p);
        }
    return pixels;
}

// Rows reversed: a bottom-row-first buffer read top row first, and back.
inline Pixels FlipRows(const Pixels& pixels, size_t rowSize)
{
    Pixels flipped(pixels.size());
    const size_t rows = rowSize ? pixels.size() / rowSize : 0;
    for (size_t row = 0; row < rows; ++row)
        std::copy(pixels.begin() + static_cast<std::ptrdiff_t>(row * rowSize),
                  pixels.begin() + static_cast<std::ptrdiff_t>((row + 1) * rowSize),
                  flipped.begin() + static_cast<std::ptrdiff_t>((rows - 1 - row) * rowSize));
    return flipped;
}

// The largest difference between two byte arrays of the same size (256 when the sizes
// differ).
inline int MaxDifference(const Pixels& a, const Pixels& b)
{
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    return largest;
}

// Pillow, as Debian ships it, several files a run (starting Python costs more than
// the images):
//   decode MODE PATH...          prints "WIDTH HEIGHT HEX" of each image in MODE, top
//                                row first, one line per file
//   encode JOB [-- JOB...]       each JOB is PATH FORMAT MODE W H HEX [KEY=VALUE...]:
//                                saves the pixels (top row first) with the options
const char* const kPillowTool = R"PY(
import sys
from PIL import Image
command, arguments = sys.argv[1], sys.argv[2:]
if command == "decode":
    for path in arguments[1:]:
        image = Image.open(path)
        image.load()
        image = image.convert(arguments[0])
        print(image.width, image.height, image.tobytes().hex())
elif command == "encode":
    jobs = [[]]
    for argument in arguments:
        if argument == "--":
            jobs.append([])
        else:
            jobs[-1].append(argument)
    for path, fmt, mode, width, height, pixels, *rest in jobs:
        options = {}
        for option in rest:
            key, value = option.split("=", 1)
            options[key] = int(value) if value.lstrip("-").isdigit() else value
        image = Image.frombytes(mode, (int(width), int(height)), bytes.fromhex(pixels))
        image.save(path, format=fmt, **options)
)PY";

struct Decoded
{
    unsigned int iWidth = 0;
    unsigned int iHeight = 0;
    Pixels aPixels;
};

// Pillow's reading of files in a mode ("RGB", "RGBA"), top row first; empty when
// Pillow could not read one of them.
inline std::vector<Decoded> PillowDecodeAll(const TemporaryFolder& folder, const std::vector<std::string>& paths,
                                            const std::string& mode)
{
    std::vector<std::string> arguments = {"decode", mode};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    std::optional<std::string> output = RunPython(folder, kPillowTool, arguments);
    std::vector<Decoded> images;
    size_t at = 0;
    while (output && at < output->size() && images.size() < paths.size())
    {
        const size_t end = std::min(output->find('\n', at), output->size());
        const std::string line = output->substr(at, end - at);
        at = end + 1;
        const size_t first = line.find(' ');
        const size_t second = line.find(' ', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            break;
        Decoded decoded;
        decoded.iWidth = static_cast<unsigned int>(std::stoul(line.substr(0, first)));
        decoded.iHeight = static_cast<unsigned int>(std::stoul(line.substr(first + 1, second - first - 1)));
        decoded.aPixels = FromHex(line.substr(second + 1));
        images.push_back(std::move(decoded));
    }
    if (images.size() != paths.size())
        images.clear();
    return images;
}

inline std::optional<Decoded> PillowDecode(const TemporaryFolder& folder, const std::string& path,
                                           const std::string& mode)
{
    std::vector<Decoded> images = PillowDecodeAll(folder, {path}, mode);
    if (images.empty())
        return std::nullopt;
    return std::move(images.front());
}

// One file for Pillow to write: pixels (top row first) in a format, with options such
// as "quality=90" or "compression=tga_rle".
struct PillowJob
{
    std::string sPath;
    std::string sFormat;
    std::string sMode;
    unsigned int iWidth;
    unsigned int iHeight;
    Pixels aPixels;
    std::vector<std::string> aOptions;
};

inline bool PillowEncodeAll(const TemporaryFolder& folder, const std::vector<PillowJob>& jobs)
{
    std::vector<std::string> arguments = {"encode"};
    for (const PillowJob& job : jobs)
    {
        if (arguments.size() > 1)
            arguments.push_back("--");
        arguments.insert(arguments.end(), {job.sPath, job.sFormat, job.sMode, std::to_string(job.iWidth),
                                           std::to_string(job.iHeight), Hex(job.aPixels)});
        arguments.insert(arguments.end(), job.aOptions.begin(), job.aOptions.end());
    }
    return RunPython(folder, kPillowTool, arguments).has_value();
}

inline bool PillowEncode(const TemporaryFolder& folder, const std::string& path, const std::string& format,
                         const std::string& mode, unsigned int width, unsigned int height, const Pixels& pixels,
                         const std::vector<std::string>& options = {})
{
    return PillowEncodeAll(folder, {{path, format, mode, width, height, pixels, options}});
}

// ImageMagick's convert from raw pixels (top row first; "rgb" or "rgba") to a file,
// with options such as {"-define", "dds:compression=dxt1"} or {"-compress", "RLE"}.
inline bool MagickEncode(const TemporaryFolder& folder, const std::string& path, const std::string& rawFormat,
                         unsigned int width, unsigned int height, const Pixels& pixels,
                         const std::vector<std::string>& options = {})
{
    const std::string raw =
        folder.WriteFile("magick-input.raw", std::string(reinterpret_cast<const char*>(pixels.data()), pixels.size()));
    std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) + " -depth 8 " +
                          rawFormat + ":'" + raw + "'";
    for (const std::string& option : options)
        command += " '" + option + "'";
    command += " '" + path + "' 2>&1";
    return RunCommand(command).has_value();
}

// ImageMagick's reading of a file as raw pixels ("rgb" or "rgba"), top row first.
inline std::optional<Pixels> MagickDecode(const std::string& path, const std::string& rawFormat)
{
    // ImageMagick keeps a file's rows in their stored order unless told to orient them.
    std::optional<std::string> output =
        RunCommand("convert '" + path + "' -auto-orient -depth 8 " + rawFormat + ":- 2>/dev/null");
    if (!output)
        return std::nullopt;
    return ToPixels(*output);
}

inline Pixels ReadFileBytes(const std::string& path)
{
    return ToPixels(ReadWholeFile(path));
}

} // namespace Quarrion::Tests::Images
