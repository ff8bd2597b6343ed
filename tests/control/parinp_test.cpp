// The INPUT file reader: echo lines, stored values, and every message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crystal/cell.h"
#include "inp_fixture.h"

using namespace korvan;
using namespace korvan_test;

namespace {

// Ends the expected screen of each case in MessagesAndStops and of the stopping cases in the file
// name test, so comparing the end of the screen also shows that nothing is printed after it. A
// file that cannot be opened stops without this line, see MissingInputFile.
const std::string STOP_LINE = "Stop - Program terminated.\n";

// The echo prints the title and the space group as fixed fields filled with blanks, 70 and 60
// characters wide. "Quartz test" has 11 characters, so 59 blanks follow. s must not be longer than
// n: the difference is unsigned and would wrap to a huge count, which the string constructor
// refuses.
std::string pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// A global section that passes, with the given COD line.
std::string global(const std::string& cod = "COD> 3 1 0 0 0 1 0 1 0") {
    return "TIT> t\n" + cod +
           "\n"
           "FIT> 5 0.1 1 1 1 1 1 1 1 1\n"
           "DAT> d.dat\n"
           "BAC> b.bac\n"
           "WVL> 1.5406 0 0\n"
           "THE> 10 100 0 0 0\n"
           "COR> 3 0 0 1\n"
           "GLB> 0 0 0 0 0 0 0 0 0 0\n";
}

const std::string PHASE =
    "PHS> Si F 11 0 0 100\n"
    "INT> si.int\n"
    "MET> 5.43 5.43 5.43 90 90 90\n"
    "PRO> 0 0 0\n"
    "HWB> 0.01 0 0.005\n"
    "PAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";

}  // namespace

