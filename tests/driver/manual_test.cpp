// The manual of the INPUT file (docs/input.md) against the program: it has
// a section for every keyword the reader looks for and none for a keyword
// it does not know; every INPUT example in it runs on the shipped example
// pattern; the space-group symbols of its table give the Laue class and
// centring it states; the README links it.
//
// Examples are fenced blocks of the manual: "inp" a whole INPUT file,
// "inp-global" the global section that each "inp-phase" block (one or more
// phase sections) is run after, "file NAME" a further file of the run
// (background, scale file) written beside every example.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/laue.h"
#include "crystal/symint.h"
#include "testutil.h"
#include "textio/farray.h"
#include "textio/text.h"

using namespace korvan_test;
namespace fs = std::filesystem;

namespace {

fs::path source_dir() { return fs::path(KORVAN_TEST_DIR) / ".." / ".."; }

std::string manual() { return read_file(source_dir() / "docs" / "input.md"); }

struct Block {
    std::string info;  // the fence's info string
    std::string text;
    int line = 0;      // of the opening fence, from 1
};

std::vector<Block> blocks(const std::string& md) {
    std::vector<Block> out;
    const std::vector<std::string> lines = lines_of(md);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("```", 0) != 0) continue;
        Block b;
        b.info = lines[i].substr(3);
        b.line = static_cast<int>(i) + 1;
        size_t j = i + 1;
        for (; j < lines.size() && lines[j].rfind("```", 0) != 0; ++j) b.text += lines[j] + "\n";
        out.push_back(b);
        i = j;
    }
    return out;
}

// The keywords the INPUT file reader looks for: every three-capital literal
// of the control library, and the keyword of every GETINP call elsewhere.
std::set<std::string> reader_keywords() {
    std::set<std::string> keys;
    const std::regex literal("\"([A-Z]{3})\"");
    const std::regex getinp("GETINP\\s*\\([^,]*,\\s*\"([A-Z]{3})\"");
    for (const auto& e : fs::recursive_directory_iterator(source_dir() / "src")) {
        if (e.path().extension() != ".cpp") continue;
        const std::string text = read_file(e.path());
        const bool control = e.path().parent_path().filename() == "control";
        const std::regex& re = control ? literal : getinp;
        for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) keys.insert((*it)[1]);
    }
    return keys;
}

// The keywords of the manual's sections: headings that begin with `KEY>`.
std::set<std::string> manual_keywords(const std::string& md) {
    std::set<std::string> keys;
    const std::regex heading("^#{2,4} `([A-Z]{3})>`");
    for (const auto& l : lines_of(md)) {
        std::smatch m;
        if (std::regex_search(l, m, heading)) keys.insert(m[1]);
    }
    return keys;
}

std::string joined(const std::set<std::string>& s) {
    std::string t;
    for (const auto& k : s) t += k + " ";
    return t;
}

}  // namespace

TEST(Manual, ASectionForEveryKeywordOfTheReader) {
    const std::set<std::string> code = reader_keywords();
    const std::set<std::string> doc = manual_keywords(manual());
    // The reader is found: the lines every INPUT file has.
    for (const char* k : {"TIT", "COD", "FIT", "DAT", "PHS", "PAR", "DMP", "LIM"}) EXPECT_TRUE(code.count(k)) << k;
    // Every keyword of the reader has its section ...
    std::set<std::string> missing, extra;
    for (const auto& k : code)
        if (!doc.count(k)) missing.insert(k);
    EXPECT_EQ(joined(missing), "") << "keywords of the reader without a section in the manual";
    // ... and every section a keyword the reader looks for.
    for (const auto& k : doc)
        if (!code.count(k)) extra.insert(k);
    EXPECT_EQ(joined(extra), "") << "sections of the manual for keywords the reader does not know";
}

TEST(Manual, TheReadmeLinksTheManual) {
    EXPECT_NE(read_file(source_dir() / "README.md").find("docs/input.md"), std::string::npos);
}

TEST(Manual, EveryInputExampleRuns) {
    const std::vector<Block> all = blocks(manual());
    std::map<std::string, std::string> files;
    std::string global;
    for (const Block& b : all) {
        if (b.info.rfind("file ", 0) == 0) files[b.info.substr(5)] = b.text;
        if (b.info == "inp-global") global = b.text;
    }
    ASSERT_FALSE(global.empty()) << "the global section of the phase examples";
    int runs = 0, phases = 0;
    for (const Block& b : all) {
        if (b.info != "inp" && b.info != "inp-phase") continue;
        const std::string input = b.info == "inp" ? b.text : global + b.text;
        fs::path d = scratch_dir("manual_" + std::to_string(b.line));
        fs::copy_file(source_dir() / "examples" / "example.dat", d / "example.dat");
        for (const auto& [name, text] : files) write_file(d / name, text);
        write_file(d / "manual.inp", input);
        RunResult r = run_korvan(d, {"manual.inp"});
        EXPECT_EQ(r.status, 0) << "the example at line " << b.line << " of docs/input.md:\n" << input << r.out;
        EXPECT_NE(r.out.find("Creating a new INPUT file."), std::string::npos) << "line " << b.line;
        // Each phase of the example was read, with its space group.
        for (const auto& l : lines_of(input)) {
            if (l.rfind("PHS>", 0) == 0) ++phases;
            if (l.rfind("SPG> ", 0) == 0) {
                EXPECT_NE(r.out.find("  Space group: " + l.substr(5)), std::string::npos) << "line " << b.line;
            }
        }
        ++runs;
    }
    EXPECT_GE(runs, 15) << "the examples are found";
    EXPECT_GE(phases, 15);
}

