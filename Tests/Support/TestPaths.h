#pragma once
// The folders and programs the tests reach. The build writes them into TestPaths.txt
// beside the test program (one "NAME=value" a line), which reads that file from its own
// folder when a test first asks: no test source is compiled with a folder of this
// checkout in it, so the compiler cache serves every checkout of the same sources
// alike, and CI builds each run in a fresh clone in a new folder.
//
// Each name stands for a std::string; a path is joined to others with +, and passed as
// a C string with .c_str():
//     std::ifstream in(QUARRION_FIXTURES_DIR + "/HTMLReferences/references.txt");
//     setenv("LSAN_OPTIONS", ("suppressions=" + QUARRION_SOURCE_DIR + "/Tests/lsan.supp").c_str(), 1);

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

namespace Quarrion::Tests
{

// The value of a name of the running program's TestPaths.txt. A missing file or name
// ends the program with the reason: every test that reaches the path would only fail
// further on, less clearly.
inline const std::string& TestPath(const char* name)
{
    static const std::filesystem::path sFile = [] {
        std::error_code error;
        return std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "TestPaths.txt";
    }();
    static const std::map<std::string, std::string> sPaths = [] {
        std::map<std::string, std::string> paths;
        std::ifstream in(sFile);
        std::string line;
        while (std::getline(in, line))
        {
            const std::string::size_type separator = line.find('=');
            if (separator != std::string::npos)
                paths[line.substr(0, separator)] = line.substr(separator + 1);
        }
        return paths;
    }();
    const auto found = sPaths.find(name);
    if (found == sPaths.end())
    {
        if (sPaths.empty())
            std::fprintf(stderr, "TestPaths: cannot read %s, which the build writes beside the test program\n",
                         sFile.c_str());
        else
            std::fprintf(stderr, "TestPaths: %s gives no %s\n", sFile.c_str(), name);
        std::abort();
    }
    return found->second;
}

}

// The checkout's root and the test fixtures' folder in it.
#define QUARRION_SOURCE_DIR (::Quarrion::Tests::TestPath("SOURCE_DIR"))
#define QUARRION_FIXTURES_DIR (::Quarrion::Tests::TestPath("FIXTURES_DIR"))
// The player, its resources folder, the C host and the content tool as built here.
#define QUARRION_PLAYER_PATH (::Quarrion::Tests::TestPath("PLAYER_PATH"))
#define QUARRION_RESOURCES_DIR (::Quarrion::Tests::TestPath("RESOURCES_DIR"))
#define QUARRION_CHOST_PATH (::Quarrion::Tests::TestPath("CHOST_PATH"))
#define QUARRION_CONTENT_TOOL_PATH (::Quarrion::Tests::TestPath("CONTENT_TOOL_PATH"))
// The sample's variants built for the tests only.
#define QUARRION_TEST_PACKS_DIR (::Quarrion::Tests::TestPath("TEST_PACKS_DIR"))