// The COD line here asks for the long form of the global section: sixth value 0 for EXC lines and
// six background numbers on BAC, seventh value 1 for the SCL line. The values differ from each
// other where possible, so that one stored in a wrong place shows up. The second EXC line
// separates its numbers with a comma as well as a blank.
TEST(Parinp, EchoOfAFullGlobalSectionAndPhase) {
    const std::string file =
        "TIT> Quartz test\n"
        "COD> 4 6 1 0 1 0 1 1 1\n"
        "FIT> 8 0.05 0.5 0.6 0.7 0.8 0.9 0.25 0.35 0.45\n"
        "DAT> my data.dat\n"
        "EXC> 10 12.5\n"
        "EXC> 40.25, 41\n"
        "BAC> 1.5 -2 0.004 0 0 7\n"
        "SCL> scale.dat\n"
        "WVL> 1.5406 1.5444 0.5\n"
        "THE> 10 100 0.01 0.00012 -3E-5\n"
        "COR> 2.5 40 0.95 0\n"
        "GLB> 1 0 0 1 1 1 0 0 0 0\n"
        "PHS> Qz P 8 0 3 100\n"
        "SPG> P 32 2 1\n"
        "INT> qz.int\n"
        "MET> 4.913 4.913 5.405 90 90 120\n"
        "PRO> 0.5 0 0.01\n"
        "HWB> 0.01 -0.005 0.006\n"
        "PAR> 1 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1\n";
    auto R = fresh();
    ReadResult r = read_input(*R, file);
    EXPECT_FALSE(r.stopped);
    // The last three relaxation factors are echoed in the reverse of their order on the FIT line:
    // the line ends 0.25 0.35 0.45, and the echo gives wavelength .45, background .35, zeropoint
    // .25. The asymmetry line shows the third PRO value and the Eta line the first. The phase name
    // is printed four characters wide, so "Qz" is followed by two blanks.
    const std::string want =
        "\n"
        "  Title: " + pad("Quartz test", 70) + "\n"
        "  Bragg-Brentano for synchrotron\n"
        "  The 6th profile function was selected\n"
        "  Print reflection list\n"
        "  Number of columns in CYCLE file = 132\n"
        "  Background refinement\n"
        "  2-theta scaling\n"
        "  Generate reflections\n"
        "  Output `observed' Intensities\n"
        "  Number of cycles =    8\n"
        "  EPS-value =     .1\n"
        "  Relaxation factors  - \n"
        "  for profile parameters =   .50\n"
        "  for halfwidth parameters =   .60\n"
        "  for wave vector =   .70\n"
        "  for lattice constants =   .80\n"
        "  for intensities =   .90\n"
        "  for wavelength L1 =   .45\n"
        "  for background parameters =   .35\n"
        "  for zeropoint and peak shift =   .25\n"
        "  Data file: my data.dat\n"
        "  Excluded region =    10.0000   12.5000\n"
        "  Excluded region =    40.2500   41.0000\n"
        "  Background parameters =    1.500  -2.000    .004    .000    .000   7.000\n"
        "  Scale data file: scale.dat\n"
        "\n"
        "  The wavelengths are   1.540600 and   1.544400 with a ratio of    .500000\n"
        "  Zeropoint =     .01000\n"
        "  Peak-shift parameters =   .1200E-03  -.3000E-04\n"
        "  Base of peak = 2 * Fwhm * 2.50\n"
        "  Asymmetry correction for angles less than   40.000 degrees \n"
        "  Polarisation parameter =    .9500\n"
        "  Analysator correction =  27.3998\n"
        "\n"
        "  Phase  1: Qz  \n"
        "  Extinction rule: P\n"
        "  Number of the Laue group =  8\n"
        "  Default Bragg intensity =       100.00\n"
        "  Space group: " + pad("P 32 2 1", 60) + "\n"
        "  Intensity data file: qz.int\n"
        "  Direct Cell Param. =   4.91300  4.91300  5.40500 90.00000 90.00000120.00000\n"
        "  Asymmetry parameter =   .01000\n"
        "  Eta (Pseudo-Voigt) =     .500\n"
        "  Halfwidth parameters (Caglioti) =       .01000     -.00500      .00600\n";
    // Compares the whole screen, so the order of the lines, the blank lines between the groups and
    // the trailing blanks count too, and an extra line fails the test.
    EXPECT_EQ(r.screen, want);

    // Stored values.
    EXPECT_EQ(R->TITEL, "Quartz test");
    // The nine COD values go to these nine variables in the order of the line, 4 6 1 0 1 0 1 1 1.
    // A mix-up of two flags with the same value would not be seen here; the echo of the next test,
    // with other flags, helps to tell them apart.
    EXPECT_EQ(R->IGEO, 4);
    EXPECT_EQ(R->NPROF, 6);
    EXPECT_EQ(R->IHKL, 1);
    EXPECT_EQ(R->LHKL, 0);
    EXPECT_EQ(R->ISP, 1);
    EXPECT_EQ(R->IBAC, 0);
    EXPECT_EQ(R->IEICH, 1);
    EXPECT_EQ(R->IFIS, 1);
    EXPECT_EQ(R->ISTRU, 1);
    EXPECT_EQ(R->MCYCLE, 8);
    // The echo rounds to one decimal and shows .1, so only this check proves that 0.05 itself was
    // kept.
    EXPECT_FLOAT_EQ(R->EPS, 0.05F);
    // Element 0 is a filler because RELAX counts from 1. The eight factors of the FIT line spread
    // over blocks: 1-3 profile, 8-10 halfwidth, 11-13 wave vector, 14-19 lattice, 20 intensities,
    // 21-23 zeropoint and peak shift, 24-29 background, 30 wavelength. Elements 4 to 7 get no
    // factor and stay 0. The first twenty follow the rows of PAR and the last ten the elements of
    // GLB, so a change to either layout must be made here as well.
    const float relax[31] = {0,    0.5F, 0.5F, 0.5F, 0,    0,    0,    0,    0.6F, 0.6F, 0.6F,
                             0.7F, 0.7F, 0.7F, 0.8F, 0.8F, 0.8F, 0.8F, 0.8F, 0.8F, 0.9F, 0.25F,
                             0.25F, 0.25F, 0.35F, 0.35F, 0.35F, 0.35F, 0.35F, 0.35F, 0.45F};
    for (int i = 1; i <= 30; ++i) EXPECT_EQ(R->RELAX(i), relax[i]) << i;
    EXPECT_EQ(R->DATFILE, "my data.dat");
    EXPECT_EQ(R->EICHFILE, "scale.dat");
    EXPECT_EQ(R->IEXCL, 2);
    // The first index picks the lower or upper limit and the second the region, in the order of
    // the EXC lines.
    EXPECT_EQ(R->EXCL(1, 1), 10.0F);
    EXPECT_EQ(R->EXCL(2, 1), 12.5F);
    EXPECT_EQ(R->EXCL(1, 2), 40.25F);
    EXPECT_EQ(R->EXCL(2, 2), 41.0F);
    // GLB collects values from three lines: elements 1 to 3 are the last three THE values, 4 to 9
    // the six BAC numbers, and 10 a copy of the first wavelength. Index 0 is again a filler.
    const float glb[11] = {0, 0.01F, 0.00012F, -3E-5F, 1.5F, -2, 0.004F, 0, 0, 7, 1.5406F};
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(R->GLB(i), glb[i]) << i;
    EXPECT_EQ(R->RLAMDA(1), 1.5406F);
    EXPECT_EQ(R->RLAMDA(2), 1.5444F);
    // The ratio of the first wavelength is not in the file; it is set to 1, and the third WVL
    // value becomes the ratio of the second wavelength to it.
    EXPECT_EQ(R->RATIO(1), 1.0F);
    EXPECT_EQ(R->RATIO(2), 0.5F);
    EXPECT_EQ(R->THMIN, 10.0F);
    EXPECT_EQ(R->THMAX, 100.0F);
    EXPECT_EQ(R->WDT, 2.5F);
    EXPECT_EQ(R->RLIM, 40.0F);
    EXPECT_EQ(R->CTHM, 0.95F);
    // The fourth COR value is 0, so this angle is not read from the file; it is worked out from
    // the wavelength. The tolerance is there because the expected value has just four decimals.
    EXPECT_NEAR(R->CTHA, 27.3998, 1e-3);
    // The codes are kept as text, not as numbers, since a code may begin with a sign such as = or
    // %, as ValuesOfTheKeywordLines shows.
    const char* cglb[10] = {"1", "0", "0", "1", "1", "1", "0", "0", "0", "0"};
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(R->CGLB(i), cglb[i - 1]) << i;
    EXPECT_EQ(R->NPHASE, 1);
    EXPECT_EQ(R->PHSNM(1), "Qz");
    EXPECT_EQ(R->INTAUS(1), "P");
    EXPECT_EQ(R->LAUE(1), 8);
    EXPECT_EQ(R->IMO(1), 0);
    EXPECT_EQ(R->IORD(1), 3);
    EXPECT_EQ(R->DEFINT(1), 100.0F);
    EXPECT_EQ(R->SPGRP(1), "P 32 2 1");
    EXPECT_EQ(R->INTFILE(1), "qz.int");
    // The direct cell is kept as read in GITTER, while PAR rows 14 to 19 hold the first six values
    // that REZI derives from it. The test calls REZI on the same floats, so it can ask for exact
    // equality; it checks where the values go, not whether REZI is right.
    const float cell[6] = {4.913F, 4.913F, 5.405F, 90, 90, 120};
    Array<float, 6> CELLD;
    Array<float, 13> CELLR;
    for (int k = 1; k <= 6; ++k) CELLD(k) = cell[k - 1];
    REZI(CELLD, CELLR);
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(R->GITTER(k, 1), cell[k - 1]) << k;
        EXPECT_EQ(R->PAR(13 + k, 1), CELLR(k)) << k;
    }
    // The PRO values go to rows 1 to 3 and the HWB values to rows 8 to 10. Rows 4 to 7 between
    // them have no value in the INPUT file.
    EXPECT_EQ(R->PAR(1, 1), 0.5F);
    EXPECT_EQ(R->PAR(2, 1), 0.0F);
    EXPECT_EQ(R->PAR(3, 1), 0.01F);
    EXPECT_EQ(R->PAR(8, 1), 0.01F);
    EXPECT_EQ(R->PAR(9, 1), -0.005F);
    EXPECT_EQ(R->PAR(10, 1), 0.006F);
    // The 16 codes of the PAR line spread over 20 rows: codes 1-3 to rows 1-3, 4-6 to rows 8-10,
    // 7-9 to rows 11-13, 10-15 to rows 14-19 and code 16 to row 20. Rows 4 to 7 have no code on
    // the line and hold "0". So the tenth code, a 1, must turn up in row 14.
    const char* cpar[20] = {"1", "0", "0", "0", "0", "0", "0", "1", "1", "1",
                            "0", "0", "0", "1", "1", "1", "0", "0", "0", "1"};
    for (int k = 1; k <= 20; ++k) EXPECT_EQ(R->CPAR(k, 1), cpar[k - 1]) << k;
}

