/*
 * Loads and saves the source text and Lua bytecode of one script, and picks function heads,
 * parameters and local names out of source text by plain character scans rather than a Lua parser.
 * Load builds one path, reads the source from it in editor mode and leaves the bytecode to
 * LoadByteCode, which prefers a chunk linked into the program. The head searches share FindHead,
 * whose offsets the replace methods also use to cut and insert in place. Nothing here compiles: an
 * edit of the source leaves the bytecode as it was.
 */
#include "EngineCore/HighLevel/Scripting/Script.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cctype>
#include <cstring>
#include <new>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kMaxIdentifierLength = 63;
// A compiled Lua chunk starts with ESC "Lua" and its version byte.
constexpr char kByteCodeSignature[] = "\x1bLua";
// The version byte holds the major number in its high half and the minor in its low half, so 0x51
// is 5.1.
constexpr uint8_t kSupportedByteCodeVersion = 0x51;
constexpr const char* kFunctionKeyword = "function ";

bool IsIdentifierCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads an identifier of at most kMaxIdentifierLength characters at position; position
// moves past every identifier character, the name keeps the first ones.
String ReadIdentifier(const char* text, uint32_t length, uint32_t& position)
{
    uint32_t start = position;
    while (position < length && IsIdentifierCharacter(text[position]))
        ++position;
    uint32_t count = position - start;
    String name;
    if (count > kMaxIdentifierLength)
        count = kMaxIdentifierLength;
    if (count > 0)
        name.AddData(count, text + start);
    return name;
}

void AddIfAbsent(Script::Names& names, const String& name)
{
    for (const String& present : names)
        if (present.CompareFast(name) == 0)
            return;
    names.Add(name);
}

// The positions of the head's parts: after "function ", the first "." after it and
// the first "(" after the dot (String::kNone for a missing one).
struct FunctionHead
{
    uint32_t iTableStart = String::kNone;
    uint32_t iDot = String::kNone;
    uint32_t iParenthesis = String::kNone;
};

FunctionHead FindHead(const String& text)
{
    // In "function Hero.onInit ( a )" the table name starts at 9, the dot is at 13 and the
    // parenthesis at 21. Each search starts from the part before it, so a missing part leaves the
    // later ones at kNone.
    FunctionHead head;
    uint32_t keyword = text.FindFirst(kFunctionKeyword);
    if (keyword == String::kNone)
        return head;
    head.iTableStart = keyword + static_cast<uint32_t>(std::strlen(kFunctionKeyword));
    head.iDot = text.FindFirst(".", head.iTableStart);
    if (head.iDot != String::kNone)
        head.iParenthesis = text.FindFirst("(", head.iDot + 1);
    return head;
}

// Where the function name that starts after the dot ends: the first blank or "(".
uint32_t FunctionNameEnd(const String& text, const FunctionHead& head)
{
    // Needs a head with a parenthesis. In "onInit ( a )" the space ends the name; in "onInit(a,
    // b)" the first space lies beyond the parenthesis, so the parenthesis ends it.
    uint32_t space = text.FindFirst(" ", head.iDot + 1);
    return space != String::kNone && space < head.iParenthesis ? space : head.iParenthesis;
}

// Is the keyword at position a whole word that starts a declaration?
bool IsKeywordAt(const char* text, uint32_t length, uint32_t position, const char* keyword)
{
    uint32_t size = static_cast<uint32_t>(std::strlen(keyword));
    if (position + size > length || std::strncmp(text + position, keyword, size) != 0)
        return false;
    // Refuses a match inside a longer word, such as "nonlocal"; a closing parenthesis may touch
    // the keyword, as in "f()local a".
    if (position > 0 && !IsBlank(text[position - 1]) && text[position - 1] != ')')
        return false;
    return position + size == length || IsBlank(text[position + size]);
}

uint32_t SkipSpaces(const char* text, uint32_t length, uint32_t position)
{
    while (position < length && text[position] == ' ')
        ++position;
    return position;
}
} // namespace

Script::Script()
    : Resource(kTypeScript)
{
    AddFlags(kFlagSaveable);
}

bool Script::Create(Script** script)
{
    *script = new (kMemoryCategoryAI, __FILE__, __LINE__) Script();
    if (!*script)
    {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate script");
        return false;
    }
    return true;
}

bool Script::Create(Resource*& resource)
{
    Script* script = nullptr;
    bool created = Create(&script);
    resource = script;
    return created;
}

