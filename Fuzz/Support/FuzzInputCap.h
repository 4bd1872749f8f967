#pragma once

// The largest input libFuzzer tries (-max_len), when the command line does not give
// it, is the larger of 4096 bytes and the largest seed of the corpus: a target whose
// seeds are small never tries the large inputs it reads up to its own cap, where the
// declared sizes that cost the most memory live. A target calls DefaultMaxLen from
// LLVMFuzzerInitialize, which libFuzzer calls before it reads its flags, so that the
// cap is the default; a -max_len on the command line stays as given. The replay
// driver skips arguments that start with '-', as libFuzzer's flags do.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace Quarrion::Fuzz
{

inline void DefaultMaxLen(int* argc, char*** argv, size_t cap)
{
    if (!argc || !argv || !*argv)
        return;
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-max_len=", 9) == 0)
            return;
    // The new command line outlives the call: libFuzzer reads it afterwards.
    static std::string flag;
    static std::vector<char*> arguments;
    flag = "-max_len=" + std::to_string(cap);
    arguments.assign(*argv, *argv + *argc);
    arguments.push_back(flag.data());
    arguments.push_back(nullptr);
    *argc += 1;
    *argv = arguments.data();
}

} // namespace Quarrion::Fuzz