TEST(Parinp, TwoPhasesOneModulatedWithCommentsAndContinuations) {
    // Lines that the reader must pass over are mixed in: comments starting with ! or #, an EXC
    // line that is not due because the sixth COD value is 1, an SPG line after INT, and text after
    // the last phase. WVL and the first MET line are continued with a backslash. Phase 2 has 1 as
    // its fourth PHS value, which makes the WAV line necessary. Both 2-theta limits are 0, and
    // equal limits pass.
    const std::string file =
        "! a comment line before everything\n"
        "TIT> Two phases, the second modulated\n"
        "COD> 3 5 0 1 0 1 0 0 0\n"
        "FIT> 12 0.2 1 1 1 1 1 1 1 1\n"
        "DAT> data/run1.dat\n"
        "EXC> 5 6\n"
        "BAC> background.bac\n"
        "WVL> 1.5406 \\\n"
        "     1.5444 0.5\n"
        "THE> 0 0 0 0 0\n"
        "# comment between the sections\n"
        "COR> 3 30 27.2 0\n"
        "GLB> 1 1 0 0 0 0 0 0 0 1\n"
        "PHS> Alpha I 5 0 0 50.5\n"
        "INT> alpha.int\n"
        "MET> 4.0 4.0 \\\n"
        "     9.5 90 90 90\n"
        "PRO> 0.1 0.2 0.3\n"
        "HWB> 1 2 3\n"
        "PAR> 1 1 0 0 0 0 0 0 0 1 1 1 0 0 0 1\n"
        "PHS> Mod C 2 1 6 7\n"
        "INT> mod.int\n"
        "SPG> C 2/m is after INT and not seen\n"
        "MET> 5.1 6.2 7.3 90 90 104.5\n"
        "WAV> 0 0.5 0.25\n"
        "PRO> -0.1 -0.2 -0.3\n"
        "HWB> 0 0 0.001\n"
        "PAR> 0 0 0 0 0 0 1 1 1 0 0 0 0 0 0 1\n"
        "unrelated trailing lines\n";
    auto R = fresh();
    ReadResult r = read_input(*R, file);
    EXPECT_FALSE(r.stopped) << r.screen;
    // What is not printed matters as much here: no excluded region line at all with a background
    // file, no space group line for either phase, and a satellite order and wave vector for phase
    // 2 alone. With profile function 5 the first two PRO values are echoed as a pair, .100 and
    // .200 for phase 1, and the third, .30000, as the asymmetry.
    const std::string want =
        "\n"
        "  Title: " + pad("Two phases, the second modulated", 70) + "\n"
        "  Bragg-Brentano for X-ray\n"
        "  The 5th profile function was selected\n"
        "  Print merged reflection list\n"
        "  Number of columns in CYCLE file = 80\n"
        "  Read background data file\n"
        "  Number of cycles =   12\n"
        "  EPS-value =     .2\n"
        "  Relaxation factors  - \n"
        "  for profile parameters =  1.00\n"
        "  for halfwidth parameters =  1.00\n"
        "  for wave vector =  1.00\n"
        "  for lattice constants =  1.00\n"
        "  for intensities =  1.00\n"
        "  for wavelength L1 =  1.00\n"
        "  for background parameters =  1.00\n"
        "  for zeropoint and peak shift =  1.00\n"
        "  Data file: data/run1.dat\n"
        "  Background data file: background.bac\n"
        "\n"
        "  The wavelengths are   1.540600 and   1.544400 with a ratio of    .500000\n"
        "  Zeropoint =     .00000\n"
        "  Peak-shift parameters =   .0000       .0000    \n"
        "  Base of peak = 2 * Fwhm * 3.00\n"
        "  Asymmetry correction for angles less than   30.000 degrees \n"
        "  Monochromator correction =  27.2000\n"
        "\n"
        "  Phase  1: Alph\n"
        "  Extinction rule: I\n"
        "  Number of the Laue group =  5\n"
        "  Default Bragg intensity =        50.50\n"
        "  Intensity data file: alpha.int\n"
        "  Direct Cell Param. =   4.00000  4.00000  9.50000 90.00000 90.00000 90.00000\n"
        "  Asymmetry parameter =   .30000\n"
        "  Skewness and Excess =     .100    .200\n"
        "  Halfwidth parameters (Caglioti) =      1.00000     2.00000     3.00000\n"
        "\n"
        "  Phase  2: Mod \n"
        "  Extinction rule: C\n"
        "  Number of the Laue group =  2\n"
        "  Max. order of the satellite peaks:    6\n"
        "  Default Bragg intensity =         7.00\n"
        "  Intensity data file: mod.int\n"
        "  Direct Cell Param. =   5.10000  6.20000  7.30000 90.00000 90.00000104.50000\n"
        "  Wave vector =    .00000   .50000   .25000\n"
        "  Asymmetry parameter =  -.30000\n"
        "  Skewness and Excess =    -.100   -.200\n"
        "  Halfwidth parameters (Caglioti) =       .00000      .00000      .00100\n";
    EXPECT_EQ(r.screen, want);
    EXPECT_EQ(R->NPHASE, 2);
    EXPECT_EQ(R->IBAC, 1);
    EXPECT_EQ(R->BACFILE, "background.bac");
    EXPECT_EQ(R->IEXCL, 0);  // no EXC line is read with a background file
    // This value stands on the continuation line, so it proves that the two physical lines were
    // joined; the third cell length of phase 1 below does the same for MET.
    EXPECT_EQ(R->RLAMDA(2), 1.5444F);
    EXPECT_EQ(R->THMIN, 0.0F);
    EXPECT_EQ(R->THMAX, 0.0F);
    // The third COR value, 27.2, is echoed as the monochromator correction but does not end up
    // here. The wavelength is the same as in the first test, and so is the angle.
    EXPECT_NEAR(R->CTHA, 27.3998, 1e-3) << "the analyser angle follows from the wavelength";
    EXPECT_EQ(R->GITTER(3, 1), 9.5F);
    // SPG is looked for between PHS and INT. The line stands after INT here, so the name stays
    // empty and reading goes on without a message.
    EXPECT_EQ(R->SPGRP(2), "");
    EXPECT_EQ(R->IMO(2), 1);
    EXPECT_EQ(R->IORD(2), 6);
    // The wave vector takes rows 11 to 13 of the modulated phase. Phase 1 has no WAV line, and its
    // row 11 must stay 0, so a value stored under the wrong phase would be noticed.
    EXPECT_EQ(R->PAR(11, 2), 0.0F);
    EXPECT_EQ(R->PAR(12, 2), 0.5F);
    EXPECT_EQ(R->PAR(13, 2), 0.25F);
    EXPECT_EQ(R->PAR(11, 1), 0.0F);
    EXPECT_EQ(R->GITTER(6, 2), 104.5F);
    // Codes 7 to 9 of the second PAR line belong to the wave vector and land in rows 11 to 13; row
    // 14 takes the tenth code, which is 0.
    EXPECT_EQ(R->CPAR(11, 2), "1");
    EXPECT_EQ(R->CPAR(14, 2), "0");
    EXPECT_EQ(R->CPAR(20, 2), "1");
    EXPECT_EQ(R->PHSNM(1), "Alph");
}

