/*
 * Replaces the engine's global GL function table so that code calling through glDriver runs with
 * no real context. The constructor stores the test's script, saves the current table, points every
 * entry to a do-nothing function and then overrides the five queries that read the script. The
 * table holds plain function pointers with no user data, so the script lives in one static shared
 * by all instances, and constructing another driver replaces it. Fill the script before
 * constructing the driver, because it is copied then; the destructor puts back the table but not
 * the script.
 */
#pragma once

// A GL implementation scripted by the test, installed in glDriver for the life of the
// object (the previous table comes back afterwards). Every entry point does nothing and
// answers zero, except the queries, which answer the script: the strings, integer
// values by name, program limits by target and name, and the occlusion counter bits.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <map>
#include <string>
#include <utility>

namespace Quarrion::Tests
{

class ScriptedGLDriver
{
public:
    struct Script
    {
        std::string sVendor = "Scripted Vendor";
        std::string sRenderer = "Scripted Renderer";
        std::string sVersion = "2.1 Scripted";
        std::string sExtensions;
        // A name missing from this map, or from aProgramValues below, is answered with zero, so a
        // test lists just the values it cares about.
        std::map<GLenum, GLint> aIntegers;
        std::map<std::pair<GLenum, GLenum>, GLint> aProgramValues;
        GLint iQueryCounterBits = 32;
        float aLineWidthRange[2] = {1.0f, 10.0f};
    };

    explicit ScriptedGLDriver(const Script& script)
    {
        GetScript() = script;
        // Must be saved before the lines below overwrite the table, or the destructor would
        // restore the stubs.
        oPrevious = EngineCore::glDriver;
#define QUARRION_GL_NOOP(name)                                                                                         \
    EngineCore::glDriver.name = &Noop<decltype(EngineCore::GLDriver::name)>::Call;
        // Runs before the query overrides: in the opposite order the stubs would replace them and
        // the script would never be read.
        QUARRION_GL_ALL_ENTRY_POINTS(QUARRION_GL_NOOP)
#undef QUARRION_GL_NOOP
        EngineCore::glDriver.glGetString = &GetString;
        EngineCore::glDriver.glGetIntegerv = &GetIntegerv;
        EngineCore::glDriver.glGetFloatv = &GetFloatv;
        EngineCore::glDriver.glGetProgramivARB = &GetProgramiv;
        EngineCore::glDriver.glGetQueryivARB = &GetQueryiv;
    }
    ~ScriptedGLDriver() { EngineCore::glDriver = oPrevious; }
    ScriptedGLDriver(const ScriptedGLDriver&) = delete;
    ScriptedGLDriver& operator=(const ScriptedGLDriver&) = delete;

    // Program limits of a target where every maximum and native maximum is value.
    static void SetProgramLimits(Script& script, GLenum target, GLint value)
    {
        // Local and environment parameters have no native variant, so they appear once and the
        // other limits in pairs. Values already scripted for the same target and name are
        // overwritten.
        for (GLenum name : {GL_MAX_PROGRAM_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB,
                            GL_MAX_PROGRAM_TEMPORARIES_ARB, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB,
                            GL_MAX_PROGRAM_PARAMETERS_ARB, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB,
                            GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB, GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB,
                            GL_MAX_PROGRAM_ATTRIBS_ARB, GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB,
                            GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB,
                            GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB,
                            GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB,
                            GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB})
            script.aProgramValues[{target, name}] = value;
    }

private:
    template <typename F>
    struct Noop;
    // Matches the function pointer type of a table entry to get its return and argument types, so
    // one template fits every signature. R() gives zero or null and is also valid for void. Output
    // arguments are left unwritten.
    template <typename R, typename... A>
    struct Noop<R (*)(A...)>
    {
        static R Call(A...) { return R(); }
    };

    static Script& GetScript()
    {
        static Script script;
        return script;
    }
    static const GLubyte* GetString(GLenum name)
    {
        const Script& script = GetScript();
        const std::string* text = nullptr;
        switch (name)
        {
        case GL_VENDOR: text = &script.sVendor; break;
        case GL_RENDERER: text = &script.sRenderer; break;
        case GL_VERSION: text = &script.sVersion; break;
        case GL_EXTENSIONS: text = &script.sExtensions; break;
        default: return nullptr;
        }
        // The pointer refers to the static script's own text, so it stays valid until another
        // driver is constructed.
        return reinterpret_cast<const GLubyte*>(text->c_str());
    }
    static void GetIntegerv(GLenum name, GLint* value)
    {
        auto found = GetScript().aIntegers.find(name);
        *value = found == GetScript().aIntegers.end() ? 0 : found->second;
    }
    static void GetFloatv(GLenum name, GLfloat* values)
    {
        // The line width range is the one query here that writes two floats; other names get a
        // single zero.
        if (name == GL_LINE_WIDTH_RANGE)
        {
            values[0] = GetScript().aLineWidthRange[0];
            values[1] = GetScript().aLineWidthRange[1];
        }
        else
            values[0] = 0.0f;
    }
    static void GetProgramiv(GLenum target, GLenum name, GLint* value)
    {
        auto found = GetScript().aProgramValues.find({target, name});
        *value = found == GetScript().aProgramValues.end() ? 0 : found->second;
    }
    static void GetQueryiv(GLenum, GLenum, GLint* value) { *value = GetScript().iQueryCounterBits; }

    EngineCore::GLDriver oPrevious = {};
};

} // namespace Quarrion::Tests
