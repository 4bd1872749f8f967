#pragma once

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Quarrion::ContentTool
{

// The HUD part of a pack's description: fonts made from glyph sheets and HUD templates
// (components, their texts, colours and event actions, and the template actions),
// read statement by statement and written with the engine's font and template writers.
//
// A font's glyph sheet is a TGA image of 16 x 16 square cells, cell i showing the
// Windows-1252 character i, white on transparent, each glyph against the left side of
// its cell. It is copied into the pack as the font's texture; each glyph's width is
// measured from its cell's opaque columns.
//
// Everything is checked while it is read (a statement names only what stands above
// it), except the actions components and templates start, which may be described
// below them and are checked by Finish.
class ContentHUD
{
public:
    // Whether the keyword is one of the statements read here.
    static bool IsStatement(const std::string& keyword);

    // Folders searched for the images a statement names, after the description's own
    // folder: images made while the project builds.
    void AddImageFolder(const std::filesystem::path& folder) { aImageFolders.push_back(folder); }

    // Reads the rest of one statement; false, with the reason on stderr, when it is
    // malformed or names what is not described above it.
    bool ReadStatement(const std::string& keyword, std::istringstream& words, const std::string& where,
                       const std::filesystem::path& descriptionFolder);
    // Checks what could only be checked at the end of the description.
    bool Finish() const;

    // Writes the textures, fonts and templates below the work path, the engine's
    // kernel being started on it; false when one cannot be made or written.
    bool Build(const std::filesystem::path& work) const;

    // The width of each glyph of a glyph sheet in cells (0 to 1), measured from the
    // opaque columns of its cell; false when the file is not a TGA image the engine
    // reads or its sides are not 16 equal square cells.
    static bool MeasureGlyphSheet(const std::filesystem::path& image, float widths[256]);

private:
    struct FontSource
    {
        std::string sName;
        std::filesystem::path oImage;
    };
    struct ComponentSource
    {
        std::string sName;
        uint8_t eType = 0;
        float aBox[4] = {};
        std::string sParent;
        std::string sFont;
        float fTextHeight = 0.0f;
        std::string sText;
        uint32_t aColors[3] = {0x00000000u, 0xFFFFFFFFu, 0x00000000u};
        int16_t aRange[3] = {0, 100, 0};
        bool bHidden = false;
        // Event keyword and action name, in the order described.
        std::vector<std::pair<std::string, std::string>> aEvents;
        std::string sWhere;
    };
    struct ActionSource
    {
        std::string sName;
        std::vector<std::string> aCommands;
    };
    struct TemplateSource
    {
        std::string sName;
        std::string sInitialAction;
        std::vector<ComponentSource> aComponents;
        std::vector<ActionSource> aActions;
        std::string sWhere;
    };

    bool ReadFont(std::istringstream& words, const std::string& where, const std::filesystem::path& folder);
    bool ReadComponent(std::istringstream& words, const std::string& where);
    bool ReadComponentProperty(const std::string& keyword, std::istringstream& words, const std::string& where);
    bool ReadAction(std::istringstream& words, const std::string& where);
    const FontSource* FindFont(const std::string& name) const;

    std::vector<std::filesystem::path> aImageFolders;
    std::vector<FontSource> aFonts;
    std::vector<TemplateSource> aTemplates;
};

} // namespace Quarrion::ContentTool