TEST(Parinp, ValuesOfTheKeywordLines) {
    // Codes are cut to five characters; whole numbers are rounded half away
    // from zero; a long line keeps its first 70 / 80 / 60 characters.
    const std::string longname(90, 'n');
    // Traced values: 2.5 gives geometry 3, where rounding half to even would give 2; 0.6 gives
    // profile 1 and -0.4 gives flag 0. A Laue group of 0.5 becomes 1 and so passes the check for 1
    // to 15. The title has 75 characters and loses 5, the data file name loses 10 of its 90, and
    // the space group 10 of its 70.
    const std::string file = "TIT> " + std::string(75, 't') +
                             "\n"
                             "COD> 2.5 0.6 -0.4 0 0 1 0 0 0\n"
                             "FIT> 2.5 0.1 1 1 1 1 1 1 1 1\n"
                             "DAT> " + longname +
                             "\n"
                             "BAC> b\n"
                             "WVL> 1 1 1\n"
                             "THE> 5 5 0 0 0\n"
                             "COR> 3 0 0 1\n"
                             "GLB> 123456 =1234 %2 1 0 0 0 0 0 0\n"
                             "PHS> LongName Fx 0.5 0 0 1\n"
                             "SPG> " + std::string(70, 's') +
                             "\n"
                             "INT> i\n"
                             "MET> 5 6 7 80 95 110\n"
                             "PRO> 0 0 0\n"
                             "HWB> 0 0 0\n"
                             "PAR> =1012 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    auto R = fresh();
    ReadResult r = read_input(*R, file);
    EXPECT_FALSE(r.stopped) << r.screen;
    EXPECT_EQ(R->TITEL, std::string(70, 't'));
    EXPECT_EQ(R->IGEO, 3);
    EXPECT_EQ(R->NPROF, 1);
    EXPECT_EQ(R->IHKL, 0);
    EXPECT_EQ(R->MCYCLE, 3);
    EXPECT_EQ(R->DATFILE, std::string(80, 'n'));
    // 123456 loses its last digit, while =1234 has just five characters with its sign and stays
    // whole.
    EXPECT_EQ(R->CGLB(1), "12345");
    EXPECT_EQ(R->CGLB(2), "=1234");
    EXPECT_EQ(R->CGLB(3), "%2");
    EXPECT_EQ(R->PHSNM(1), "Long");
    EXPECT_EQ(R->INTAUS(1), "F");
    EXPECT_EQ(R->LAUE(1), 1);
    EXPECT_EQ(R->SPGRP(1), std::string(60, 's'));
    EXPECT_EQ(R->CPAR(1, 1), "=1012");
    // The echo shows the name as stored, after the cut, so the user can see which file will be
    // read.
    EXPECT_NE(r.screen.find("  Data file: " + std::string(80, 'n') + "\n"), std::string::npos);
}

