/*
 * Turns the font and HUD statements of a description into engine resources in three steps.
 * ReadStatement checks a statement and stores it in aFonts or aTemplates, where the last template,
 * and the last component in it, are the ones the following statements add to. Finish then looks up
 * the action names, which may be described after their use, and Build relies on that check when it
 * writes the fonts and after them the templates that show them. Action commands are stored as
 * finished engine command strings from the moment they are read. Image folders have to be added
 * before the font statements that need them, since a glyph sheet is searched for while its
 * statement is read.
 */
#include "Tools/ContentTool/ContentHUD.h"

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

namespace Quarrion::ContentTool
{

using namespace Quarrion::EngineCore;
namespace fs = std::filesystem;

namespace
{
// Cells along a side of the sheet. The loops over 256 glyphs and the widths arrays rest on 16 x
// 16, so they change together with this.
constexpr uint32_t kGlyphGrid = 16;
// The fixed part of a TGA file, bytes 0 to 17; MeasureGlyphSheet reads its fields at their offsets
// in it.
constexpr uint32_t kTGAHeaderSize = 18;
// An opaque texel of a glyph: alpha above this.
constexpr uint8_t kGlyphAlphaThreshold = 32;
// The gap after a glyph, in cells, and the width of a glyph without opaque texels (the
// space).
constexpr float kGlyphGap = 1.0f / 16.0f;
constexpr float kEmptyGlyphWidth = 0.3f;

// Visible, active, with antialiased text.
constexpr uint32_t kHUDComponentFlags =
    HUDElement::kFlagVisible | HUDElement::kFlagActive | HUDElement::kFlagTextAntialiasing;

// The argument kinds and run-time values of a template command string: "<id>", then
// per argument "<kind,length>" and the payload.
constexpr int kCommandArgumentString = 2;
constexpr int kCommandArgumentBoolean = 3;
constexpr int kCommandArgumentElement = 4;
constexpr int kCommandArgumentAction = 6;
constexpr int kCommandArgumentRuntimeValue = 8;

// A kind added here is accepted by ReadComponent at once, but its texts, events and values also
// need entries in kTextKinds, kComponentEvents and the switch in Build.
const std::map<std::string, uint8_t> kComponentKinds = {
    {"container", HUDElement::kComponentTypeContainer}, {"button", HUDElement::kComponentTypeButton},
    {"label", HUDElement::kComponentTypeLabel},         {"picture", HUDElement::kComponentTypePicture},
    {"edit", HUDElement::kComponentTypeEdit},           {"progress", HUDElement::kComponentTypeProgress},
    {"slider", HUDElement::kComponentTypeSlider},       {"check", HUDElement::kComponentTypeCheck},
};

// The events a component statement "on" names, and the kinds that have them.
const std::map<std::string, std::vector<uint8_t>> kComponentEvents = {
    {"click", {HUDElement::kComponentTypeButton}},
    {"clicked", {HUDElement::kComponentTypeButton}},
    {"checked", {HUDElement::kComponentTypeCheck}},
    {"unchecked", {HUDElement::kComponentTypeCheck}},
    {"changed", {HUDElement::kComponentTypeSlider, HUDElement::kComponentTypeEdit}},
    {"enter", {}},
    {"leave", {}},
};

// Returns false in all cases, so that a caller can report and fail in one return statement or
// behind an ||.
bool FailHUD(const std::string& where, const std::string& message)
{
    std::fprintf(stderr, "ContentTool: %s: %s\n", where.c_str(), message.c_str());
    return false;
}

// The texts are appended piece by piece: g++ 12 at -O3 warns (-Wrestrict) about
// its own string copies for a literal put in front of a temporary string.
std::string CommandArgument(int kind, const std::string& payload)
{
    // Kind 2 with the payload "Main" gives "<2,4>Main". The length counts bytes and marks where
    // the payload ends, so a payload may itself contain '<' or '>'.
    std::string argument(1, '<');
    argument.append(std::to_string(kind)).append(1, ',').append(std::to_string(payload.size())).append(1, '>');
    return argument.append(payload);
}

// The command's number in angle brackets. The closing bracket matters to Finish, which compares
// the header as a prefix: without it, command 1 would also match command 12.
std::string CommandHeader(HUDAction::CommandType type)
{
    std::string header(1, '<');
    return header.append(std::to_string(static_cast<int>(type))).append(1, '>');
}

// "RRGGBBAA" as the packed colour.
bool ReadColor(const std::string& text, uint32_t& color)
{
    // strtoul by itself would take a sign, leading spaces, "0x" or a shorter number, so the length
    // and the digits are checked first. color is left alone on failure.
    if (text.size() != 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    // The first pair of digits lands in the highest byte: "FF8000C0" becomes 0xFF8000C0, with
    // alpha 0xC0 lowest. Eight digits fill 32 bits exactly and cannot overflow.
    color = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

// Takes what is left of the line with its inner spaces and strips both ends, including the '\r' of
// a Windows line end. If nothing is left, getline does not touch rest, so it has to be passed in
// empty for the result to be false.
bool ReadRest(std::istringstream& words, std::string& rest)
{
    std::getline(words >> std::ws, rest);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ' || rest.back() == '\t'))
        rest.pop_back();
    return !rest.empty();
}

// Tries to read one more word, which leaves the stream failed when there is none. It therefore has
// to be the last read of a statement. A trailing '\r' is white space and does not count as a word.
bool HasNoMoreWords(std::istringstream& words)
{
    std::string extra;
    return !(words >> extra);
}

// The four kinds with a text keep it in separate blocks and set the font through separate methods,
// so the caller passes a matching pair of block and setter. height is a fraction, not a
// percentage, and font is null for a component without a text statement.
void SetText(HUDTemplate::ElementDesc& desc, HUDTemplate::TextBlock& block, GFXFont* font,
             void (HUDTemplate::ElementDesc::*setFont)(GFXFont*), const std::string& text, float height)
{
    block.sText = String(text.c_str());
    block.fHeight = height;
    block.fLetterSpacing = 0.0f;
    block.fLineSpacing = 0.0f;
    block.eHorizontalAlignment = HUDElement::kAlignCenter;
    block.eVerticalAlignment = HUDElement::kAlignCenter;
    (desc.*setFont)(font);
}
}

// This list and the branches of ReadStatement and ReadComponentProperty have to agree. A keyword
// listed here without a branch of its own would be read as an "on" statement, the last case there.
bool ContentHUD::IsStatement(const std::string& keyword)
{
    static const char* const kStatements[] = {"font",   "hud",   "component", "parent", "text",
                                              "colors", "range", "hidden",    "on",     "action", "initial"};
    return std::any_of(std::begin(kStatements), std::end(kStatements),
                       [&](const char* statement) { return keyword == statement; });
}

// The branches follow the nesting of the description: font stands alone, hud opens a template,
// component, action and initial need a template, and the rest need a component. keyword has to be
// one that IsStatement accepts.
bool ContentHUD::ReadStatement(const std::string& keyword, std::istringstream& words, const std::string& where,
                               const fs::path& descriptionFolder)
{
    if (keyword == "font")
        return ReadFont(words, where, descriptionFolder);
    if (keyword == "hud")
    {
        // Filled as a local and added only after the checks, so a refused hud statement does not
        // become the template that later statements add to.
        TemplateSource source;
        source.sWhere = where;
        if (!(words >> source.sName) || !HasNoMoreWords(words))
            return FailHUD(where, "hud needs a name");
        // Build uses the name as the template's resource name, so two huds cannot share one.
        if (std::any_of(aTemplates.begin(), aTemplates.end(),
                        [&](const TemplateSource& t) { return t.sName == source.sName; }))
            return FailHUD(where, "a second hud '" + source.sName + "'");
        aTemplates.push_back(source);
        return true;
    }
    if (aTemplates.empty())
        return FailHUD(where, keyword + " needs a hud above");
    if (keyword == "component")
        return ReadComponent(words, where);
    if (keyword == "action")
        return ReadAction(words, where);
    // A later initial statement replaces an earlier one. Whether the action exists is left to
    // Finish, as it may be described further down.
    if (keyword == "initial")
        return ((words >> aTemplates.back().sInitialAction) && HasNoMoreWords(words)) ||
               FailHUD(where, "initial needs an action");
    // An action or initial statement in between does not close the component: the properties still
    // go to the last one described in this hud.
    if (aTemplates.back().aComponents.empty())
        return FailHUD(where, keyword + " needs a component above");
    return ReadComponentProperty(keyword, words, where);
}

bool ContentHUD::ReadFont(std::istringstream& words, const std::string& where, const fs::path& folder)
{
    FontSource font;
    std::string image;
    if (!(words >> font.sName >> image) || !HasNoMoreWords(words))
        return FailHUD(where, "font needs a name and a glyph sheet");
    if (FindFont(font.sName))
        return FailHUD(where, "a second font '" + font.sName + "'");
    // The order is the priority: an image beside the description wins over one of the same name in
    // an image folder, and those are tried in the order they were added.
    std::vector<fs::path> candidates{folder / image};
    for (const fs::path& imageFolder : aImageFolders)
        candidates.push_back(imageFolder / image);
    auto found = std::find_if(candidates.begin(), candidates.end(), [](const fs::path& p) { return fs::is_regular_file(p); });
    if (found == candidates.end())
        return FailHUD(where, "the glyph sheet '" + image + "' is not found");
    font.oImage = *found;
    // Measured here just to refuse a bad sheet at the statement that names it. The widths are
    // dropped and Build measures the file again, so it has to stay in place until then.
    float widths[256];
    if (!MeasureGlyphSheet(font.oImage, widths))
        return FailHUD(where, std::string(1, '\'').append(font.oImage.string())
                                  .append("' is not a glyph sheet of 16 x 16 cells with alpha"));
    aFonts.push_back(font);
    return true;
}

bool ContentHUD::ReadComponent(std::istringstream& words, const std::string& where)
{
    TemplateSource& hud = aTemplates.back();
    ComponentSource component;
    component.sWhere = where;
    std::string kind;
    // The box is read as centre x, centre y, width and height. The numbers are not limited to 0 to
    // 100, so a component may reach beyond its parent.
    if (!(words >> component.sName >> kind >> component.aBox[0] >> component.aBox[1] >> component.aBox[2] >>
          component.aBox[3]) ||
        !HasNoMoreWords(words))
        return FailHUD(where, "component needs a name, a kind and its centre and size in percent");
    auto type = kComponentKinds.find(kind);
    if (type == kComponentKinds.end())
        return FailHUD(where, "unknown component kind '" + kind + "'");
    // parent and visible find a component by name alone, so names are unique within a hud. Another
    // hud may use the same name again.
    if (std::any_of(hud.aComponents.begin(), hud.aComponents.end(),
                    [&](const ComponentSource& c) { return c.sName == component.sName; }))
        return FailHUD(where, "a second component '" + component.sName + "'");
    component.eType = type->second;
    // From here on this is the component that property statements change.
    hud.aComponents.push_back(component);
    return true;
}

// Changes the last component of the last template in place; ReadStatement has made sure that both
// exist.
bool ContentHUD::ReadComponentProperty(const std::string& keyword, std::istringstream& words, const std::string& where)
{
    TemplateSource& hud = aTemplates.back();
    ComponentSource& component = hud.aComponents.back();
    if (keyword == "parent")
    {
        std::string parent;
        if (!(words >> parent) || !HasNoMoreWords(words))
            return FailHUD(where, "parent needs a component");
        // The search stops before the last element, which is the component itself. A parent thus
        // stands above its child, which rules out a component inside itself or a ring of parents,
        // and Build makes parents first.
        auto found = std::find_if(hud.aComponents.begin(), hud.aComponents.end() - 1,
                                  [&](const ComponentSource& c) { return c.sName == parent; });
        if (found == hud.aComponents.end() - 1 || found->eType != HUDElement::kComponentTypeContainer)
            return FailHUD(where, "no container '" + parent + "' above");
        component.sParent = parent;
        return true;
    }
    if (keyword == "text")
    {
        // The same four kinds for which Build calls SetText.
        static const std::vector<uint8_t> kTextKinds = {HUDElement::kComponentTypeLabel, HUDElement::kComponentTypeButton,
                                                        HUDElement::kComponentTypeCheck, HUDElement::kComponentTypeEdit};
        if (std::find(kTextKinds.begin(), kTextKinds.end(), component.eType) == kTextKinds.end())
            return FailHUD(where, "the component '" + component.sName + "' shows no text");
        std::string text;
        // The text comes last because it runs to the end of the line: "text Main 5 Start game"
        // gives the font Main, the height 5 and the text "Start game".
        if (!(words >> component.sFont >> component.fTextHeight) || !ReadRest(words, text))
            return FailHUD(where, "text needs a font, a height in percent and the text");
        if (!FindFont(component.sFont))
            return FailHUD(where, "no font '" + component.sFont + "' above");
        // ReadRest refuses an empty rest, so two double quotes stand for an empty text. Quotes in
        // other texts are kept as written.
        component.sText = text == "\"\"" ? std::string() : text;
        return true;
    }
    if (keyword == "colors")
    {
        std::string colors[3];
        // Colours are stored as they are read: if the second is malformed, the first has already
        // been replaced when this fails.
        for (int i = 0; i < 3; ++i)
            if (!(words >> colors[i]) || !ReadColor(colors[i], component.aColors[i]))
                return FailHUD(where, "colors needs background, foreground and border as RRGGBBAA");
        return HasNoMoreWords(words) || FailHUD(where, "colors takes three colours");
    }
    if (keyword == "range")
    {
        // Read as int, so that a number too large for the int16_t fields is still seen by the
        // checks below instead of being cut.
        int values[3] = {};
        if (component.eType != HUDElement::kComponentTypeSlider)
            return FailHUD(where, "range is for a slider");
        // The value lies between the two ends, so testing the minimum against INT16_MIN and the
        // maximum against INT16_MAX covers all three. "0 100 50" passes; "0 0 0" does not, since
        // the maximum has to be larger.
        if (!(words >> values[0] >> values[1] >> values[2]) || !HasNoMoreWords(words) || values[0] >= values[1] ||
            values[2] < values[0] || values[2] > values[1] || values[0] < INT16_MIN || values[1] > INT16_MAX)
            return FailHUD(where, "range needs a minimum, a larger maximum and a value between them");
        std::copy(std::begin(values), std::end(values), component.aRange);
        return true;
    }
    if (keyword == "hidden")
    {
        // Build leaves kFlagVisible out of the component's flags for this.
        component.bHidden = true;
        return HasNoMoreWords(words) || FailHUD(where, "hidden takes nothing");
    }
    // "on EVENT ACTION"
    std::string event;
    std::string action;
    if (!(words >> event >> action) || !HasNoMoreWords(words))
        return FailHUD(where, "on needs an event and an action");
    // Only the event is checked here. The action may be described below, so Finish looks it up.
    auto kinds = kComponentEvents.find(event);
    if (kinds == kComponentEvents.end())
        return FailHUD(where, "unknown event '" + event + "'");
    // An empty list in kComponentEvents means that all kinds have the event, as with enter and
    // leave. "changed" on a button is refused, because its list holds the slider and the edit.
    if (!kinds->second.empty() &&
        std::find(kinds->second.begin(), kinds->second.end(), component.eType) == kinds->second.end())
        return FailHUD(where, "the component '" + component.sName + "' has no event '" + event + "'");
    component.aEvents.emplace_back(event, action);
    return true;
}

// "action NAME event MODEL HANDLER", "action NAME call ACTION",
// "action NAME visible COMPONENT 0|1": one command appended to the action.
bool ContentHUD::ReadAction(std::istringstream& words, const std::string& where)
{
    // The command is encoded completely before the action is looked up or made, so a malformed
    // statement leaves no empty action behind.
    TemplateSource& hud = aTemplates.back();
    std::string name;
    std::string command;
    if (!(words >> name >> command))
        return FailHUD(where, "action needs a name and a command");
    // For "event Main onStart" this becomes the header, the current user as a run-time value, then
    // "<2,4>Main" and "<2,7>onStart".
    std::string line;
    if (command == "event")
    {
        std::string model;
        std::string handler;
        if (!(words >> model >> handler) || !HasNoMoreWords(words))
            return FailHUD(where, "event needs an AI model and a handler");
        // To the current user's instance of the model.
        line = CommandHeader(HUDAction::kCommandTypeSendEventToUser) +
               CommandArgument(kCommandArgumentRuntimeValue, std::to_string(HUDAction::kRuntimeValueCurrentUser)) +
               CommandArgument(kCommandArgumentString, model) + CommandArgument(kCommandArgumentString, handler);
    }
    else if (command == "call")
    {
        // The called action may stand below, or be this one; Finish reads its name back out of the
        // encoded command.
        std::string other;
        if (!(words >> other) || !HasNoMoreWords(words))
            return FailHUD(where, "call needs an action");
        line = CommandHeader(HUDAction::kCommandTypeCallAction) + CommandArgument(kCommandArgumentAction, other);
    }
    else if (command == "visible")
    {
        std::string component;
        int visible = -1;
        if (!(words >> component >> visible) || !HasNoMoreWords(words) || (visible != 0 && visible != 1))
            return FailHUD(where, "visible needs a component and 0 or 1");
        // Unlike an action, the component has to be described above this statement, as Finish does
        // not check it later.
        if (std::none_of(hud.aComponents.begin(), hud.aComponents.end(),
                         [&](const ComponentSource& c) { return c.sName == component; }))
            return FailHUD(where, "no component '" + component + "' above");
        // "visible Panel 1" gives the header followed by "<4,5>Panel<3,1>1".
        line = CommandHeader(HUDAction::kCommandTypeSetVisible) + CommandArgument(kCommandArgumentElement, component) +
               CommandArgument(kCommandArgumentBoolean, std::to_string(visible));
    }
    else
        return FailHUD(where, "unknown command '" + command + "'");
    // Statements with the same name add to one action in the order they are read, even with other
    // statements between them.
    auto found =
        std::find_if(hud.aActions.begin(), hud.aActions.end(), [&](const ActionSource& a) { return a.sName == name; });
    if (found == hud.aActions.end())
    {
        hud.aActions.push_back({name, {}});
        // Adding an element may move the vector's storage, so the iterator is taken anew.
        found = hud.aActions.end() - 1;
    }
    found->aCommands.push_back(line);
    return true;
}

// Runs once the whole description is read, because actions may be used above the place that
// describes them. Build does not repeat these checks, so it should follow a successful Finish.
bool ContentHUD::Finish() const
{
    for (const TemplateSource& hud : aTemplates)
    {
        // Looks in this hud alone: a template cannot start an action of another one.
        auto hasAction = [&](const std::string& name) {
            return std::any_of(hud.aActions.begin(), hud.aActions.end(),
                               [&](const ActionSource& a) { return a.sName == name; });
        };
        if (hud.aComponents.empty())
            return FailHUD(hud.sWhere, "the hud '" + hud.sName + "' has no component");
        // An empty name means that no initial statement was given, which is allowed.
        if (!hud.sInitialAction.empty() && !hasAction(hud.sInitialAction))
            return FailHUD(hud.sWhere, "the hud '" + hud.sName + "' has no action '" + hud.sInitialAction + "'");
        for (const ActionSource& action : hud.aActions)
            for (const std::string& command : action.aCommands)
            {
                const std::string head = CommandHeader(HUDAction::kCommandTypeCallAction);
                // Starting the search behind the header skips the header's own '>'. In "<6,4>Open"
                // it finds the end of the argument's prefix, and the rest is the name "Open". This
                // works because a call has a single argument that runs to the end of the command.
                if (command.rfind(head, 0) == 0 && !hasAction(command.substr(command.find('>', head.size()) + 1)))
                    return FailHUD(hud.sWhere, "the action '" + action.sName + "' calls an action not described");
            }
        for (const ComponentSource& component : hud.aComponents)
            for (const auto& event : component.aEvents)
                if (!hasAction(event.second))
                    return FailHUD(component.sWhere, "no action '" + event.second + "' in the hud '" + hud.sName + "'");
    }
    return true;
}

// The pointer refers into aFonts and holds until another font is added.
const ContentHUD::FontSource* ContentHUD::FindFont(const std::string& name) const
{
    auto found = std::find_if(aFonts.begin(), aFonts.end(), [&](const FontSource& f) { return f.sName == name; });
    return found == aFonts.end() ? nullptr : &*found;
}

bool ContentHUD::MeasureGlyphSheet(const fs::path& image, float widths[256])
{
    std::ifstream file(image, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The iterators read the stream's buffer directly and do not set its eof flag, so a file that
    // could not be opened is caught here by its fail flag.
    if (!file.eof() && !file.good())
        return false;
    if (bytes.size() < kTGAHeaderSize)
        return false;
    // The fields are put together byte by byte, low byte first, so neither the structure's padding
    // nor the machine's byte order matters. Bytes 0x00 and 0x02 give a width of 512.
    GFXTexture_TGAHeader header;
    header.iIdentificationLength = bytes[0];
    header.iColorMapType = bytes[1];
    header.iImageType = bytes[2];
    header.iWidth = static_cast<uint16_t>(bytes[12] | (bytes[13] << 8));
    header.iHeight = static_cast<uint16_t>(bytes[14] | (bytes[15] << 8));
    header.iPixelDepth = bytes[16];
    header.iImageDescriptor = bytes[17];
    // An identification field of variable length may follow the header. No colour map lies in
    // between, since the check below refuses files with one.
    const uint32_t pixelsAt = kTGAHeaderSize + header.iIdentificationLength;
    const uint32_t cell = header.iWidth / kGlyphGrid;
    // Types 2 and 10 are true-colour images, plain and run-length encoded; 32 bits are needed for
    // the alpha. A side of 512 gives cells of 32, while 500 is refused because 16 does not divide
    // it. A zero cell stops an empty image, which the other size tests would let through, and the
    // last test keeps the subtraction below from wrapping.
    if (header.iColorMapType != 0 || (header.iImageType != 2 && header.iImageType != 10) || header.iPixelDepth != 32 ||
        cell == 0 || header.iWidth != header.iHeight || header.iWidth % kGlyphGrid != 0 || bytes.size() < pixelsAt)
        return false;
    // Four bytes per pixel. The width is widened first so that the product of two large sides does
    // not overflow an int.
    std::vector<uint8_t> pixels(static_cast<size_t>(header.iWidth) * header.iHeight * 4);
    if (!GFXTexture_DecodeTGA(pixels.data(), bytes.data() + pixelsAt, static_cast<uint32_t>(bytes.size() - pixelsAt),
                              &header))
        return false;
    // The decoded rows run from the bottom of the picture; cells count from its top.
    auto alpha = [&](uint32_t x, uint32_t pictureRow) {
        // Alpha is the fourth byte of a pixel. In a picture 512 high, picture row 0 is decoded row
        // 511.
        return pixels[(static_cast<size_t>(header.iHeight - 1 - pictureRow) * header.iWidth + x) * 4 + 3];
    };
    for (uint32_t glyph = 0; glyph < 256; ++glyph)
    {
        // Glyph 65 is in column 1 and row 4, so with cells of 32 its corner is at 32, 128.
        const uint32_t left = (glyph % kGlyphGrid) * cell;
        const uint32_t top = (glyph / kGlyphGrid) * cell;
        // Stays -1 for a cell without opaque texels, which keeps that apart from a glyph whose one
        // opaque column is column 0.
        int32_t rightmost = -1;
        for (uint32_t y = top; y < top + cell; ++y)
            for (uint32_t x = left; x < left + cell; ++x)
                if (alpha(x, y) > kGlyphAlphaThreshold)
                    rightmost = std::max(rightmost, static_cast<int32_t>(x - left));
        // With cells of 32 and the last opaque column 15, the width is 16/32 + 1/16 = 0.5625. A
        // glyph that fills its cell would come to 1.0625 and is held at 1. Blank columns left of
        // the glyph count as part of it.
        widths[glyph] = rightmost < 0 ? kEmptyGlyphWidth
                                      : std::min(1.0f, static_cast<float>(rightmost + 1) / cell + kGlyphGap);
    }
    return true;
}

// Works in a fixed order: folders, fonts, templates, then the release of the fonts. The kernel has
// to be running, as its factory supplies the folder names and makes the resources.
bool ContentHUD::Build(const fs::path& work) const
{
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->GetResourceFactory();
    const fs::path resources = work / factory->GetResourcesDirectory().GetBuffer();
    // The folders come first because copy_file does not create missing ones.
    for (Resource::Type type : {Resource::kTypeTexture, Resource::kTypeFont, Resource::kTypeHUDTemplate})
        fs::create_directories(resources / factory->GetDirectory(type).GetBuffer());

    // Fonts stay in the factory until the templates that show them are written.
    std::map<std::string, GFXFont*> fonts;
    // Once false it stays false. The font loop still runs to its end and reports further bad
    // fonts, while the template loop stops.
    bool built = true;
    for (const FontSource& source : aFonts)
    {
        const String name(source.sName.c_str());
        std::error_code error;
        // The copy is named after the font rather than the image, so the font and its texture
        // share a name. A failure is returned in error instead of being thrown.
        fs::copy_file(source.oImage,
                      resources / factory->GetDirectory(Resource::kTypeTexture).GetBuffer() / (source.sName + ".tga"),
                      fs::copy_options::overwrite_existing, error);
        float widths[256];
        auto* texture = static_cast<GFXTexture*>(factory->CreatePersistantResource(Resource::kTypeTexture, name, false));
        auto* font = static_cast<GFXFont*>(factory->CreatePersistantResource(Resource::kTypeFont, name));
        // The order matters: the widths are measured, and the pointers used below, only when the
        // copy succeeded and both resources exist.
        bool made = !error && texture && font && MeasureGlyphSheet(source.oImage, widths);
        if (made)
        {
            font->SetType(GFXFont::kFontTypeStatic);
            font->StaticFontSetCodePage(GFXFont::kCodePageANSI);
            font->StaticFontSetTexture(texture);
            // The counter is wider than the character code because a uint8_t would wrap before 256
            // and the loop would not end.
            for (uint32_t glyph = 0; glyph < 256; ++glyph)
                font->StaticFontSetGlyphWidth(static_cast<uint8_t>(glyph), widths[glyph]);
            made = font->Save();
        }
        if (texture)
            texture->Release();
        // Stored even when the font failed, so that the loop at the end releases it too.
        if (font)
            fonts[source.sName] = font;
        if (!made)
            built = FailHUD(source.sName, "the font cannot be written");
    }

    for (const TemplateSource& source : aTemplates)
    {
        // Leaves before a template is made, so there is nothing to release on this path.
        if (!built)
            break;
        auto* hud = static_cast<HUDTemplate*>(
            factory->CreatePersistantResource(Resource::kTypeHUDTemplate, String(source.sName.c_str())));
        if (!hud)
        {
            built = FailHUD(source.sName, "the HUD template cannot be made");
            break;
        }
        // Runs in the order of the description, which puts a parent before its children.
        for (const ComponentSource& component : source.aComponents)
        {
            HUDTemplate::ElementDesc* desc =
                hud->CreateElement(String(component.sName.c_str()), static_cast<HUDElement::Type>(component.eType));
            if (!desc)
            {
                built = FailHUD(component.sWhere, "the component cannot be made");
                // Leaves only the component loop; the code below still releases the template and
                // skips saving it.
                break;
            }
            desc->sParentName = String(component.sParent.c_str());
            desc->iFlags = component.bHidden ? kHUDComponentFlags & ~HUDElement::kFlagVisible : kHUDComponentFlags;
            // Percent of the parent, as the script functions take them, to its -1..1 space.
            desc->vPosition = Vector2(component.aBox[0] * 0.02f - 1.0f, component.aBox[1] * 0.02f - 1.0f);
            // A size has no offset: 100 percent is 2, the whole span from -1 to 1, and 25 is 0.5.
            // For the position above, 50 percent is 0, the middle.
            desc->vSize = Vector2(component.aBox[2] * 0.02f, component.aBox[3] * 0.02f);
            desc->iOpacity = 255;
            desc->vBackgroundImageUVScale = Vector2(1.0f, 1.0f);
            desc->oBackgroundColor = GFXColor(component.aColors[0]);
            desc->oForegroundColor = GFXColor(component.aColors[1]);
            desc->oBorderColor = GFXColor(component.aColors[2]);
            // The name was checked when the text was read, so the map has it. Without the test, a
            // component with no font would insert a null entry, which the loop at the end would
            // then try to release.
            GFXFont* font = component.sFont.empty() ? nullptr : fonts[component.sFont];
            const float height = component.fTextHeight * 0.01f;
            // Sets the values of the component's own kind. Containers, pictures and progress bars
            // have none described and take the default.
            switch (component.eType)
            {
            case HUDElement::kComponentTypeLabel:
                SetText(*desc, desc->oLabelText, font, &HUDTemplate::ElementDesc::SetLabelFont, component.sText, height);
                break;
            case HUDElement::kComponentTypeButton:
                SetText(*desc, desc->oButtonText, font, &HUDTemplate::ElementDesc::SetButtonFont, component.sText, height);
                break;
            case HUDElement::kComponentTypeCheck:
                SetText(*desc, desc->oCheckText, font, &HUDTemplate::ElementDesc::SetCheckFont, component.sText, height);
                break;
            case HUDElement::kComponentTypeEdit:
                SetText(*desc, desc->oEditText, font, &HUDTemplate::ElementDesc::SetEditFont, component.sText, height);
                // Has to follow SetText, which centres the text.
                desc->oEditText.eHorizontalAlignment = HUDElement::kAlignLeft;
                break;
            case HUDElement::kComponentTypeSlider:
                desc->iSliderRangeMin = component.aRange[0];
                desc->iSliderRangeMax = component.aRange[1];
                desc->iSliderValue = component.aRange[2];
                break;
            default:
                break;
            }
            // An event given twice ends with the later action. "changed" belongs to two kinds and
            // goes by the type, and the last branch is "leave", so an event added to
            // kComponentEvents needs a branch of its own here.
            for (const auto& [event, action] : component.aEvents)
            {
                const String name(action.c_str());
                if (event == "click")
                    desc->sButtonOnClickAction = name;
                else if (event == "clicked")
                    desc->sButtonOnClickedAction = name;
                else if (event == "checked")
                    desc->sCheckOnCheckedAction = name;
                else if (event == "unchecked")
                    desc->sCheckOnUncheckedAction = name;
                else if (event == "changed")
                    (component.eType == HUDElement::kComponentTypeSlider ? desc->sSliderOnChangedAction
                                                                         : desc->sEditOnChangedAction) = name;
                else if (event == "enter")
                    desc->sOnMouseEnterAction = name;
                else
                    desc->sOnMouseLeaveAction = name;
            }
        }
        for (const ActionSource& action : source.aActions)
        {
            // After a failure no action is made; the loop then just runs out.
            HUDTemplate::ActionDesc* desc = built ? hud->CreateAction(String(action.sName.c_str())) : nullptr;
            if (built && !desc)
                built = FailHUD(source.sName, "the action '" + action.sName + "' cannot be made");
            if (desc)
                for (const std::string& command : action.aCommands)
                    desc->aCommands.Add(String(command.c_str()));
        }
        hud->SetInitialAction(String(source.sInitialAction.c_str()));
        // Save is not called once something has failed, so a half-filled template is not written.
        built = built && (hud->Save() || FailHUD(source.sName, "the HUD template cannot be written"));
        hud->Release();
    }
    // The templates that refer to the fonts are written and released by now.
    for (auto& [name, font] : fonts)
        font->Release();
    return built;
}

} // namespace Quarrion::ContentTool
