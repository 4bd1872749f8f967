#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

// One piece of behaviour code of an AI model (a handler, a function, or the enter,
// loop or leave part of a state): a resource of type 5 holding the compiled Lua chunk
// that the player runs and, in editor mode only, its Lua source text.
//
// Files, for a script named N = P + B (P the part through N's last '/'):
// - source: work folder + P + "Resources/Scripts/" + B + ".lua", one String record;
// - bytecode: the same path ending in ".lub", the raw compiled chunk, read whole.
// Bytecode linked into the program (Kernel::RegisterLinkedScriptByteCode) is taken in
// place of the file. Compiled chunks of another Lua version than 5.1 (Lua 5.0 chunks
// in old packs) are refused with an error naming the version.
//
// The text analysers read the source of one function written as "function", a space,
// the table name, ".", the function name, the parameter list, the body and "end".
// Each exists as a static form over a given text and as a member over the own source.
class Script : public Resource
{
public:
    using Names = Array<String, kMemoryCategoryAI>;

    Script();

    // A new empty script (reference count 1); false, with an error logged, when memory
    // runs out.
    static bool Create(Script** script);
    // The resource factory's create function of type 5.
    static bool Create(Resource*& resource);

    const String& GetSourceText() const { return sSourceText; }
    void SetSourceText(const String& text) { sSourceText = text; }
    const Buffer& GetByteCode() const { return oByteCode; }

    // Reads the source (editor mode only) and the bytecode. True: a missing file
    // leaves its part empty, and a script without bytecode runs nothing.
    bool Load() override;
    // Empties both parts, then Load.
    bool Reload() override;
    // Writes the source file; false, with a warning, when it cannot be opened.
    bool Save() override;
    // Fills the bytecode from the linked table or from the file at path; false when
    // neither has it, or when the chunk is of another Lua version (logged).
    bool LoadByteCode(const String& path);

    // The text without comments (line feeds inside them kept, so line numbers stay)
    // and without blanks that do not separate two identifier characters; strings are
    // copied unchanged.
    static String BuildStrippedText(const String& text);
    // Between the first ")" and the last "end" of the stripped text: empty is true when
    // only blanks and line breaks stand there. False (empty false) when either is
    // missing or out of order.
    static bool FindIfBodyIsEmpty(const String& text, bool& empty);
    // The parameter names of the function head (identifiers of at most 63 characters);
    // true when there is at least one.
    static bool FindFunctionParameters(const String& text, Names& names);
    // The names declared by "local" lists and "for" loops, each once; true when any.
    static bool FindLocalVariables(const String& text, Names& names);
    // The table name of the head (between "function " and the first "."); true when
    // not empty.
    static bool FindFunctionMetatable(const String& text, String& name);
    // The function name of the head (after the dot, up to a blank or "("); false
    // without a "(" after the dot or for an empty name.
    static bool FindFunctionName(const String& text, String& name);

    bool FindIfBodyIsEmpty(bool& empty) const { return FindIfBodyIsEmpty(sSourceText, empty); }
    bool FindFunctionParameters(Names& names) const { return FindFunctionParameters(sSourceText, names); }
    bool FindLocalVariables(Names& names) const { return FindLocalVariables(sSourceText, names); }
    bool FindFunctionMetatable(String& name) const { return FindFunctionMetatable(sSourceText, name); }
    bool FindFunctionName(String& name) const { return FindFunctionName(sSourceText, name); }
    // Edit the own source: the function name, or the table name, of the head is
    // replaced. False when the head lacks its parts or the source is empty.
    bool ReplaceFunctionName(const String& newName);
    bool ReplaceFunctionMetatable(const String& newTable);

protected:
    ~Script() override = default;

private:
    void ClearByteCode();

    String sSourceText;
    Buffer oByteCode;
};

} // namespace Quarrion::EngineCore