// One INPUT file that must stop the reader. Only the end of the screen is given, because the echo
// of the lines that were accepted comes before the message.
struct ErrorCase {
    // Added to the failure output, since all cases run in a single test.
    const char* name;
    std::string file;
    std::string tail;  // the end of the screen
};

TEST(Parinp, MessagesAndStops) {
    std::string exc31;
    for (int i = 1; i <= 31; ++i) exc31 += "EXC> " + std::to_string(i) + " " + std::to_string(i) + ".5\n";
    const std::string g = global();
    const std::vector<ErrorCase> cases = {
        {"no TIT line", "COD> 3 1 0 0 0 1 0 1 0\n",
         "\n  Error in INPUT file: Line \"TIT> ...\" is missing\n" + STOP_LINE},
        {"COD count", "TIT> t\nCOD> 3 1 0 0 0 1 0 1\n",
         "\n  Error in INPUT file: wrong number of parameters, it should be  9,\n"
         "                       line \"COD> ...\"\n" + STOP_LINE},
        {"undefined geometry", "TIT> t\nCOD> 7 1 0 0 0 1 0 1 0\n",
         "  Undefined diffraction geometry!\n" + STOP_LINE},
        {"FIT missing", "TIT> t\nCOD> 3 1 0 0 0 1 0 1 0\nFIX> 1\n",
         "\n  Error in INPUT file: Line \"FIT> ...\" is missing\n" + STOP_LINE},
        {"EXC to the end of the file",
         "TIT> t\nCOD> 3 1 0 0 0 0 0 1 0\nFIT> 5 0.1 1 1 1 1 1 1 1 1\nDAT> d\nEXC> 1 2\n",
         "  Excluded region =     1.0000    2.0000\n"
         "\n  Error in INPUT file: Line \"EXC> ...\" is missing\n" + STOP_LINE},
        {"EXC count", "TIT> t\nCOD> 3 1 0 0 0 0 0 1 0\nFIT> 5 0.1 1 1 1 1 1 1 1 1\nDAT> d\nEXC> 1 2 3\n",
         "\n  Error in INPUT file: wrong number of parameters, it should be  2,\n"
         "                       line \"EXC> ...\"\n" + STOP_LINE},
        {"31st excluded region",
         "TIT> t\nCOD> 3 1 0 0 0 0 0 1 0\nFIT> 5 0.1 1 1 1 1 1 1 1 1\nDAT> d\n" + exc31 + "BAC> 0 0 0 0 0 0\n",
         "  Excluded region =    30.0000   30.5000\n"
         "\n  Error in INPUT file at line  35:\n"
         "  Number of excluded regions >  30\n"
         "  Only  30 are allowed\n" + STOP_LINE},
        {"SCL missing", "TIT> t\nCOD> 3 1 0 0 0 1 1 1 0\nFIT> 5 0.1 1 1 1 1 1 1 1 1\nDAT> d\nBAC> b\n",
         "\n  Error in INPUT file: Line \"SCL> ...\" is missing\n" + STOP_LINE},
        {"negative wavelength, line of a continued line",
         "TIT> t\nCOD> 3 1 0 0 0 1 0 1 0\n! c\nFIT> 5 0.1 1 1 1 1 1 1 1 1\nDAT> d\nBAC> b\nWVL> 1.5 \\\n -1 0\n",
         "\n  Error in INPUT file at line   8:\n  Wavelengths must be greater or equal zero\n" + STOP_LINE},
        {"negative 2-theta minimum",
         "TIT> t\nCOD> 3 1 0 0 0 1 0 1 0\nFIT> 5 0.1 1 1 1 1 1 1 1 1\nDAT> d\nBAC> b\nWVL> 1 1 1\nTHE> -1 5 0 0 0\n",
         "\n  Error in INPUT file at line   7:\n  2-theta minimum must be greater or equal zero\n" + STOP_LINE},
        {"inverted 2-theta range",
         "TIT> t\nCOD> 3 1 0 0 0 1 0 1 0\nFIT> 5 0.1 1 1 1 1 1 1 1 1\nDAT> d\nBAC> b\nWVL> 1 1 1\nTHE> 6 5 0 0 0\n",
         "\n  Error in INPUT file at line   7:\n  2-theta maximum must be greater than 2-theta minimum\n" +
             STOP_LINE},
        {"THE count", "TIT> t\nCOD> 3 1 0 0 0 1 0 1 0\nFIT> 5 0.1 1 1 1 1 1 1 1 1\nDAT> d\nBAC> b\nWVL> 1 1 1\n"
                      "THE> 1 5 0 0 0 word\n",
         "\n  Error in INPUT file: wrong number of parameters, it should be  5,\n"
         "                       line \"THE> ...\"\n" + STOP_LINE},
        {"value that is not a number", "TIT> t\nCOD> 3 1 0 0 0 1 0 1 0\nFIT> 5 0.1 1 1 1 1 1 1 1 1\nDAT> d\n"
                                       "BAC> b\nWVL> 1.5406 1.5x 0.5\n",
         "\n  Error in INPUT file at line   6:\n"
         "  Line \"WVL> ...\" holds a value that is not a number: 1.5x\n" + STOP_LINE},
        {"no PHS line", g, "\n  Error in INPUT file: Line \"PHS> ...\" is missing for phase  0\n" + STOP_LINE},
        {"fourth phase", g + PHASE + PHASE + PHASE + PHASE,
         "  Halfwidth parameters (Caglioti) =       .01000      .00000      .00500\n"
         "\n  The number of phases is greater than  3.\n  Only  3 phases are allowed.\n" + STOP_LINE},
        {"PHS count", g + "PHS> Si F 11 0 0\n",
         "\n  Error in INPUT file: wrong number of parameters, it should be  6,\n"
         "                       line \"PHS> ...\" , phase  1\n" + STOP_LINE},
        {"bad extinction rule", g + "! c\nPHS> Si X 11 0 0 100\n",
         "\n  Phase  1: Si  \n\n  Error in INPUT file at line  11: Bad extinction rule\n" + STOP_LINE},
        {"Laue group 16", g + "PHS> Si F 16 0 0 100\n",
         "  Extinction rule: F\n"
         "\n  Error in INPUT file at line  10:\n  The Number of the Laue group must be between 1 and 15\n" +
             STOP_LINE},
        {"wavelength ratio times the default intensity overflows",
         global().replace(global().find("WVL> 1.5406 0 0"), 15, "WVL> 1.5406 1.5444 1E37") + "PHS> Si F 11 0 0 1E3\n",
         "\n  Error in INPUT file at line  10:\n  The default intensity times the wavelength ratio is too large\n" +
             STOP_LINE},
        {"default intensity that is not finite", g + "PHS> Si F 11 0 0 1E39\n",
         "\n  Error in INPUT file at line  10:\n  Line \"PHS> ...\" holds a value that is not a number: 1E39\n" +
             STOP_LINE},
        {"satellite order 7", g + "PHS> Si F 11 1 7 100\n",
         "  Number of the Laue group = 11\n\n  Max. order of the satellites must be between 0 and  6\n" +
             STOP_LINE},
        {"negative satellite order", g + "PHS> Si F 11 1 -1 100\n",
         "\n  Max. order of the satellites must be between 0 and  6\n" + STOP_LINE},
        {"INT missing", g + "PHS> Si F 11 0 0 100\nMET> 5 5 5 90 90 90\n",
         "  Default Bragg intensity =       100.00\n"
         "\n  Error in INPUT file: Line \"INT> ...\" is missing for phase  1\n" + STOP_LINE},
        {"metric check", g + "PHS> Si F 10 0 0 100\nINT> i\nMET> 5.43 5.43 5.4301 90 90 90\n",
         "  Direct Cell Param. =   5.43000  5.43000  5.43010 90.00000 90.00000 90.00000\n"
         "\n  ERROR: a, b and c are not equal\n" + STOP_LINE},
        {"MET count", g + "PHS> Si F 10 0 0 100\nINT> i\nMET> 5.43 5.43 5.43 90 90\n",
         "\n  Error in INPUT file: wrong number of parameters, it should be  6,\n"
         "                       line \"MET> ...\" , phase  1\n" + STOP_LINE},
        {"zero cell length", g + "PHS> Si F 1 0 0 100\nINT> i\nMET> 5 0 5 90 90 90\n",
         "\n  Error in INPUT file at line  12:\n  The cell lengths must be greater than zero\n" + STOP_LINE},
        {"angles that form no cell", g + "PHS> Si F 1 0 0 100\nINT> i\nMET> 5 5 5 120 120 120\n",
         "\n  Error in INPUT file at line  12:\n  The cell angles do not form a cell\n" + STOP_LINE},
        {"angles that form no cell, triangle", g + "PHS> Si F 1 0 0 100\nINT> i\nMET> 5 5 5 30 40 100\n",
         "\n  Error in INPUT file at line  12:\n  The cell angles do not form a cell\n" + STOP_LINE},
        {"WAV missing", g + "PHS> Si F 11 1 2 100\nINT> i\nMET> 5 5 5 90 90 90\nPRO> 0 0 0\nHWB> 0 0 0\n",
         "\n  Error in INPUT file: Line \"WAV> ...\" is missing for phase  1\n" + STOP_LINE},
        {"PAR count", g + PHASE.substr(0, PHASE.size() - 3) + "\n" + PHASE + "PHS> X P 1 0 0 1\n",
         "\n  Error in INPUT file: wrong number of parameters, it should be 16,\n"
         "                       line \"PAR> ...\" , phase  1\n" + STOP_LINE},
        {"PAR count second phase", g + PHASE + "PHS> X P 1 0 0 1\nINT> i\nMET> 1 2 3 80 85 95\nPRO> 0 0 0\n"
                                   "HWB> 0 0 0\nPAR> 0\n",
         "\n  Error in INPUT file: wrong number of parameters, it should be 16,\n"
         "                       line \"PAR> ...\" , phase  2\n" + STOP_LINE},
    };
    // Each case gets its own storage, because a stopped read leaves behind the values stored
    // before the stop.
    for (const auto& c : cases) {
        auto R = fresh();
        ReadResult r = read_input(*R, c.file);
        EXPECT_TRUE(r.stopped) << c.name;
        // Must come before the comparison: with a screen shorter than the tail the unsigned
        // difference would wrap and substr would throw. As an ASSERT it leaves the test, so the
        // cases after a failing one are not run.
        ASSERT_GE(r.screen.size(), c.tail.size()) << c.name << "\n" << r.screen;
        EXPECT_EQ(r.screen.substr(r.screen.size() - c.tail.size()), c.tail) << c.name << "\n" << r.screen;
    }
}

