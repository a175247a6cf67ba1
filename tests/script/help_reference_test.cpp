// The script reference page (help/script/TarveloScript.htm) against the
// program: its command section is the one the compiled table gives, every
// command of command.dat is in it, every built-in it names is one the
// interpreter knows (and every built-in is named), and it teaches no
// closing words the language does not have.

#include <gtest/gtest.h>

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
