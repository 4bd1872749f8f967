#pragma once

namespace Quarrion::EngineCore
{

// The image processor that analyses captured video. With no capture on this
// platform it has nothing to analyse; it exists from the kernel's start-up to its
// take-down.
class DVProcessor
{
public:
    DVProcessor();
    ~DVProcessor();
    DVProcessor(const DVProcessor&) = delete;
    DVProcessor& operator=(const DVProcessor&) = delete;

    // Shuts the back end down; the object stays until it is destroyed. True.
    bool Shutdown();
    // Removes every processing zone (there are none without capture).
    void Reset();
    // Pauses or resumes the processing; the processor starts running.
    void Pause(bool pause);
    bool IsPaused() const { return bPaused; }

private:
    bool bPaused = false;
};

} // namespace Quarrion::EngineCore