// The other side of the limit tested in MessagesAndStops: 30 regions pass and the 31st stops. The
// sixth COD value is 0 here, so the EXC lines are read and BAC needs six numbers.
TEST(Parinp, ThirtyExcludedRegionsFit) {
    std::string file = "TIT> t\nCOD> 3 1 0 0 0 0 0 1 0\nFIT> 5 0.1 1 1 1 1 1 1 1 1\nDAT> d\n";
    for (int i = 1; i <= 30; ++i) file += "EXC> " + std::to_string(i) + " " + std::to_string(i) + ".5\n";
    file += "BAC> 0 0 0 0 0 0\nWVL> 1 1 1\nTHE> 1 5 0 0 0\nCOR> 3 0 0 1\nGLB> 0 0 0 0 0 0 0 0 0 0\n" + PHASE;
    auto R = fresh();
    ReadResult r = read_input(*R, file);
    EXPECT_FALSE(r.stopped) << r.screen;
    EXPECT_EQ(R->IEXCL, 30);
    // The last region must sit in the last column, 30 to 30.5, which shows that none was dropped
    // on the way.
    EXPECT_EQ(R->EXCL(1, 30), 30.0F);
    EXPECT_EQ(R->EXCL(2, 30), 30.5F);
}

// An unknown profile function is reported but does not stop the reader, unlike an undefined
// diffraction geometry. With the sixth COD value 0 and no EXC line, the echo says that there are
// no regions; with a background file it says nothing about them.
TEST(Parinp, NoExcludedRegionsAndAnUnknownProfile) {
    std::string file = "TIT> t\nCOD> 3 10 0 0 0 0 0 1 0\nFIT> 5 0.1 1 1 1 1 1 1 1 1\nDAT> d\nBAC> 1 2 3 4 5 6\n"
                       "WVL> 1 1 1\nTHE> 0 0 0 0 0\nCOR> 3 0 0 1\nGLB> 0 0 0 0 0 0 0 0 0 0\n" + PHASE;
    auto R = fresh();
    ReadResult r = read_input(*R, file);
    EXPECT_FALSE(r.stopped) << r.screen;
    EXPECT_NE(r.screen.find("  Unknown profile function No. 10\n"), std::string::npos);
    EXPECT_NE(r.screen.find("  No excluded regions\n  Background parameters =    1.000   2.000   3.000   4.000"
                            "   5.000   6.000\n"),
              std::string::npos);
    EXPECT_EQ(R->IEXCL, 0);
    // The six BAC numbers 1 to 6 fill GLB elements 4 to 9, so element i holds i - 3.
    for (int i = 4; i <= 9; ++i) EXPECT_EQ(R->GLB(i), static_cast<float>(i - 3));
}

