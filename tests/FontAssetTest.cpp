// Fonts a game chooses: Font objects from a package file, a path, an installed family or a bundle's
// bytes; labels given them from scripts; the package's default font setting; a platform font folder
// standing for fontconfig (as /system/fonts does on Android).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "appcore/HostSettings.h"
#include "platform/engine/Engine.h"
#include "platform/text/TextGenerator.h"
#include "support/LuaUiScripts.h"
#include "support/TempDir.h"

namespace tw {
namespace {

// Loads fonts by different kinds of name and checks which file each name led to, or which error it
// gave. Two fonts tell the outcomes apart: FreeSerif has the Devanagari letter U+0915 and DejaVu
// Sans does not, so character queries and drawn glyphs show which one is in use. Package lays out
// a temporary folder as a game package and points an engine at it, and a FontLibrary built from
// that engine finds the fonts there. The final test sends the same kinds of name through a Lua
// label.
const char* const latinOnly = FontLibrary::SystemDefault;  // DejaVu Sans: no Devanagari, no CJK
const char* const freeSerif = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";

// A file that cannot be opened gives an empty vector rather than an error, so a font missing from
// the machine shows up only later, as a failure to load.
std::vector<std::uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A package whose fonts folder holds FreeSerif as its default font and DejaVu Sans as latin.ttf.
struct Package {
    test::TempDir dir;
    Engine engine;
    Package() {
        // copy_file does not create folders, so this has to come first.
        std::filesystem::create_directories(dir.path() / "StreamingAssets/fonts");
        std::filesystem::copy_file(freeSerif, dir.path() / "StreamingAssets/fonts/default.ttf");
        std::filesystem::copy_file(latinOnly, dir.path() / "StreamingAssets/fonts/latin.ttf");
        // The data path is the folder that contains StreamingAssets, not the fonts folder. It is
        // set here so that it is in place before a test builds its FontLibrary.
        engine.application.dataPath = dir.str();
    }
};

TEST(FontAsset, AFontIsLoadedByPackagePathFileOrFamilyAndABadOneFailsWhereItIsNamed) {
    Package p;
    FontLibrary fonts(p.engine);
    // A row carries either a fragment of the path the font must come from or the full text of the
    // error.
    struct Case { std::string name; std::string path; std::string error; };
    const Case cases[] = {
        {"fonts/latin.ttf", "StreamingAssets/fonts/latin.ttf", ""},
        {freeSerif, freeSerif, ""},
        {"Noto Sans CJK SC", "NotoSansCJK", ""},
        {"", "", "a font needs a name (a file or an installed family)"},
        {"No Such Family", "", "cannot load font No Such Family: no such file and no installed font of that family"},
        {"/no/such/font.ttf", "", "cannot load font /no/such/font.ttf: FreeType error 1 (cannot open the file)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            std::shared_ptr<Font> font = Font::load(fonts, c.name);
            // Reached only when loading succeeds, so a row that should have failed is caught here.
            EXPECT_EQ(c.error, "");
            EXPECT_EQ(font->name(), c.name);
            EXPECT_NE(font->path().find(c.path), std::string::npos) << font->path();
        } catch (const FontError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
    EXPECT_TRUE(Font::load(fonts, freeSerif)->hasCharacters("\u0915A"));
    // All the characters of the string must be present: DejaVu Sans has the A, but the missing
    // U+0915 makes the answer false.
    EXPECT_FALSE(Font::load(fonts, "fonts/latin.ttf")->hasCharacters("\u0915A"));
}

TEST(FontAsset, AFontFromBytesIsKnownByItsName) {
    // With no package fonts and the system fallback off, only the font read from bytes can supply
    // U+0915.
    FontLibrary fonts(FontLibrary::Options{{latinOnly}, {}, false});
    std::shared_ptr<Font> font = Font::fromBytes(fonts, "bundle/serif.ttf", bytesOf(freeSerif));
    // There is no file behind the font, so its path is the name it was given.
    EXPECT_EQ(font->path(), "bundle/serif.ttf");
    EXPECT_TRUE(font->hasCharacters("\u0915"));
    // A label naming it draws Devanagari, which neither its default font nor (without fallback) any other has.
    TextGenerationSettings s;
    s.font = "bundle/serif.ttf";
    s.fontSize = 24;
    TextGeneration g = TextGenerator(fonts).generate("\u0915", {{0, 0}, {100, 40}}, s);
    TextGeneration box = TextGenerator(fonts).generate("\u0915", {{0, 0}, {100, 40}}, TextGenerationSettings{});
    ASSERT_TRUE(g.drawn[0]);
    EXPECT_NE(g.vertices[0].uv, box.vertices[0].uv);
    // The same bytes again are the same font; other bytes under its name, or bytes of no font, fail.
    EXPECT_EQ(Font::fromBytes(fonts, "bundle/serif.ttf", bytesOf(freeSerif))->path(), "bundle/serif.ttf");
    struct Case { std::string name; std::vector<std::uint8_t> bytes; std::string error; };
    // The first row depends on FreeSerif having been read under that name above, so these rows
    // must come after it.
    const Case cases[] = {
        {"bundle/serif.ttf", bytesOf(latinOnly), "cannot load font bundle/serif.ttf: another font was read under that name"},
        {"bundle/junk.ttf", std::vector<std::uint8_t>(256, 'x'), "cannot load font bundle/junk.ttf: FreeType error 2 (unknown file format)"},
        {"", bytesOf(latinOnly), "a font read from bytes needs a name"},
    };
    for (const auto& c : cases) {
        try {
            Font::fromBytes(fonts, c.name, c.bytes);
            ADD_FAILURE() << "no error for " << c.name;
        } catch (const FontError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST(FontAsset, ThePackagesDefaultFontSettingComesBeforeItsDefaultFile) {
    Package p;
    FontLibrary fonts(p.engine);
    EXPECT_NE(fonts.font().path().find("fonts/default.ttf"), std::string::npos);
    // The setting can change on a library already in use, and the next font() call follows it.
    fonts.setDefaultFont("fonts/latin.ttf");
    EXPECT_NE(fonts.font().path().find("fonts/latin.ttf"), std::string::npos);
    fonts.setDefaultFont("No Such Family");  // logged once; the package's default file stands
    EXPECT_NE(fonts.font().path().find("fonts/default.ttf"), std::string::npos);
    fonts.setDefaultFont("");
    EXPECT_NE(fonts.font().path().find("fonts/default.ttf"), std::string::npos);

    const std::string settings = p.dir.write("settings.json", R"({"defaultFont": "Noto Sans CJK SC"})");
    EXPECT_EQ(HostSettings::fromFile(settings).defaultFont, "Noto Sans CJK SC");
    // A settings file without the key is accepted, while a value that is not a string throws.
    EXPECT_EQ(HostSettings::fromFile(p.dir.write("empty.json", "{}")).defaultFont, "");
    EXPECT_THROW(HostSettings::fromFile(p.dir.write("bad.json", R"({"defaultFont": 3})")), std::runtime_error);
}

TEST(FontAsset, APlatformFontFolderStandsForFontconfig) {
    test::TempDir folder;
    std::filesystem::copy_file(freeSerif, folder.path() / "Serif.ttf");
    folder.write("notes.txt", "not a font");
    // It has a font's extension but no font inside, so the folder search has to pass over files
    // that fail to load, not just other extensions.
    folder.write("broken.ttf", "not a font either");
    FontLibrary::Options o{{latinOnly}, {}, true};
    o.systemFolders = {folder.str()};
    FontLibrary fonts(o);
    // The search starts from DejaVu Sans, which lacks the letter, and goes on to the folder's
    // font.
    EXPECT_EQ(fonts.faceFor(fonts.font(), U'\u0915').path(), (folder.path() / "Serif.ttf").string());
    EXPECT_EQ(fonts.faceFor(fonts.font(), U'\u4E2D').path(), latinOnly);  // no font of the folder has it
}

using FontScripts = test::LuaUiScripts;

TEST_F(FontScripts, ALabelTakesAFontOrItsName) {
    // The script stores each reading in a global because the label's font is overwritten twice
    // before the checks run.
    run(R"(
o = SceneObject.Create("label")
label = o:AddComponent("Text")
serif = Font.Load("/usr/share/fonts/truetype/freefont/FreeSerif.ttf")
label.font = serif
a = label.font
label.font = "DejaVu Sans"
b = label.font
label.font = nil
c = label.font
)");
    // A label given a Font object reads back that font's name, here the path it was loaded from.
    EXPECT_EQ(eval("a"), freeSerif);
    EXPECT_EQ(eval("b"), "DejaVu Sans");
    EXPECT_EQ(eval("c"), "");
    EXPECT_EQ(eval("serif.name"), freeSerif);
    EXPECT_EQ(eval("serif:HasCharacters('\u0915')"), "true");
    // The library's error reaches the script as a script error. Only a part is searched for, so
    // text added around it does not matter.
    EXPECT_NE(errorOf("Font.Load('No Such Family')").find("cannot load font No Such Family"), std::string::npos);
}

}  // namespace
}  // namespace tw
