#include "EngineCore/HighLevel/XML/XMLObject.h"

#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <atomic>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// Capacity asked for the image of a dumped file.
constexpr uint32_t kDumpCapacityHint = 1048576;
}

XMLObject::XMLObject()
{
    // Objects are made on several threads (replies, environments, scripts).
    static std::atomic<uint64_t> sNextSerial{1};
    iSerial = sNextSerial.fetch_add(1, std::memory_order_relaxed);
}

void XMLObject::Copy(const XMLObject& other)
{
    if (&other == this)
        return;
    oDocument.Copy(&other.oDocument);
    ParseInfo& info = oDocument.parseInfo;
    const ParseInfo& source = other.oDocument.parseInfo;
    info.hasError = source.hasError;
    info.errorCode = source.errorCode;
    info.errorText = source.errorText;
    // The position points into the text other parsed, which this object never saw.
    info.errorPosition = nullptr;
}

bool XMLObject::CreateFromString(const char* text)
{
    if (!text || !*text)
        return false;
    oDocument.ClearError();
    oDocument.Empty();
    oDocument.SetProgressTotal(static_cast<uint32_t>(std::strlen(text)));
    oDocument.NotifyProgress();
    if (oDocument.Parse(text, nullptr))
        return true;
    oDocument.Empty();
    return false;
}

bool XMLObject::CreateFromFile(const char* path)
{
    if (!path)
        return false;
    oDocument.ClearError();
    oDocument.Empty();
    File file;
    if (!file.OpenForLoad(path, false, " ", true, nullptr, false))
        return false;
    const Buffer& image = file.GetStream();
    if (image.GetDataSize() == 0)
    {
        file.Close();
        return false;
    }
    oDocument.SetProgressTotal(image.GetDataSize());
    oDocument.NotifyProgress();
    String text;
    text.AddData(image.GetDataSize(), reinterpret_cast<const char*>(image.GetData()));
    file.Close();
    return CreateFromString(text.GetBuffer());
}

bool XMLObject::Load(File& file)
{
    const Buffer& image = file.GetStream();
    if (image.GetDataSize() == 0)
    {
        oDocument.Empty();
        return true;
    }
    // The image need not end with a NUL: the text ends with the image.
    String text;
    text.AddData(image.GetDataSize(), reinterpret_cast<const char*>(image.GetData()));
    return CreateFromString(text.GetBuffer());
}

bool XMLObject::DumpToString(String& out) const
{
    if (oDocument.parseInfo.hasError)
        return false;
    out = oDocument.GetXML(&optDefault);
    return true;
}

bool XMLObject::DumpToBuffer(Buffer& buffer) const
{
    if (oDocument.parseInfo.hasError)
        return false;
    String text = oDocument.GetXML(&optDefault);
    return buffer.AddData(text.GetLength(), text.GetBuffer());
}

bool XMLObject::Save(File& file) const
{
    return DumpToBuffer(file.GetStream());
}

bool XMLObject::DumpToFile(const char* path) const
{
    // Checked before the file is opened: opening for save replaces what is there.
    if (oDocument.parseInfo.hasError || !path)
        return false;
    File file;
    file.OpenForSave(path, false, kDumpCapacityHint);
    bool dumped = DumpToBuffer(file.GetStream());
    bool written = file.Close();
    return dumped && written;
}

} // namespace Quarrion::EngineCore