// The PRO line is the same in every case, 0.25 1.5 0.125; the selected function decides which
// values are echoed and under which name. Function 5 shows the first two, 6 and 7 only the first,
// 1 and 8 neither. The third is echoed as the asymmetry each time.
TEST(Parinp, ProfileEchoLinesBySelectedFunction) {
    const struct {
        int nprof;
        const char* line;  // the line after the asymmetry line, or "" for none
    } cases[] = {{1, ""}, {5, "  Skewness and Excess =     .250   1.500\n"}, {6, "  Eta (Pseudo-Voigt) =     .250\n"},
                 {7, "  Pearson-M =     .250\n"}, {8, ""}};
    for (const auto& c : cases) {
        std::string file = global("COD> 3 " + std::to_string(c.nprof) + " 0 0 0 1 0 1 0") +
                           "PHS> Si F 11 0 0 100\nINT> i\nMET> 5 5 5 90 90 90\nPRO> 0.25 1.5 0.125\n"
                           "HWB> 0 0 0\nPAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
        auto R = fresh();
        ReadResult r = read_input(*R, file);
        EXPECT_FALSE(r.stopped) << r.screen;
        // The three pieces are searched for as one joined text. With an empty middle piece the
        // halfwidth line must follow the asymmetry line directly, so the test also fails if a line
        // is printed where none is due.
        const std::string want = std::string("  Asymmetry parameter =   .12500\n") + c.line +
                                 "  Halfwidth parameters (Caglioti) = ";
        EXPECT_NE(r.screen.find(want), std::string::npos) << c.nprof << "\n" << r.screen;
    }
}

