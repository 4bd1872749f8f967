// Section 2 of the HUD template file: a u32 count, then one record per component
// description: its name and type, the common part and the part of its type.
//
// The reader and the writer are one walk over the record (TransferHUDTemplateRecord),
// so that each version gate is written once: the writer always writes the newest
// layout, the reader skips the fields its file's version lacks and gives them their
// defaults.
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"

#include "EngineCore/HighLevel/HUD/HUDTemplateDescList.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Quarrion::EngineCore
{

namespace
{
using Desc = HUDTemplate::ElementDesc;

// The smallest record: name and type, parent name, flags, position, size, rotation,
// reserved, four bytes, three colours and the background image's name.
constexpr uint32_t kHUDTemplateElementRecordMinimumSize = 4 + 1 + 4 + 4 + 8 + 8 + 4 + 4 + 4 + 12 + 4;
// The most bytes the names of one section's components may take together. A name
// repeated k times is given k names of up to k "0"s more, so a file of repeated names
// makes names growing with the square of its records: 32 MiB holds the names of
// thousands of repeats (8,000 of one name), not the gigabytes a file of a few
// megabytes of them would make.
constexpr uint64_t kHUDTemplateMaxNameBytes = uint64_t(32) << 20;
// The default of the spacings, margins and radii that older files lack.
constexpr float kHUDTemplateDefaultSpacing = 0.05f;

// The first version that stores each gated field.
constexpr unsigned char kHUDTemplateEventActionsVersion = 2;
constexpr unsigned char kHUDTemplateButtonOnClickVersion = 3;
constexpr unsigned char kHUDTemplateCornerRadiusVersion = 4;
constexpr unsigned char kHUDTemplateOriginVersion = 5;
constexpr unsigned char kHUDTemplateListStyleVersion = 6;
constexpr unsigned char kHUDTemplateBlendModeVersion = 7;
constexpr unsigned char kHUDTemplateLineSpacingVersion = 8;
constexpr unsigned char kHUDTemplateListScrollBarSizeVersion = 10;
constexpr unsigned char kHUDTemplateImageMappingVersion = 11;
constexpr unsigned char kHUDTemplateTextEncodingVersion = 11;
// Button, label and edit fonts (and what follows them) are stored from version 1;
// the check's font at every version.
constexpr unsigned char kHUDTemplateKindFontVersion = 1;

// Reads a record into a description. Gated fields absent from the file's version take
// their defaults.
class HUDTemplateRecordReader
{
public:
    HUDTemplateRecordReader(File& file, unsigned char version, const HUDTemplate& owner)
        : oFile(file), iVersion(version), oOwner(owner)
    {
    }
    bool Has(unsigned char firstVersion) const { return iVersion >= firstVersion; }
    template <typename T>
    void Value(T& value)
    {
        oFile >> value;
    }
    template <typename T>
    void Gated(unsigned char firstVersion, T& value, const T& fallback)
    {
        if (Has(firstVersion))
            oFile >> value;
        else
            value = fallback;
    }
    void Reserved()
    {
        float ignored = 0.0f;
        oFile >> ignored;
    }
    void Reference(Desc& desc, Desc::Reference reference) { LoadHUDTemplateReference(desc, reference); }

private:
    void LoadHUDTemplateReference(Desc& desc, Desc::Reference reference);

    File& oFile;
    unsigned char iVersion;
    const HUDTemplate& oOwner;
};

// Writes a description as a record of the newest layout.
class HUDTemplateRecordWriter
{
public:
    explicit HUDTemplateRecordWriter(File& file) : oFile(file) {}
    bool Has(unsigned char) const { return true; }
    template <typename T>
    void Value(const T& value)
    {
        oFile << value;
    }
    template <typename T>
    void Gated(unsigned char, const T& value, const T&)
    {
        oFile << value;
    }
    void Reserved() { oFile << 0.0f; }
    void Reference(const Desc& desc, Desc::Reference reference)
    {
        const Resource* resource = desc.GetReference(reference);
        oFile << (resource ? resource->GetNameForSave() : String());
    }

private:
    File& oFile;
};

void HUDTemplateRecordReader::LoadHUDTemplateReference(Desc& desc, Desc::Reference reference)
{
    String name;
    oFile >> name;
    if (name.IsEmpty())
        return;
    const Resource::Type type = Desc::GetReferenceType(reference);
    ResourceFactory* factory = oOwner.GetFactory();
    Resource* resource =
        factory ? factory->GetResource(type, Kernel::GetInstance()->GetPackName() + name) : nullptr;
    if (resource && resource->GetType() == type)
        desc.SetReference(reference, resource);
    else
    {
        const char* format = "Could not load texture : '%s'";
        if (type == Resource::kTypeFont)
            format = "Could not load font : '%s'";
        else if (type == Resource::kTypeMovie)
            format = "Could not load movie : '%s'";
        else if (type == Resource::kTypeRenderMap)
            format = "Could not load rendermap : '%s'";
        else if (type == Resource::kTypePixelMap)
            format = "Could not load pixelmap : '%s'";
        Log::WarningF(kLogCategoryLoadSave, format, name.GetBuffer());
    }
    // The description holds its own reference now.
    if (resource)
        resource->Release();
}

template <typename IO, typename Block>
void TransferHUDTemplateTextBlock(IO& io, Block& block)
{
    io.Value(block.sText);
    io.Value(block.fHeight);
    io.Value(block.fLetterSpacing);
    io.Gated(kHUDTemplateLineSpacingVersion, block.fLineSpacing, kHUDTemplateDefaultSpacing);
    io.Value(block.eCase);
    io.Gated(kHUDTemplateTextEncodingVersion, block.eEncoding, uint8_t(HUDElement::kEncodingASCII));
    io.Value(block.eHorizontalAlignment);
    io.Value(block.eVerticalAlignment);
}

template <typename IO, typename DescType>
void TransferHUDTemplateListPart(IO& io, DescType& desc)
{
    io.Value(desc.iListFlags);
    io.Value(desc.fListTextHeight);
    io.Value(desc.fListTextLetterSpacing);
    io.Gated(kHUDTemplateLineSpacingVersion, desc.fListTextLineSpacing, kHUDTemplateDefaultSpacing);
    io.Value(desc.eListTextCase);
    io.Gated(kHUDTemplateTextEncodingVersion, desc.eListTextEncoding, uint8_t(HUDElement::kEncodingASCII));
    io.Value(desc.fListTextLeftMargin);
    io.Value(desc.fListTextRightMargin);
    io.Reference(desc, Desc::kReferenceListFont);
    io.Value(desc.sListOnSelectionChangedAction);
    io.Value(desc.fListItemsHeight);
    // Before version 6: the list's own default colours and no images.
    const unsigned char style = kHUDTemplateListStyleVersion;
    if (io.Has(style))
    {
        io.Reference(desc, Desc::kReferenceListItemsBackgroundImage);
        io.Reference(desc, Desc::kReferenceListItemsBackgroundImageSelected);
    }
    io.Gated(style, desc.oListItemsBackgroundColorOdd, GFXColor(0x444444CC));
    io.Gated(style, desc.oListItemsBackgroundColorEven, GFXColor(0x444444CC));
    io.Gated(style, desc.oListItemsBackgroundColorSelected, GFXColor(0x444444FF));
    io.Gated(style, desc.oListItemsForegroundColorSelected, GFXColor(0xFFFF00FF));
    io.Gated(style, desc.oListScrollBarBackgroundColor, GFXColor(0x000000FF));
    io.Gated(style, desc.oListScrollBarForegroundColor, GFXColor(0x666666FF));
    io.Gated(style, desc.oListScrollBarArrowColor, GFXColor(0x555555FF));
    if (io.Has(style))
        for (uint32_t slot = 0; slot < HUDElement::kListScrollBarImageCount; ++slot)
            io.Reference(desc, Desc::GetListScrollBarImageReference(slot));
    io.Gated(kHUDTemplateListScrollBarSizeVersion, desc.fListVScrollBarWidth, kHUDTemplateDefaultSpacing);
    io.Gated(kHUDTemplateListScrollBarSizeVersion, desc.fListVScrollBarArrowsHeight, kHUDTemplateDefaultSpacing);
}

template <typename IO, typename DescType>
void TransferHUDTemplateTypePart(IO& io, DescType& desc)
{
    switch (desc.eType)
    {
    case HUDElement::kComponentTypeButton:
        TransferHUDTemplateTextBlock(io, desc.oButtonText);
        if (io.Has(kHUDTemplateKindFontVersion))
        {
            io.Reference(desc, Desc::kReferenceButtonFont);
            io.Gated(kHUDTemplateButtonOnClickVersion, desc.sButtonOnClickAction, String());
            io.Value(desc.sButtonOnClickedAction);
        }
        break;
    case HUDElement::kComponentTypeList:
        TransferHUDTemplateListPart(io, desc);
        break;
    case HUDElement::kComponentTypeLabel:
        TransferHUDTemplateTextBlock(io, desc.oLabelText);
        if (io.Has(kHUDTemplateKindFontVersion))
            io.Reference(desc, Desc::kReferenceLabelFont);
        break;
    case HUDElement::kComponentTypeEdit:
        TransferHUDTemplateTextBlock(io, desc.oEditText);
        if (io.Has(kHUDTemplateKindFontVersion))
        {
            io.Reference(desc, Desc::kReferenceEditFont);
            io.Value(desc.sEditOnChangedAction);
        }
        break;
    case HUDElement::kComponentTypeMovie:
        io.Reference(desc, Desc::kReferenceMovieClip);
        break;
    case HUDElement::kComponentTypeProgress:
        io.Value(desc.iProgressValue);
        io.Value(desc.eProgressType);
        break;
    case HUDElement::kComponentTypeSlider:
        io.Value(desc.eSliderType);
        io.Value(desc.iSliderRangeMin);
        io.Value(desc.iSliderRangeMax);
        io.Value(desc.iSliderValue);
        io.Value(desc.sSliderOnChangedAction);
        io.Reference(desc, Desc::kReferenceSliderThumbImage);
        break;
    case HUDElement::kComponentTypeRenderMap:
        io.Reference(desc, Desc::kReferenceRenderMap);
        break;
    case HUDElement::kComponentTypePixelMap:
        io.Reference(desc, Desc::kReferencePixelMap);
        break;
    case HUDElement::kComponentTypeCheck:
        TransferHUDTemplateTextBlock(io, desc.oCheckText);
        io.Reference(desc, Desc::kReferenceCheckFont);
        io.Value(desc.sCheckOnCheckedAction);
        io.Value(desc.sCheckOnUncheckedAction);
        io.Reference(desc, Desc::kReferenceCheckCheckedIcon);
        io.Reference(desc, Desc::kReferenceCheckUncheckedIcon);
        break;
    default:
        break;
    }
}

// The record after its name and type byte.
template <typename IO, typename DescType>
void TransferHUDTemplateRecord(IO& io, DescType& desc)
{
    io.Value(desc.sParentName);
    io.Value(desc.iFlags);
    io.Gated(kHUDTemplateOriginVersion, desc.eOrigin, uint8_t(HUDElement::kOriginCenter));
    io.Value(desc.vPosition);
    io.Value(desc.vSize);
    io.Value(desc.fRotation);
    io.Reserved();
    io.Value(desc.iOpacity);
    io.Value(desc.eFillMode);
    io.Gated(kHUDTemplateBlendModeVersion, desc.eBlendMode, uint8_t(HUDElement::kBlendModeDefault));
    io.Value(desc.eShapeType);
    io.Value(desc.iZOrder);
    io.Gated(kHUDTemplateCornerRadiusVersion, desc.fCornerRadius, kHUDTemplateDefaultSpacing);
    io.Value(desc.oBackgroundColor);
    io.Value(desc.oForegroundColor);
    io.Value(desc.oBorderColor);
    io.Reference(desc, Desc::kReferenceBackgroundImage);
    io.Gated(kHUDTemplateImageMappingVersion, desc.vBackgroundImageUVOffset, Vector2(0.0f, 0.0f));
    io.Gated(kHUDTemplateImageMappingVersion, desc.vBackgroundImageUVScale, Vector2(1.0f, 1.0f));
    io.Gated(kHUDTemplateImageMappingVersion, desc.eBackgroundImageAddressingModeU,
             uint8_t(HUDElement::kAddressingModeClamp));
    io.Gated(kHUDTemplateImageMappingVersion, desc.eBackgroundImageAddressingModeV,
             uint8_t(HUDElement::kAddressingModeClamp));
    io.Gated(kHUDTemplateEventActionsVersion, desc.sOnGainFocusAction, String());
    io.Gated(kHUDTemplateEventActionsVersion, desc.sOnLooseFocusAction, String());
    io.Gated(kHUDTemplateEventActionsVersion, desc.sOnMouseEnterAction, String());
    io.Gated(kHUDTemplateEventActionsVersion, desc.sOnMouseLeaveAction, String());
    TransferHUDTemplateTypePart(io, desc);
}

// The names the component records of one load were given, and for each name read the
// most "0"s appended to it so far.
class HUDTemplateElementNames
{
public:
    explicit HUDTemplateElementNames(const StringHashTable<Desc*>& table) : oTable(table) {}

    // The name a record read under name is listed under: name, else name with "0"
    // appended until it is neither empty nor taken by the table or an earlier record.
    // The names with fewer "0"s than name was last given are all taken still, so the
    // search starts there, which keeps repeated names linear. False, with nothing
    // given, when the name would take the names of this load past their budget.
    bool Give(const String& name, String& given)
    {
        const std::string base(name.GetBuffer() ? name.GetBuffer() : "", name.GetLength());
        uint32_t& zeros = mZeros[base];
        if (!Fits(base.size() + zeros))
            return false;
        std::string candidate = base + std::string(zeros, '0');
        while (candidate.empty() || IsTaken(candidate))
        {
            if (!Fits(candidate.size() + 1))
                return false;
            candidate += '0';
            ++zeros;
        }
        iBytes += candidate.size();
        sGiven.insert(candidate);
        given = ToString(candidate);
        return true;
    }

private:
    // Bytes as they are, a NUL read from the file included.
    static String ToString(const std::string& bytes)
    {
        String text;
        if (!bytes.empty())
            text.AddData(static_cast<unsigned int>(bytes.size()), bytes.data());
        return text;
    }
    bool Fits(uint64_t length) const { return iBytes + length <= kHUDTemplateMaxNameBytes; }
    bool IsTaken(const std::string& candidate) const
    {
        return sGiven.count(candidate) != 0 || oTable.Get(ToString(candidate)) != nullptr;
    }

    const StringHashTable<Desc*>& oTable;
    std::unordered_set<std::string> sGiven;
    std::unordered_map<std::string, uint32_t> mZeros;
    uint64_t iBytes = 0;
};
} // namespace

void HUDTemplate::LoadElementRecord(File& file, unsigned char version, ElementDesc& desc) const
{
    HUDTemplateRecordReader reader(file, version, *this);
    TransferHUDTemplateRecord(reader, desc);
}

void HUDTemplate::SaveElementRecord(File& file, const String& name, const ElementDesc& desc) const
{
    HUDTemplateRecordWriter writer(file);
    writer.Value(name);
    writer.Value(desc.eType);
    TransferHUDTemplateRecord(writer, desc);
}

bool HUDTemplate::LoadElements(File& file, unsigned char version)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    uint32_t count = 0;
    file >> count;
    bool loaded = true;
    if (count > file.GetBytesLeftInSection() / kHUDTemplateElementRecordMinimumSize)
    {
        Log::WarningF(kLogCategoryLoadSave, "HUD template '%s' : %u components do not fit in their section",
                      GetName().GetBuffer(), count);
        loaded = false;
    }
    HUDTemplateElementNames names(hElements);
    HUDTemplateDescList<ElementDesc> read;
    for (uint32_t i = 0; loaded && i < count && !file.IsDamaged(); ++i)
    {
        String name;
        uint8_t type = 0;
        file >> name >> type;
        String given;
        if (!names.Give(name, given))
        {
            // The records left are read no further: the template keeps the components
            // named so far.
            Log::WarningF(kLogCategoryLoadSave,
                          "HUD template '%s' : component names take more than %u MB, reading stopped at '%s'",
                          GetName().GetBuffer(), static_cast<unsigned int>(kHUDTemplateMaxNameBytes >> 20),
                          name.GetBuffer());
            loaded = false;
            break;
        }
        ElementDesc* desc = given.IsEmpty() ? nullptr : read.Add(given);
        if (!desc)
        {
            Log::WarningF(kLogCategoryLoadSave, "HUD template '%s' : no memory left for component '%s'",
                          GetName().GetBuffer(), name.GetBuffer());
            loaded = false;
            break;
        }
        desc->eType = static_cast<HUDElement::Type>(type);
        LoadElementRecord(file, version, *desc);
    }
    if (!read.MoveInto(hElements))
    {
        Log::WarningF(kLogCategoryLoadSave, "HUD template '%s' : no memory left for its components",
                      GetName().GetBuffer());
        loaded = false;
    }
    file.EndReadSection();
    return loaded;
}

bool HUDTemplate::SaveElements(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    file << hElements.GetCount();
    for (uint32_t i = 0; i < hElements.GetCount(); ++i)
    {
        ElementDesc& desc = **hElements.GetAt(i);
        // A parent that names no component of the template is emptied for good.
        if (!desc.sParentName.IsEmpty() && !hElements.Get(desc.sParentName))
            desc.sParentName.Empty();
        SaveElementRecord(file, *hElements.GetKeyAt(i), desc);
    }
    file.EndWriteSection();
    return true;
}

} // namespace Quarrion::EngineCore
