// The message catalog: every text the sources pass through it has a Simplified
// Chinese translation in the compiled "internat" catalog, and the program's
// translations win over the toolkit's for the texts both translate.
#include "../metadata/MetadataTestUtil.h"

#include <TheApp.h>
#include <catalog/Settings.h>
#include <resources/ResourceDir.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/translation.h>
#include <wx/utils.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using testing_support::MakeTempDir;

namespace {

// The texts that stay as they are in every language: the product name (main
// window title, second-instance caption), the message boxes' caption and the
// language names.
const std::set<std::string> kUntranslated = {"Vistrel", "Message", "English", "简体中文"};

// Folders of the program's sources (tests and benchmarks show no texts to users).
const char* const kSourceDirs[] = {"app", "browse", "catalog", "editing", "metadata", "query", "workers", "resources"};

struct Message {
    std::string id;
    std::string plural;  // empty for a text without plural forms
    std::string where;   // the source references
};

// One C-escaped string of a PO line, without its quotes.
std::string Unescape(const std::string& quoted)
{
    std::string out;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        char c = quoted[i];
        if (c == '\\' && i + 2 < quoted.size()) {
            const char e = quoted[++i];
            switch (e) {
            case 'n': c = '\n'; break;
            case 't': c = '\t'; break;
            case 'r': c = '\r'; break;
            case 'a': c = '\a'; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'v': c = '\v'; break;
            default: c = e; break;
            }
        }
        out += c;
    }
    return out;
}

// The messages of a template as xgettext writes it.
std::vector<Message> ParseTemplate(const std::string& path)
{
    std::vector<Message> messages;
    std::ifstream in(path);
    std::string line, where;
    std::string* target = nullptr;
    Message current;
    bool inMessage = false;
    auto finish = [&] {
        if (inMessage && !current.id.empty())
            messages.push_back(current);
        current = Message();
        inMessage = false;
        target = nullptr;
    };
    while (std::getline(in, line)) {
        if (line.rfind("#:", 0) == 0) {
            if (inMessage)
                finish();
            where += line.substr(2);
        } else if (line.rfind("msgid_plural ", 0) == 0) {
            target = &current.plural;
            *target = Unescape(line.substr(13));
        } else if (line.rfind("msgid ", 0) == 0) {
            finish();
            inMessage = true;
            current.where = where;
            where.clear();
            target = &current.id;
            *target = Unescape(line.substr(6));
        } else if (line.rfind("msgstr", 0) == 0) {
            target = nullptr;
        } else if (!line.empty() && line[0] == '"' && target) {
            *target += Unescape(line);
        }
    }
    finish();
    return messages;
}

std::vector<wxString> SourceFiles()
{
    std::vector<wxString> files;
    for (const char* dir : kSourceDirs) {
        const wxString path = wxString(VISTREL_SOURCE_DIR) + "/" + dir;
        if (!wxDirExists(path))
            continue;
        wxArrayString found;
        for (const char* pattern : {"*.cpp", "*.h"})
            wxDir::GetAllFiles(path, &found, pattern);
        files.insert(files.end(), found.begin(), found.end());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Runs xgettext over the sources with every keyword the program uses; the template's path.
std::string ExtractTemplate()
{
    const std::string dir = MakeTempDir("catalog");
    const std::string list = dir + "/sources.txt", pot = dir + "/internat.pot";
    {
        std::ofstream out(list);
        const size_t prefix = std::string(VISTREL_SOURCE_DIR).size() + 1;
        for (const wxString& file : SourceFiles())
            out << file.utf8_string().substr(prefix) << "\n";
    }
    const char* const argv[] = {"xgettext", "--language=C++", "--from-code=UTF-8", "--no-wrap",
                                "--keyword=_", "--keyword=wxTRANSLATE", "--keyword=wxGetTranslation",
                                "--keyword=wxPLURAL:1,2", "--keyword=wxGETTEXT_IN_CONTEXT:1c,2",
                                "--keyword=wxTRANSLATE_IN_CONTEXT:1c,2", "--force-po",
                                "-f", list.c_str(), "-o", pot.c_str(), nullptr};
    // An argument vector, no shell, in the source folder (references read
    // "app/MainFrame.cpp:90"); xgettext's complaints go to the test's stderr.
    wxExecuteEnv env;
    env.cwd = VISTREL_SOURCE_DIR;
    wxGetEnvMap(&env.env);
    EXPECT_EQ(wxExecute(argv, wxEXEC_SYNC | wxEXEC_NODISABLE, nullptr, &env), 0);
    return pot;
}

TEST(MessageCatalog, EveryTextOfTheSourcesHasAChineseTranslation)
{
    const std::vector<Message> messages = ParseTemplate(ExtractTemplate());
    ASSERT_GT(messages.size(), 100u) << "the template holds the program's texts";
    // The compiled catalog, found as the program finds it.
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxString(VISTREL_RESOURCE_DIR) + "/i18n");
    wxTranslations catalog;
    catalog.SetLanguage(wxLANGUAGE_CHINESE_SIMPLIFIED);
    ASSERT_TRUE(catalog.AddCatalog("internat"));

    std::ostringstream missing;
    int count = 0;
    for (const Message& m : messages) {
        if (kUntranslated.count(m.id))
            continue;
        const wxString id = wxString::FromUTF8(m.id);
        // Both forms for a plural text (Chinese has one form).
        const wxString* translated = m.plural.empty() ? catalog.GetTranslatedString(id, "internat")
                                                      : catalog.GetTranslatedString(id, 2, "internat");
        if (!translated || translated->empty()) {
            ++count;
            missing << "\n  \"" << m.id << "\"  (" << m.where << " )";
        }
    }
    EXPECT_EQ(count, 0) << "texts without a translation in resources/i18n/zh_CN/*.po:" << missing.str();
}

TEST(MessageCatalog, OurTranslationWinsOverTheToolkitsForASharedText)
{
    WriteLanguageConfig(kLanguageChineseSimplified);
    SetResourceDir(VISTREL_RESOURCE_DIR);
    {
        wxLocale locale;
        InitLanguage(locale);
        wxTranslations* translations = wxTranslations::Get();
        ASSERT_TRUE(translations);
        // The toolkit's catalog translates the text too, differently.
        const wxString* toolkit = translations->GetTranslatedString("Preferences", "wxstd");
        if (!toolkit)
            toolkit = translations->GetTranslatedString(
                "Preferences", wxString::Format("wxstd-%d.%d", wxMAJOR_VERSION, wxMINOR_VERSION));
        ASSERT_TRUE(toolkit) << "the toolkit's catalog is loaded";
        const wxString ours = wxString::FromUTF8("首选项");
        EXPECT_NE(*toolkit, ours);
        EXPECT_EQ(wxGetTranslation("Preferences"), ours);
        EXPECT_EQ(_("Preferences"), ours);
    }
    SetResourceDir(wxString());
}

}  // namespace