// Runs the step itself rather than the reader helper, because the name must lead to no file. The
// message has no line number and is not followed by the usual stop line, yet the run counts as
// stopped.
TEST(Parinp, MissingInputFile) {
    auto R = fresh();
    const Outcome o = capture([&] { step_input(*R, Text<80>("/nonexistent/dir/none.inp")); });
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.screen, " Error: Cannot open INPUT file\n");
}

TEST(Parinp, IntensityFileNameMustFitItsEightyCharacters) {
    // The intensity file is written at the end of the run: a name cut to 80
    // characters could name another file.
    const std::string n80 = "dir/" + std::string(72, 'n') + ".int";
    const std::string n81 = "dir/" + std::string(73, 'n') + ".int";
    const std::string rest = "MET> 5 5 5 90 90 90\nPRO> 0 0 0\nHWB> 0 0 0\nPAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    const struct {
        const char* name;
        std::string file;
        bool stops;
    } cases[] = {
        {"80 characters", global() + "PHS> Si F 11 0 0 100\nINT> " + n80 + "\n" + rest, false},
        {"81 characters", global() + "PHS> Si F 11 0 0 100\n! c\nINT> " + n81 + "\n" + rest, true},
        {"81 characters, second phase", global() + PHASE + "PHS> Si F 11 0 0 100\nINT> " + n81 + "\n" + rest, true},
    };
    for (const auto& c : cases) {
        auto R = fresh();
        ReadResult r = read_input(*R, c.file);
        EXPECT_EQ(r.stopped, c.stops) << c.name << "\n" << r.screen;
        if (!c.stops) {
            EXPECT_EQ(R->INTFILE(1).trimmed(), n80);
            EXPECT_NE(r.screen.find("  Intensity data file: " + n80 + "\n"), std::string::npos) << r.screen;
            continue;
        }
        // The expected number depends on the word "second" in the case name, so renaming a case
        // can change what is expected. The leading blank belongs to the right-aligned number
        // field.
        const std::string line = std::string(c.name).find("second") == std::string::npos ? " 12" : " 17";
        // The tail begins with the intensity echo, which proves that the PHS line was accepted and
        // that the name itself was not echoed before the stop.
        const std::string want = "  Default Bragg intensity =       100.00\n\n  Error in INPUT file at line " + line +
                                 ":\n  The file name is longer than 80 characters\n" + STOP_LINE;
        ASSERT_GE(r.screen.size(), want.size()) << c.name << "\n" << r.screen;
        EXPECT_EQ(r.screen.substr(r.screen.size() - want.size()), want) << c.name << "\n" << r.screen;
    }
}
