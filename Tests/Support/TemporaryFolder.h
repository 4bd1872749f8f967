#pragma once

// Test helpers for code that touches the file system: a fresh folder removed with
// everything in it at the end of the test, scoped environment variables, and a way to
// run a Debian tool or a short Python script and read what it prints.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace Quarrion::Tests
{

class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarrion-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()))
            oPath = buffer.data();
    }
    ~TemporaryFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(oPath, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& GetPath() const { return oPath; }
    // The folder's path with a trailing slash, as the engine's folder texts carry it.
    std::string GetPathWithSlash() const { return oPath.string() + "/"; }
    std::string Join(const std::string& relative) const { return (oPath / relative).string(); }

    // Writes a file (making its folders) and returns its full path.
    std::string WriteFile(const std::string& relative, const std::string& content) const
    {
        std::filesystem::path path = oPath / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return path.string();
    }

private:
    std::filesystem::path oPath;
};

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets (or with nullopt unsets) an environment variable for the life of the object.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value) : sName(name)
    {
        if (const char* old = std::getenv(name))
            oOld = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (oOld)
            setenv(sName.c_str(), oOld->c_str(), 1);
        else
            unsetenv(sName.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string sName;
    std::optional<std::string> oOld;
};

// Runs a shell command line and returns what it printed on its standard output, or
// nullopt when it could not run or exited with a non-zero status.
inline std::optional<std::string> RunCommand(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string output;
    char chunk[4096];
    size_t read;
    while ((read = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, read);
    int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

// Runs Debian's Python on a script with arguments; returns its standard output.
inline std::optional<std::string> RunPython(const TemporaryFolder& folder, const std::string& script,
                                            const std::vector<std::string>& arguments = {})
{
    std::string path = folder.WriteFile("check.py", script);
    std::string command = "/usr/bin/python3 '" + path + "'";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    return RunCommand(command);
}

inline std::string TrimLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace Quarrion::Tests
