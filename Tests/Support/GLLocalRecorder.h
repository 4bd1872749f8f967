#pragma once

// Records the values of the program local parameters the engine sends through
// glDriver (one at a time or in ranges) and forwards them. Install it after the device
// is open; the destructor puts the previous entry points back.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <array>
#include <map>
#include <utility>

namespace Quarrion::Tests
{

class GLLocalRecorder
{
public:
    using Value = std::array<float, 4>;

    GLLocalRecorder()
    {
        pPreviousOne = EngineCore::glDriver.glProgramLocalParameter4fvARB;
        pPreviousMany = EngineCore::glDriver.glProgramLocalParameters4fvEXT;
        Current() = this;
        if (pPreviousOne)
            EngineCore::glDriver.glProgramLocalParameter4fvARB = &One;
        if (pPreviousMany)
            EngineCore::glDriver.glProgramLocalParameters4fvEXT = &Many;
    }
    ~GLLocalRecorder()
    {
        EngineCore::glDriver.glProgramLocalParameter4fvARB = pPreviousOne;
        EngineCore::glDriver.glProgramLocalParameters4fvEXT = pPreviousMany;
        Current() = nullptr;
    }
    GLLocalRecorder(const GLLocalRecorder&) = delete;
    GLLocalRecorder& operator=(const GLLocalRecorder&) = delete;

    // The last value sent to the local of the vertex or fragment program target.
    bool HasVertex(unsigned index) const { return aValues.count({GL_VERTEX_PROGRAM_ARB, index}) != 0; }
    bool HasFragment(unsigned index) const { return aValues.count({GL_FRAGMENT_PROGRAM_ARB, index}) != 0; }
    Value Vertex(unsigned index) const { return Get(GL_VERTEX_PROGRAM_ARB, index); }
    Value Fragment(unsigned index) const { return Get(GL_FRAGMENT_PROGRAM_ARB, index); }
    void Clear() { aValues.clear(); }

private:
    static GLLocalRecorder*& Current()
    {
        static GLLocalRecorder* current = nullptr;
        return current;
    }
    Value Get(GLenum target, unsigned index) const
    {
        auto found = aValues.find({target, index});
        return found == aValues.end() ? Value{} : found->second;
    }
    void Store(GLenum target, GLuint index, const GLfloat* value)
    {
        aValues[{target, index}] = {value[0], value[1], value[2], value[3]};
    }
    static void GLAPIENTRY One(GLenum target, GLuint index, const GLfloat* value)
    {
        GLLocalRecorder* self = Current();
        self->Store(target, index, value);
        self->pPreviousOne(target, index, value);
    }
    static void GLAPIENTRY Many(GLenum target, GLuint index, GLsizei count, const GLfloat* values)
    {
        GLLocalRecorder* self = Current();
        for (GLsizei i = 0; i < count; ++i)
            self->Store(target, index + static_cast<GLuint>(i), values + 4 * i);
        self->pPreviousMany(target, index, count, values);
    }

    decltype(EngineCore::GLDriver::glProgramLocalParameter4fvARB) pPreviousOne = nullptr;
    decltype(EngineCore::GLDriver::glProgramLocalParameters4fvEXT) pPreviousMany = nullptr;
    std::map<std::pair<GLenum, unsigned>, Value> aValues;
};

} // namespace Quarrion::Tests