bool Script::Load()
{
    String path;
    if (!BuildLoadPath("lua", path))
        return true;
    if (Kernel::GetInstance()->GetMode() == Kernel::kModeEditor)
    {
        File file;
        if (file.OpenForLoad(path.GetBuffer(), true, "", false, nullptr, false))
        {
            file >> sSourceText;
            file.Close();
        }
    }
    // Swaps the last letter: a path ending in ".lua" becomes one ending in ".lub".
    String byteCodePath = path.Left(path.GetLength() - 1) + String("b");
    LoadByteCode(byteCodePath);
    return true;
}

bool Script::Reload()
{
    // Load leaves the old text in place when the source is not read, for instance outside editor
    // mode, so both parts are emptied first.
    sSourceText.Empty();
    ClearByteCode();
    return Load();
}

void Script::ClearByteCode()
{
    oByteCode.SetDataSize(0);
    oByteCode.Realloc(0);
}

bool Script::LoadByteCode(const String& path)
{
    ClearByteCode();
    // The bytecode is cleared before the search, so a failed load leaves none behind. A linked
    // entry without a pointer falls through to the file.
    const Kernel::ScriptByteCodeRef* linked = Kernel::GetInstance()->GetLinkedScriptByteCode(GetName());
    if (linked && linked->pByteCode)
    {
        oByteCode.AddData(linked->iSize, linked->pByteCode);
    }
    else
    {
        File file;
        if (!file.OpenForLoad(path.GetBuffer(), true, "", false, nullptr, false))
            return false;
        oByteCode = file.GetStream();
        file.Close();
    }
    const uint32_t signatureSize = sizeof(kByteCodeSignature) - 1;
    // More than four bytes are required because the version is read at index 4. Data without the
    // signature passes as it is; a version byte of 0x50 is reported as Lua 5.0 and the chunk is
    // dropped.
    if (oByteCode.GetDataSize() > signatureSize &&
        std::memcmp(oByteCode.GetData(), kByteCodeSignature, signatureSize) == 0 &&
        oByteCode.GetData()[signatureSize] != kSupportedByteCodeVersion)
    {
        uint8_t version = oByteCode.GetData()[signatureSize];
        Log::ErrorF(kLogCategoryLoadSave,
                    "Script '%s' holds Lua %u.%u bytecode, which cannot run : only Lua 5.1 bytecode is supported",
                    GetName().GetBuffer(), version >> 4, version & 0xF);
        ClearByteCode();
        return false;
    }
    return true;
}

bool Script::Save()
{
    File file;
    if (!OpenForSave(file, true))
    {
        Log::WarningF(kLogCategoryLoadSave, "Could not save script '%s'", GetName().GetBuffer());
        return false;
    }
    file << sSourceText;
    bool written = file.Close();
    RemoveFlags(kFlagModified);
    return written;
}

