// The libraries include only downwards: what each source folder may
// include, as the README's layout table draws it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "testutil.h"

using namespace korvan_test;
namespace fs = std::filesystem;

TEST(Layering, EachLibraryIncludesOnlyWhatItMayUse) {
    const fs::path src = fs::path(KORVAN_TEST_DIR) / ".." / ".." / "src";
    // Each row names its own folder too, since a library's files include each other by the full
    // folder/name form.
    const std::map<std::string, std::set<std::string>> may = {
        {"textio", {"textio"}},
        {"crystal", {"crystal", "textio"}},
        {"control", {"control", "crystal", "textio"}},
        {"data", {"data", "control", "textio"}},
        {"reflections", {"reflections", "crystal", "textio"}},
        {"refine", {"refine", "reflections", "crystal", "textio"}},
        {"report", {"report", "refine", "reflections", "crystal", "textio"}},
        {"driver", {"driver", "report", "refine", "reflections", "crystal", "control", "data", "textio"}},
    };
    // Header-only names that a library takes without linking their library.
    const std::set<std::string> shared_headers = {"refine/slots.h"};
    // Group 1 is the folder and group 2 the rest of the path. Includes in angle brackets or
    // without a folder do not match and are not checked.
    const std::regex include("#include \"([a-z_]+)/([^\"]+)\"");
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        if (!e.is_regular_file()) continue;
        const std::string ext = e.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        // The first part of the path below src, so files in deeper folders count for their
        // library. A source file directly in src gives its own name here and fails at the next
        // line.
        const std::string lib = fs::relative(e.path(), src).begin()->string();
        ASSERT_TRUE(may.count(lib)) << "a folder without a row: " << lib;
        ++files;
        const std::string text = read_file(e.path());
        for (std::sregex_iterator m(text.begin(), text.end(), include), end; m != end; ++m) {
            const std::string to = (*m)[1].str();
            const std::string header = to + "/" + (*m)[2].str();
            if (may.at(lib).count(to) || shared_headers.count(header)) continue;
            // Does not end the test, so one run lists every forbidden include.
            ADD_FAILURE() << e.path().string() << " includes " << header;
        }
    }
    // Without this a wrong source path with no files in it would pass.
    EXPECT_GT(files, 0) << src;
}
