// The extension filter against the real settings store: defaults, a list saved
// by the File Types page, and a worker reading while the page saves.
#include <catalog/Extensions.h>
#include <catalog/Folder.h>
#include <catalog/Settings.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// What the File Types page does on saving: list and flag in one access.
void SaveTypes(const wxString& joined)
{
    ConfigAccess config;
    config->Write(KEY_EXTENSIONS_EXTS, joined);
    config->Write(KEY_EXTENSIONS_CHANGED, true);
    config.MarkWritten();
}

bool Changed() { return ReadConfigBool(KEY_EXTENSIONS_CHANGED, true); }

}  // namespace

TEST(ExtensionFilter, DefaultListMatchesWithoutCase)
{
    struct Case {
        const char* ext;
        bool supported;
    } cases[] = {
        {"jpg", true}, {"JPG", true}, {"Jpg", true}, {"tif", true}, {"TIFF", true}, {"raw", true},
        {"x3f", true}, {"3fr", true}, {"txt", false}, {"", false}, {"jp", false}, {"jpgx", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Folder::IsSupportedExtension(c.ext), c.supported) << c.ext;
    // The rebuild wrote the flag back; the list itself was never stored.
    EXPECT_FALSE(Changed());
    EXPECT_EQ(ReadConfigString(KEY_EXTENSIONS_EXTS, "<none>"), "<none>");
}

TEST(ExtensionFilter, ASavedListTakesEffectAtTheNextCall)
{
    EXPECT_TRUE(Folder::IsSupportedExtension("png"));
    SaveTypes("*.JPG;*.TIF");
    EXPECT_TRUE(Changed());
    EXPECT_FALSE(Folder::IsSupportedExtension("png"));
    EXPECT_FALSE(Changed());
    EXPECT_TRUE(Folder::IsSupportedExtension("jpg"));
    EXPECT_TRUE(Folder::IsSupportedExtension("tif"));

    // Pieces are reduced to the text after their last dot; pieces without a
    // dot add nothing.
    SaveTypes("*;;photo.backup.HEIC;*.Png");
    EXPECT_TRUE(Folder::IsSupportedExtension("heic"));
    EXPECT_TRUE(Folder::IsSupportedExtension("PNG"));
    EXPECT_FALSE(Folder::IsSupportedExtension("backup"));
    EXPECT_FALSE(Folder::IsSupportedExtension(""));
    EXPECT_FALSE(Folder::IsSupportedExtension("*"));
    EXPECT_FALSE(Folder::IsSupportedExtension("jpg"));

    // An emptied list supports nothing.
    SaveTypes("");
    EXPECT_FALSE(Folder::IsSupportedExtension("png"));
}

TEST(ExtensionFilter, AWorkerResettingTheFlagNeverLosesASavedList)
{
    std::atomic<bool> stop{false};
    std::thread worker([&stop] {
        while (!stop)
            Folder::IsSupportedExtension("jpg");
    });
    for (int i = 0; i < 200; ++i)
        SaveTypes(i % 2 ? "*.JPG;*.PNG" : "*.JPG;*.NEF");
    SaveTypes("*.JPG;*.ORF");
    stop = true;
    worker.join();

    EXPECT_EQ(ReadConfigString(KEY_EXTENSIONS_EXTS, ""), "*.JPG;*.ORF");
    EXPECT_TRUE(Folder::IsSupportedExtension("orf"));
    EXPECT_FALSE(Folder::IsSupportedExtension("png"));
    EXPECT_FALSE(Folder::IsSupportedExtension("nef"));
    EXPECT_FALSE(Changed());
}
