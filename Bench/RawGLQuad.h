#pragma once

// The raw GL of one indexed quad, or one line, drawn with the device's generated
// programs, as the drawing benchmarks' reference sides make it: the two programs with
// five fragment locals (or with those the fragment program holds), the position,
// normal and texture coordinate streams of a 32-byte vertex, the draw of six 16-bit
// indices (or as many as the mesh has) or of the buffer's first two vertices as a
// line, then everything unbound again.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

namespace QuarrionBench
{

// The vertex and fragment programs the device generates for a draw.
struct DevicePrograms
{
    GLuint iVertexProgram = 0;
    GLuint iFragmentProgram = 0;
};

// The programs the device sets up for its current inputs (material, sources, lights),
// found by running its set-up steps without drawing.
inline DevicePrograms GetDevicePrograms(Quarrion::EngineCore::GFXDevice& device)
{
    using Quarrion::EngineCore::GFXDeviceContext;
    device.SetupRS();
    device.SetupVPU();
    device.SetupFPU();
    device.SetupVPU2();
    const GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const DevicePrograms programs{context->GetVertexProgram(), context->GetFragmentProgram()};
    device.PostDrawCleanup();
    return programs;
}

// The programs with their fragment locals (none when the fragment program already holds
// them), and the three streams of a 32-byte vertex.
inline void BindRawGLPrograms(GLuint vertexProgram, GLuint fragmentProgram, const float (*locals)[4],
                              GLuint vertexBuffer)
{
    using Quarrion::EngineCore::glDriver;
    glDriver.glEnable(GL_VERTEX_PROGRAM_ARB);
    glDriver.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, vertexProgram);
    glDriver.glEnable(GL_FRAGMENT_PROGRAM_ARB);
    glDriver.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, fragmentProgram);
    for (GLuint i = 0; locals && i < 5; ++i)
        glDriver.glProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, i, locals[i]);
    glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
    glDriver.glVertexPointer(3, GL_FLOAT, 32, nullptr);
    glDriver.glEnableClientState(GL_VERTEX_ARRAY);
    glDriver.glNormalPointer(GL_FLOAT, 32, reinterpret_cast<const void*>(12));
    glDriver.glEnableClientState(GL_NORMAL_ARRAY);
    glDriver.glTexCoordPointer(2, GL_FLOAT, 32, reinterpret_cast<const void*>(24));
    glDriver.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

inline void UnbindRawGLPrograms()
{
    using Quarrion::EngineCore::glDriver;
    glDriver.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDriver.glDisableClientState(GL_NORMAL_ARRAY);
    glDriver.glDisableClientState(GL_VERTEX_ARRAY);
    glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glDriver.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
    glDriver.glDisable(GL_FRAGMENT_PROGRAM_ARB);
    glDriver.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
    glDriver.glDisable(GL_VERTEX_PROGRAM_ARB);
}

// With the count of vertices the indices reach, the draw names that range, as the
// device's draws do where the implementation takes ranges.
inline void DrawRawGLQuad(GLuint vertexProgram, GLuint fragmentProgram, const float (*locals)[4],
                          GLuint vertexBuffer, GLuint indexBuffer, GLsizei indexCount = 6, GLuint vertexCount = 0)
{
    using Quarrion::EngineCore::glDriver;
    BindRawGLPrograms(vertexProgram, fragmentProgram, locals, vertexBuffer);
    glDriver.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
    if (vertexCount && glDriver.glDrawRangeElementsEXT)
        glDriver.glDrawRangeElementsEXT(GL_TRIANGLES, 0, vertexCount - 1, indexCount, GL_UNSIGNED_SHORT, nullptr);
    else
        glDriver.glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
    glDriver.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    UnbindRawGLPrograms();
}

inline void DrawRawGLLine(GLuint vertexProgram, GLuint fragmentProgram, const float (*locals)[4],
                          GLuint vertexBuffer)
{
    using Quarrion::EngineCore::glDriver;
    BindRawGLPrograms(vertexProgram, fragmentProgram, locals, vertexBuffer);
    glDriver.glDrawArrays(GL_LINES, 0, 2);
    UnbindRawGLPrograms();
}

} // namespace QuarrionBench
