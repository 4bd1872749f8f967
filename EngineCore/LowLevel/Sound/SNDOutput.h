#pragma once

namespace Quarrion::EngineCore
{

// Where the OpenAL back end sends its sound: opening an output makes an OpenAL context
// current and readies freealut (its file-image loader). By default freealut opens the
// system's default device; an embedding host or a test installs another output (a
// loopback device rendered by hand) before the sound device is initialised.
class SNDOutput
{
public:
    virtual ~SNDOutput() = default;

    // Makes a context current and readies freealut; false when no output can be had.
    virtual bool Open() = 0;
    // Undoes Open: freealut goes down and the context is released.
    virtual void Close() = 0;

    // The output in use.
    static SNDOutput& GetMain();
    // Installs output as the one in use (not owned); null puts the default back.
    static void SetMain(SNDOutput* output);
};

} // namespace Quarrion::EngineCore