namespace {

// The indented blocks of the manual that show INPUT lines: their first line
// is a keyword line (or a comment before one); blocks of the line grammar
// ("KEY>", "...") are none.
std::vector<Block> line_snippets(const std::string& md) {
    std::vector<Block> out;
    const std::vector<std::string> lines = lines_of(md);
    const std::regex keyline("^[A-Z]{3}> ");
    for (size_t i = 1; i < lines.size(); ++i) {
        if (!lines[i - 1].empty() || lines[i].rfind("    ", 0) != 0) continue;
        const size_t indent = lines[i].find_first_not_of(' ');
        Block b;
        b.line = static_cast<int>(i) + 1;
        size_t j = i;
        for (; j < lines.size() && lines[j].size() > indent && lines[j].find_first_not_of(' ') == indent; ++j)
            b.text += lines[j].substr(indent) + "\n";
        i = j;
        const std::string first = b.text.substr(0, b.text.find('\n'));
        const std::string key = first.rfind("! ", 0) == 0 ? b.text.substr(b.text.find('\n') + 1) : first;
        if (!std::regex_search(key, keyline)) continue;
        if (b.text.find("...") != std::string::npos || b.text.find("KEY>") != std::string::npos) continue;
        b.info = key.substr(0, 3);
        out.push_back(b);
    }
    return out;
}

// The INPUT file TEXT with the lines of a snippet for keyword KEY in place of
// its first KEY line, or, for a line the file has not, where it may stand:
// DMP, LIM and SHF after the DAT line, SPG after the first PHS line.
std::string with_snippet(const std::string& text, const std::string& key, const std::string& snippet) {
    std::string out;
    bool done = false;
    for (const auto& l : lines_of(text)) {
        if (!done && l.rfind(key + ">", 0) == 0) {
            out += snippet;
            done = true;
            continue;
        }
        out += l + "\n";
        const bool after = (key == "DMP" || key == "LIM" || key == "SHF") ? l.rfind("DAT>", 0) == 0
                                                                           : l.rfind("PHS>", 0) == 0;
        if (!done && after && text.find("\n" + key + ">") == std::string::npos) {
            out += snippet;
            done = true;
        }
    }
    EXPECT_TRUE(done) << key;
    return out;
}

}  // namespace

TEST(Manual, EveryLineShownRunsInTheFirstExample) {
    const std::string md = manual();
    std::string first;
    for (const Block& b : blocks(md))
        if (b.info == "inp") {
            first = b.text;
            break;
        }
    ASSERT_FALSE(first.empty());
    // Two cycles are enough to run every line.
    first = std::regex_replace(first, std::regex("\nFIT> 11 "), "\nFIT> 2 ");
    std::set<std::string> shown;
    const std::vector<Block> snippets = line_snippets(md);
    EXPECT_GE(snippets.size(), 15U) << "the lines shown are found";
    for (const Block& b : snippets) {
        shown.insert(b.info);
        const std::string input = with_snippet(first, b.info, b.text);
        fs::path d = scratch_dir("manual_line_" + std::to_string(b.line));
        fs::copy_file(source_dir() / "examples" / "example.dat", d / "example.dat");
        write_file(d / "manual.inp", input);
        RunResult r = run_korvan(d, {"manual.inp"});
        EXPECT_EQ(r.status, 0) << "the lines at line " << b.line << " of docs/input.md:\n" << input << r.out;
    }
    // Every keyword is shown at work, in a line or in an example.
    for (const Block& b : blocks(md)) {
        if (b.info.rfind("inp", 0) != 0) continue;
        for (const auto& l : lines_of(b.text))
            if (l.size() > 3 && l[3] == '>') shown.insert(l.substr(0, 3));
    }
    for (const auto& k : reader_keywords()) EXPECT_TRUE(shown.count(k)) << k << " is shown in no example";
}

TEST(Manual, SpaceGroupTableGivesItsLaueClassAndCentring) {
    // | Short symbol | `SPG>` | Laue class | Centring |
    const std::regex row("^\\| [^|]+ \\| `([A-Z0-9/,]+)` \\| ([0-9]+) \\| ([A-Z]) \\|$");
    std::set<int> classes;
    int rows = 0;
    for (const auto& l : lines_of(manual())) {
        std::smatch m;
        if (!std::regex_match(l, m, row)) continue;
        ++rows;
        const std::string symbol = m[1];
        korvan::Text<1> CZENT;
        int32_t NL = 0, ICENT = 0, NSYM = 0;
        korvan::Array<int32_t, 3, 3, 48> ISM;
        korvan::Array<float, 3, 48> TRAN;
        Outcome o = capture([&] { korvan::SYMINT(symbol, CZENT, NL, ICENT, ISM.view(), TRAN.view(), NSYM); });
        ASSERT_FALSE(o.stopped) << symbol << "\n" << o.screen;
        EXPECT_EQ(NL, std::stoi(m[2])) << symbol;
        EXPECT_EQ(std::string(CZENT.sv()), std::string(m[3])) << symbol;
        classes.insert(NL);
    }
    EXPECT_GE(rows, 25);
    EXPECT_EQ(classes.size(), 15U) << "every Laue class has an example";
}

TEST(Manual, LaueClassTableNamesTheClassesAsTheProgramDoes) {
    // | No. | Laue class | ...
    const std::regex row("^\\| ([0-9]+) \\| ([^|]+) \\| [^|]+ \\| [^|]+ \\|$");
    int rows = 0;
    for (const auto& l : lines_of(manual())) {
        std::smatch m;
        if (!std::regex_match(l, m, row)) continue;
        const int n = std::stoi(m[1]);
        if (n < 1 || n > 15) continue;
        std::string name(korvan::clau10(n));
        name.erase(name.find_last_not_of(' ') + 1);
        if (name != std::string(m[2])) continue;  // another table with four columns
        ++rows;
    }
    EXPECT_EQ(rows, 15);
}
