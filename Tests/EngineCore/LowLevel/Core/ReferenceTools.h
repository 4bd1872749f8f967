#pragma once

// Helpers for tests that check engine output against independent tools: Debian's own
// Python with its standard library, and commands such as openssl.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace QuarrionTest
{

// A path in the test temporary folder, unique to this process.
inline std::string TempPath(const std::string& name)
{
    return testing::TempDir() + "quarrion_" + std::to_string(getpid()) + "_" + name;
}

// Runs a command and returns what it printed on standard output; the test fails when
// the command exits with an error.
inline std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, n);
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

// Runs a Python script with Debian's interpreter; the script's standard output.
inline std::string RunPython(const std::string& script)
{
    std::string path = TempPath("script.py");
    std::ofstream(path) << script;
    std::string output = RunCommand("/usr/bin/python3 " + path);
    unlink(path.c_str());
    return output;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Deterministic pseudo-random bytes (a 32-bit xorshift), so a failure can be replayed.
inline std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    uint32_t x = seed ? seed : 1;
    for (auto& b : bytes)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

} // namespace QuarrionTest
