#include "ClientCore/Game/PlayerEnvironmentFile.h"

#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/SortedTableBatch.h"

#include <cstring>

namespace Quarrion::ClientCore
{

using EngineCore::AIVariable;
using EngineCore::Buffer;
using EngineCore::String;
using EngineCore::XMLNode;

namespace
{
// zlib never expands data by more than this factor, so a larger announced size is a
// lie that must not drive an allocation.
constexpr uint64_t kMaxInflateRatio = 1032;
// The smallest stored variable: a name length, a NUL and a type byte.
constexpr uint32_t kMinVariableSize = 6;

// Reads little-endian values from a byte range, failing once the range is spent.
class ByteReader
{
public:
    ByteReader(const uint8_t* data, uint32_t size) : pData(data), iSize(size) {}

    uint32_t GetRemaining() const { return iSize - iOffset; }
    bool ReadBytes(void* out, uint32_t n)
    {
        if (n > GetRemaining())
            return false;
        std::memcpy(out, pData + iOffset, n);
        iOffset += n;
        return true;
    }
    template <typename T> bool Read(T& value) { return ReadBytes(&value, sizeof(T)); }
    // A u32 length counting the NUL, then that many bytes: text points at them.
    bool ReadText(const char*& text, uint32_t& length)
    {
        if (!Read(length) || length == 0 || length > GetRemaining())
            return false;
        text = reinterpret_cast<const char*>(pData + iOffset);
        iOffset += length;
        return true;
    }

private:
    const uint8_t* pData;
    uint32_t iSize;
    uint32_t iOffset = 0;
};

void WriteText(Buffer& data, const String& text)
{
    uint32_t length = text.GetLength() + 1;
    data.AddData(sizeof(length), &length);
    data.AddData(length - 1, text.GetBuffer());
    data.AddData(1, "");
}

// The characters of a stored text without its terminator (the stored length counts
// one; a text whose last byte is not a NUL keeps its bytes up to the first NUL).
String MakeString(const char* text, uint32_t length)
{
    uint32_t characters = static_cast<uint32_t>(strnlen(text, length - 1));
    String result;
    result.AddData(characters, text);
    return result;
}

// The variables of a file, read in file order and stored in one go: inserting each
// into the sorted table would move the later entries at every insertion. The first
// variable of a name wins.
using VariableList = EngineCore::SortedTableBatch<PlayerEnvironmentFile::Variables, String, AIVariable>;

// Adds a variable read from a file; a later one of the same name is passed over.
void AddVariable(VariableList& list, const String& name, const AIVariable& value)
{
    if (AIVariable* slot = list.Add(name))
        *slot = value;
}

// The environment element of a variables document: the root's first "VE" child, else
// its first "Environnement" child, else the root itself under one of those names.
XMLNode* FindEnvironmentElement(XMLNode* root)
{
    if (!root)
        return nullptr;
    if (XMLNode* element = root->FirstChildElement("VE"))
        return element;
    if (XMLNode* element = root->FirstChildElement("Environnement"))
        return element;
    if (root->name == "VE" || root->name == "Environnement")
        return root;
    return nullptr;
}
}

namespace
{
// The bytes one variable takes in binary data.
uint64_t EncodedSize(const String& name, const AIVariable& value)
{
    uint64_t size = sizeof(uint32_t) + name.GetLength() + 1 + 1;
    switch (value.GetType())
    {
    case AIVariable::kTypeNumber: return size + sizeof(float);
    case AIVariable::kTypeString: return size + sizeof(uint32_t) + value.GetStringValue().GetLength() + 1;
    case AIVariable::kTypeBoolean: return size + 1;
    default: return size;
    }
}
}

bool PlayerEnvironmentFile::EncodeVariables(const Variables& variables, Buffer& data)
{
    uint32_t count = variables.GetCount();
    // The whole size first and one allocation: appending variable by variable would
    // copy the data at each of Buffer's growth steps.
    uint64_t total = uint64_t{data.GetDataSize()} + sizeof(count);
    for (uint32_t i = 0; i < count; ++i)
        total += EncodedSize(*variables.GetKeyAt(i), *variables.GetAt(i));
    if (total > Buffer::kMaxCapacity || !data.Reserve(static_cast<uint32_t>(total)))
        return false;
    bool ok = data.AddData(sizeof(count), &count);
    for (uint32_t i = 0; ok && i < count; ++i)
    {
        const AIVariable& value = *variables.GetAt(i);
        WriteText(data, *variables.GetKeyAt(i));
        uint8_t type = static_cast<uint8_t>(value.GetType());
        ok = data.AddData(1, &type);
        switch (value.GetType())
        {
        case AIVariable::kTypeNumber:
        {
            float number = value.GetNumberValue();
            ok = ok && data.AddData(sizeof(number), &number);
            break;
        }
        case AIVariable::kTypeString:
            WriteText(data, value.GetStringValue());
            break;
        case AIVariable::kTypeBoolean:
        {
            uint8_t flag = value.GetBooleanValue() ? 1 : 0;
            ok = ok && data.AddData(1, &flag);
            break;
        }
        default:
            break;
        }
    }
    return ok;
}

bool PlayerEnvironmentFile::Compose(const Buffer& data, Buffer& file)
{
    uint32_t size = data.GetDataSize();
    uint32_t capacity = size + size / 1000 + 32;
    if (!file.Realloc(kHeaderSize + capacity))
        return false;
    uint32_t compressedSize = capacity;
    if (!EngineCore::Compressor::CompressZLIB(data.GetData(), size, file.GetData() + kHeaderSize, &compressedSize))
        return false;
    file.GetData()[0] = kKindBinary;
    std::memcpy(file.GetData() + 1, &size, sizeof(size));
    return file.SetDataSize(kHeaderSize + compressedSize);
}

bool PlayerEnvironmentFile::Read(const uint8_t* bytes, uint32_t size, Variables& variables)
{
    if (!bytes || size <= kHeaderSize)
        return false;
    uint32_t dataSize = 0;
    std::memcpy(&dataSize, bytes + 1, sizeof(dataSize));
    uint32_t streamSize = size - kHeaderSize;
    if (dataSize == 0 || dataSize > streamSize * kMaxInflateRatio)
        return false;
    Buffer data;
    if (!data.Realloc(dataSize))
        return false;
    uint32_t produced = dataSize;
    if (!EngineCore::Compressor::DecompressZLIB(bytes + kHeaderSize, streamSize, data.GetData(), &produced))
        return false;

    Variables decoded;
    bool ok = bytes[0] == kKindXML ? DecodeXML(data.GetData(), produced, decoded)
                                   : DecodeBinary(data.GetData(), produced, decoded);
    if (!ok)
        return false;
    variables.RemoveAll(false);
    return variables.Copy(decoded);
}

bool PlayerEnvironmentFile::DecodeBinary(const uint8_t* data, uint32_t size, Variables& variables)
{
    ByteReader reader(data, size);
    VariableList list(variables);
    uint32_t count = 0;
    if (!reader.Read(count) || count > reader.GetRemaining() / kMinVariableSize)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const char* name = nullptr;
        uint32_t nameLength = 0;
        uint8_t type = 0;
        if (!reader.ReadText(name, nameLength) || !reader.Read(type))
            return false;
        AIVariable value;
        switch (type)
        {
        case AIVariable::kTypeNumber:
        {
            float number = 0.0f;
            if (!reader.Read(number))
                return false;
            value.SetNumberValue(number);
            break;
        }
        case AIVariable::kTypeString:
        {
            const char* text = nullptr;
            uint32_t length = 0;
            if (!reader.ReadText(text, length))
                return false;
            value.SetStringValue(MakeString(text, length));
            break;
        }
        case AIVariable::kTypeBoolean:
        {
            uint8_t flag = 0;
            if (!reader.Read(flag))
                return false;
            value.SetBooleanValue(flag != 0);
            break;
        }
        default:
            break;
        }
        AddVariable(list, MakeString(name, nameLength), value);
    }
    return list.MoveInto(variables);
}

bool PlayerEnvironmentFile::DecodeXML(const uint8_t* data, uint32_t size, Variables& variables)
{
    String text = MakeString(reinterpret_cast<const char*>(data), size + 1);
    EngineCore::XMLObject document;
    if (!document.CreateFromString(text.GetBuffer()))
        return false;
    XMLNode* environment = FindEnvironmentElement(document.GetDocument()->RootElement());
    VariableList list(variables);
    for (uint32_t i = 0; environment && i < environment->GetChildCount(); ++i)
    {
        XMLNode* child = environment->GetChild(i);
        if (child->GetType() != XMLNode::kElement)
            continue;
        AIVariable value;
        if (const String* name = MessageBuilder::XMLToAiVariableValue(&value, child))
            AddVariable(list, *name, value);
    }
    return list.MoveInto(variables);
}

} // namespace Quarrion::ClientCore
