#pragma once

namespace Quarrion::Platform
{

class Window;

// An OpenGL context on a Window: a compatibility profile with double buffer and 24
// depth bits. Everything here runs on the main thread.
class GLContext
{
public:
    // Makes a context on the window with the given multisample count (0 for none),
    // remaking the window first when its pixel format differs. Null when the format or
    // the context cannot be made (the window then has the asked format but no context).
    // share: a context whose objects (textures, buffers, programs) the new one shares,
    // or null.
    static GLContext* Create(Window* window, int samples, GLContext* share);
    // Destroys the context, making no context current first when it was current. Null
    // is allowed.
    static void Destroy(GLContext* context);

    // Makes context current on its window; null makes no context current. False when
    // the system refuses (the previous context then stays current).
    static bool MakeCurrent(GLContext* context);
    // Presents the back buffer of the context's window.
    void SwapBuffers();
    // Sets the swap interval of the current context: 0 presents at once, n waits for
    // n vertical blanks. False when the driver does not take it.
    static bool SetSwapInterval(int interval);
    // The address of a GL entry point in the current implementation, or null.
    static void* GetProcAddress(const char* name);

    Window* GetWindow() const { return pWindow; }
    int GetSamples() const { return iSamples; }

private:
    GLContext() = default;
    ~GLContext() = default;

    Window* pWindow = nullptr;
    void* pHandle = nullptr;
    int iSamples = 0;
};

} // namespace Quarrion::Platform
