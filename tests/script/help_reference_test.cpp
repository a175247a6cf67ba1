// The script reference page (help/script/TarveloScript.htm) against the
// program: its command section is the one the compiled table gives, every
// command of command.dat is in it, every built-in it names is one the
// interpreter knows (and every built-in is named), and it teaches no
// closing words the language does not have.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "script/command_reference.h"
#include "script/command_table.h"
#include "script/inter1.h"
#include "tests/test_support.h"

namespace {

std::string ReferencePage()
{
    return test_support::ReadBytes(std::string(TARVELO_SOURCE_DIR) + "/data/help/script/TarveloScript.htm");
}

std::string Unescaped(std::string text)
{
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                   {"&amp;", "&"}}) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

TEST(HelpReference, CommandSectionIsTheOneTheCommandTableGives)
{
    const std::string page = ReferencePage();
    ASSERT_NE(page.find(script::kCommandReferenceBegin), std::string::npos);
    EXPECT_EQ(script::CommandReferenceInPage(page), script::CommandReferenceHtml())
        << "the page is stale: cmake --build build --target help_reference_update";
}

TEST(HelpReference, EveryCommandOfCommandDatHasItsRow)
{
    const std::string section = script::CommandReferenceInPage(ReferencePage());
    const std::vector<std::string> lines = script::CommandTableLines();
    ASSERT_EQ(lines.size(), 146u);
    for (const std::string& line : lines) {
        const std::string name = line.substr(0, line.find('='));
        EXPECT_NE(section.find("<code class=\"command\">" + name + "</code>"), std::string::npos) << name;
    }
    const std::regex row("<code class=\"command\">");
    EXPECT_EQ(std::distance(std::sregex_iterator(section.begin(), section.end(), row), std::sregex_iterator()), 146);
}

// The built-ins the page describes are exactly those of the interpreter.
TEST(HelpReference, BuiltinsNamedAreThoseTheInterpreterKnows)
{
    const std::string page = ReferencePage();
    std::set<std::string> named;
    const std::regex builtin("<code class=\"builtin\">([^<]*)</code>");
    for (std::sregex_iterator it(page.begin(), page.end(), builtin), end; it != end; ++it)
        named.insert(Unescaped((*it)[1].str()));
    const std::string folder = test_support::FreshOutputFolder("help_reference");
    script::WriteCommandTableFileIfMissing(folder + "command/command.dat");
    script::TInter1 engine(folder);
    std::set<std::string> known;
    for (const script::Builtin& b : engine.Builtins.Rows()) {
        known.insert(b.name);
        EXPECT_TRUE(named.count(b.name)) << "not described: " << b.name;
        if (*b.alias) {
            known.insert(b.alias);
            EXPECT_TRUE(named.count(b.alias)) << "alias not described: " << b.alias;
        }
    }
    for (const std::string& name : named)
        EXPECT_TRUE(known.count(name)) << "the interpreter has no built-in " << name;
}

// Every program word a help page writes as code (a word with a capital
// inside or an underscore: a command, built-in, method, predefined Variant
// or event name) is one the program knows: a command of the table, a
// built-in, or a name the script sources spell out.
TEST(HelpReference, NoPageNamesAWordTheProgramDoesNotKnow)
{
    const std::string root = std::string(TARVELO_SOURCE_DIR) + "/";
    std::string sources;
    for (const auto& entry : std::filesystem::directory_iterator(root + "script"))
        if (entry.path().extension() == ".cpp")
            sources += test_support::ReadBytes(entry.path());
    const std::string folder = test_support::FreshOutputFolder("help_reference_words");
    script::WriteCommandTableFileIfMissing(folder + "command/command.dat");
    script::TInter1 engine(folder);
    auto known = [&](const std::string& word) {
        return script::FindCompiledCommand(word) != nullptr || engine.Builtins.Find(word) != nullptr ||
               sources.find("\"" + word + "\"") != std::string::npos ||
               // Numbered families the sources make by joining a number: "OleFunction" + k.
               (word.back() >= '0' && word.back() <= '9' &&
                sources.find("\"" + word.substr(0, word.size() - 1) + "\" + ") != std::string::npos);
    };
    const std::regex code("<code[^>]*>([^<]*)</code>");
    const std::regex programWord("[A-Za-z][A-Za-z0-9_]*");
    int checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "data/help")) {
        if (entry.path().extension() != ".htm")
            continue;
        // The command section is held to the command table on its own.
        std::string page = test_support::ReadBytes(entry.path());
        script::ReplaceCommandReference(page, "");
        for (std::sregex_iterator it(page.begin(), page.end(), code), end; it != end; ++it) {
            const std::string text = Unescaped((*it)[1].str());
            std::size_t start = 0;
            while (start < text.size()) {
                const std::size_t blank = text.find(' ', start);
                const std::string word = text.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
                start = blank == std::string::npos ? text.size() : blank + 1;
                if (!std::regex_match(word, programWord))
                    continue;
                const bool capitalInside = std::any_of(word.begin() + 1, word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
                const bool allCapitals = std::none_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
                if ((!capitalInside && word.find('_') == std::string::npos) || allCapitals)
                    continue;
                ++checked;
                EXPECT_TRUE(known(word)) << entry.path().filename() << ": " << word;
            }
        }
    }
    EXPECT_GT(checked, 100);
}

TEST(HelpReference, NoPageTeachesClosingWordsTheLanguageLacks)
{
    const std::regex closing("\\bend(while|for|if)\\b", std::regex::icase);
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(TARVELO_SOURCE_DIR) + "/data/help")) {
        if (entry.path().extension() != ".htm")
            continue;
        const std::string text = test_support::ReadBytes(entry.path());
        EXPECT_FALSE(std::regex_search(text, closing)) << entry.path();
    }
}

} // namespace