String Script::BuildStrippedText(const String& text)
{
    const char* source = text.GetBuffer();
    const uint32_t length = text.GetLength();
    String stripped;
    // The last character put out, not the last one read, so a blank after a removed comment is
    // still judged by the text before that comment.
    char lastWritten = 0;
    char quote = 0;
    for (uint32_t i = 0; i < length; ++i)
    {
        char c = source[i];
        if (quote)
        {
            stripped += c;
            if (c == quote && source[i - 1] != '\\')
                quote = 0;
            lastWritten = c;
            continue;
        }
        if (c == '-' && i + 1 < length && source[i + 1] == '-')
        {
            bool block = i + 3 < length && source[i + 2] == '[' && source[i + 3] == '[';
            // Skips the opener, "--[[" or "--". A block comment without "]]" runs to the end of
            // the text.
            i += block ? 4 : 2;
            // Comment characters go, their line feeds stay.
            for (; i < length; ++i)
            {
                if (block && source[i] == ']' && i + 1 < length && source[i + 1] == ']')
                {
                    ++i;
                    break;
                }
                if (source[i] == '\n')
                {
                    if (!block)
                    {
                        // Steps back so that the outer loop reads this line feed as ordinary text
                        // and writes it.
                        --i;
                        break;
                    }
                    stripped += '\n';
                    lastWritten = '\n';
                }
            }
            continue;
        }
        if (c == '\'' || c == '"')
        {
            quote = c;
            stripped += c;
            lastWritten = c;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r')
        {
            // Of a run of blanks only the last can be kept, as the next character must belong to
            // an identifier: "local  a" becomes "local a", while "a = b" becomes "a=b".
            if (IsIdentifierCharacter(lastWritten) && i + 1 < length && IsIdentifierCharacter(source[i + 1]))
            {
                stripped += ' ';
                lastWritten = ' ';
            }
            continue;
        }
        stripped += c;
        lastWritten = c;
    }
    return stripped;
}

bool Script::FindIfBodyIsEmpty(const String& text, bool& empty)
{
    empty = false;
    // Stripping first makes a body that holds only comments count as empty: "function Hero.onInit
    // ( )", a comment line and "end" leave just two line feeds between ")" and "end".
    String stripped = BuildStrippedText(text);
    uint32_t close = stripped.FindFirst(")");
    uint32_t end = stripped.FindLast("end");
    if (close == String::kNone || end == String::kNone || end < close)
        return false;
    empty = true;
    for (uint32_t i = close + 1; i < end; ++i)
        if (!IsBlank(stripped.GetBuffer()[i]))
            empty = false;
    return true;
}

bool Script::FindFunctionParameters(const String& text, Names& names)
{
    names.RemoveAll(false);
    uint32_t keyword = text.FindFirst(kFunctionKeyword);
    uint32_t open = keyword == String::kNone ? String::kNone : text.FindFirst("(", keyword);
    if (open == String::kNone)
        return false;
    const char* source = text.GetBuffer();
    const uint32_t length = text.GetLength();
    uint32_t position = open;
    // Starts on the parenthesis itself, which the loop skips as a separator. Other characters are
    // passed over one by one, so "( a, b2, ... )" gives a and b2.
    while (position < length && source[position] != ')')
    {
        char c = source[position];
        if (IsBlank(c) || c == '(' || c == ',')
        {
            ++position;
            continue;
        }
        if (!IsIdentifierCharacter(c))
        {
            ++position;
            continue;
        }
        String name = ReadIdentifier(source, length, position);
        if (!name.IsEmpty())
            names.Add(name);
    }
    // False stands both for a missing head and for an empty parameter list.
    return names.GetCount() > 0;
}

bool Script::FindLocalVariables(const String& text, Names& names)
{
    names.RemoveAll(false);
    const char* source = text.GetBuffer();
    const uint32_t length = text.GetLength();
    // After a match the scan goes on at the next character, so further declarations on the same
    // line are found too; AddIfAbsent drops repeats.
    for (uint32_t i = 0; i < length; ++i)
    {
        if (IsKeywordAt(source, length, i, "local"))
        {
            // Five is the length of "local". The list goes on only after a comma: "local a, b = 1,
            // 2" gives a and b and stops at the equals sign.
            uint32_t position = i + 5;
            for (;;)
            {
                position = SkipSpaces(source, length, position);
                String name = ReadIdentifier(source, length, position);
                if (!name.IsEmpty())
                    AddIfAbsent(names, name);
                position = SkipSpaces(source, length, position);
                if (position >= length || source[position] != ',' || name.IsEmpty())
                    break;
                ++position;
            }
        }
        else if (IsKeywordAt(source, length, i, "for"))
        {
            uint32_t position = SkipSpaces(source, length, i + 3);
            String name = ReadIdentifier(source, length, position);
            if (!name.IsEmpty())
                AddIfAbsent(names, name);
        }
    }
    return names.GetCount() > 0;
}

bool Script::FindFunctionMetatable(const String& text, String& name)
{
    name.Empty();
    FunctionHead head = FindHead(text);
    // Only the dot is needed, so a head without a parameter list still gives its table name.
    if (head.iDot == String::kNone)
        return false;
    name = text.Mid(head.iTableStart, head.iDot - head.iTableStart);
    return !name.IsEmpty();
}

bool Script::FindFunctionName(const String& text, String& name)
{
    name.Empty();
    FunctionHead head = FindHead(text);
    if (head.iParenthesis == String::kNone)
        return false;
    uint32_t end = FunctionNameEnd(text, head);
    name = text.Mid(head.iDot + 1, end - head.iDot - 1);
    return !name.IsEmpty();
}

bool Script::ReplaceFunctionName(const String& newName)
{
    if (sSourceText.IsEmpty())
        return false;
    FunctionHead head = FindHead(sSourceText);
    if (head.iParenthesis == String::kNone)
        return false;
    uint32_t end = FunctionNameEnd(sSourceText, head);
    // Removal and insertion share one offset, so it is still valid after the removal although the
    // length of the text has changed.
    sSourceText.RemoveData(head.iDot + 1, end - head.iDot - 1);
    sSourceText.InsertData(newName, head.iDot + 1);
    return true;
}

bool Script::ReplaceFunctionMetatable(const String& newTable)
{
    if (sSourceText.IsEmpty())
        return false;
    FunctionHead head = FindHead(sSourceText);
    if (head.iDot == String::kNone)
        return false;
    sSourceText.RemoveData(head.iTableStart, head.iDot - head.iTableStart);
    sSourceText.InsertData(newTable, head.iTableStart);
    return true;
}

} // namespace Quarrion::EngineCore
