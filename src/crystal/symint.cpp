// Look-up of a space-group symbol in the built-in tables.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "crystal/daten/symtab.h"
#include "crystal/laue.h"
#include "crystal/symint.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

// The table of the crystal system the positions point to.
const SymTable& system_table(const Text<4>& C1C, const Text<4>& C2C, const Text<4>& C3C) {
    char A = C1C.at(1), B = C2C.at(1), C = C3C.at(1);
    if (B == '3') return KUB_TABLE;
    if (A == '4') return TET_TABLE;
    if (A == '6') return HEX_TABLE;
    if (A == '3') return RHO_TABLE;
    if (A == '1') return B == ' ' ? TRI_TABLE : MON_TABLE;
    if (B == '1' || C == '1') return MON_TABLE;
    return ORT_TABLE;
}

// A symbol split into its parts, and the table of its crystal system.
struct Parts {
    Text<1> CZENT, CUR;
    Text<4> C1C, C2C, C3C;
    const SymTable* T = nullptr;
};

Parts split(std::string_view STRING) {
    Parts P;
    P.CZENT = "";
    SYMMK(STRING, P.CZENT, P.C1C, P.C2C, P.C3C, P.CUR);
    P.T = &system_table(P.C1C, P.C2C, P.C3C);
    return P;
}

// The row of the symbol in its table, or none.
const SymRow* find_row(const Parts& P) {
    const SymTable& T = *P.T;
    const bool TRIGONAL = &T == &RHO_TABLE;
    Text<13> WANT;
    WANT.at(1) = P.CZENT.at(1);
    WANT.set(2, 5, P.C1C.sv());
    WANT.set(6, 9, P.C2C.sv());
    WANT.set(10, 13, P.C3C.sv());
    for (int32_t K = 0; K < T.NENT; ++K) {
        std::string_view KEY(T.ROWS[K].KEY, static_cast<size_t>(T.WIDTH));
        if (KEY.substr(0, 13) != WANT.sv()) continue;
        if (TRIGONAL) {
            if (KEY[13] != P.CUR.at(1)) continue;
        } else if (T.WIDTH == 14 && P.CUR == "2") {
            if (KEY[13] != '2') continue;
        }
        return &T.ROWS[K];
    }
    return nullptr;
}

// The Laue class of a row: its first code over 8^9.
int32_t row_laue(const SymRow& ROW, int32_t IMAXS) {
    for (int32_t M = 0; M < IMAXS; ++M)
        if (ROW.CODE[M] > 0) return ROW.CODE[M] / 134217728;
    return 0;
}

// The comma form of a key that selects it: P,1,21/C,1 or R,3B,,,H.
std::string comma_form(const SymTable& T, const SymRow& ROW) {
    std::string_view KEY(ROW.KEY, static_cast<size_t>(T.WIDTH));
    auto field = [&](size_t from) {
        std::string f(KEY.substr(from, 4));
        f.erase(f.find_last_not_of(' ') + 1);
        return f;
    };
    std::string t = std::string(1, KEY[0]) + "," + field(1) + "," + field(5) + "," + field(9);
    if (T.WIDTH == 14 && KEY[13] != ' ') t += "," + std::string(1, KEY[13]);
    return t;
}

// The symbol as a user may have meant it: capitals, no blanks, a bar
// written before its digit ("-3") written after it ("3B").
std::string normalised(std::string_view STRING) {
    std::string t;
    for (size_t I = 0; I < STRING.size(); ++I) {
        const char C = STRING[I];
        if (C == ' ') continue;
        if (C == '-' && I + 1 < STRING.size() && std::isdigit(static_cast<unsigned char>(STRING[I + 1]))) {
            t += STRING[I + 1];
            t += 'B';
            ++I;
            continue;
        }
        t += static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    }
    return t;
}

// Edit distance of two texts.
size_t edits(const std::string& A, const std::string& B) {
    std::vector<size_t> D(B.size() + 1);
    for (size_t J = 0; J <= B.size(); ++J) D[J] = J;
    for (size_t I = 1; I <= A.size(); ++I) {
        size_t DIAG = D[0];
        D[0] = I;
        for (size_t J = 1; J <= B.size(); ++J) {
            const size_t UP = D[J];
            D[J] = std::min({D[J] + 1, D[J - 1] + 1, DIAG + (A[I - 1] == B[J - 1] ? 0 : 1)});
            DIAG = UP;
        }
    }
    return D[B.size()];
}

// The comma fields of a text (at least five: centring, three positions,
// setting mark).
std::vector<std::string> fields_of(const std::string& T) {
    std::vector<std::string> F(1);
    for (char C : T) {
        if (C == ',') F.emplace_back();
        else F.back() += C;
    }
    if (F.size() < 5) F.resize(5);
    return F;
}

// The ways a symbol is written without commas (and so without a setting
// mark): in full (P121/C1, F4/M3B2/M), with the rotations of a rotation and
// mirror left out (FM3BM, PNMA), with them left out after the first
// position (I41/AMD, P4/MMM), and each of these without positions "1"
// (P21/C).
std::vector<std::string> short_forms(const std::string& KNOWN) {
    const std::vector<std::string> F = fields_of(KNOWN);
    auto mirror = [](const std::string& P) { return P.find('/') == std::string::npos ? P : P.substr(P.find('/') + 1); };
    std::vector<std::string> OUT;
    for (int WAY = 0; WAY < 3; ++WAY) {
        for (bool DROP1 : {false, true}) {
            std::string T = F[0];
            for (size_t I = 1; I <= 3; ++I) {
                if (DROP1 && F[I] == "1") continue;
                T += WAY == 0 || (WAY == 2 && I == 1) ? F[I] : mirror(F[I]);
            }
            OUT.push_back(T);
        }
    }
    return OUT;
}

// How far a known symbol KNOWN (comma form) lies from what the user wrote
// (WANT, normalised): field by field when the user wrote commas, else over
// the symbols without their commas; another centring letter counts 2 more.
size_t distance(const std::string& WANT, const std::string& KNOWN) {
    size_t D = 0;
    if (WANT.find(',') != std::string::npos) {
        const std::vector<std::string> A = fields_of(WANT), B = fields_of(KNOWN);
        for (size_t I = 0; I < std::max(A.size(), B.size()); ++I)
            D += edits(I < A.size() ? A[I] : "", I < B.size() ? B[I] : "");
    } else {
        D = SIZE_MAX;
        for (const std::string& F : short_forms(KNOWN)) D = std::min(D, edits(WANT, F));
    }
    const bool SAME_LATTICE = !WANT.empty() && WANT[0] == KNOWN[0];
    return D + (SAME_LATTICE ? 0 : 2);
}

// After the message of an unknown symbol: where the symbols are described,
// and the known symbols nearest to it, of Laue class LAUE (1 to 15) or, for
// any other LAUE, of the table searched.
void unknown_symbol_hint(std::string_view STRING, const SymTable& SEARCHED, int32_t LAUE) {
    const bool BY_CLASS = LAUE >= 1 && LAUE <= 15;
    const SymTable* TABLES[] = {&TRI_TABLE, &MON_TABLE, &ORT_TABLE, &TET_TABLE, &RHO_TABLE, &HEX_TABLE, &KUB_TABLE};
    // The symbol is its first 60 characters, as SYMMK reads it.
    const std::string WANT = normalised(STRING.substr(0, 60));
    struct Near {
        size_t D;
        std::string SYMBOL;
    };
    std::vector<Near> ALL;
    for (const SymTable* T : TABLES) {
        if (!BY_CLASS && T != &SEARCHED) continue;
        for (int32_t K = 0; K < T->NENT; ++K) {
            const SymRow& ROW = T->ROWS[K];
            if (!std::isalpha(static_cast<unsigned char>(ROW.KEY[0]))) continue;  // a row not filled
            if (BY_CLASS && row_laue(ROW, T->IMAXS) != LAUE) continue;
            const std::string F = comma_form(*T, ROW);
            ALL.push_back({distance(WANT, F), F});
        }
    }
    std::stable_sort(ALL.begin(), ALL.end(), [](const Near& A, const Near& B) { return A.D < B.D; });
    std::string LIST;
    for (size_t I = 0; I < ALL.size() && I < 4; ++I) LIST += "  " + ALL[I].SYMBOL;
    WRITE_FREE(SCREEN, {" Space-group symbols are described in docs/input.md, section \"Space-group symbols\"."});
    if (BY_CLASS) {
        std::string NAME(clau10(LAUE));
        NAME.erase(NAME.find_last_not_of(' ') + 1);
        WRITE_FREE(SCREEN, {" Known symbols of Laue class " + std::to_string(LAUE) + " (" + NAME + ") nearest to it:" + LIST});
    } else {
        WRITE_FREE(SCREEN, {" Known symbols nearest to it:" + LIST});
    }
}

// The messages of an unknown symbol (the table searched, the parts of the
// symbol), the hint, and the stop.
[[noreturn]] void unknown(std::string_view STRING, const Parts& P, int32_t LAUE) {
    std::string MSG = std::string(" This space group is unknown (") + P.T->TAG + ")";
    WRITE_FREE(SCREEN, {MSG});
    WRITE_FREE(SCREEN, {P.CZENT, " ", P.C1C, " ", P.C2C, " ", P.C3C, " ", P.CUR});
    unknown_symbol_hint(STRING, *P.T, LAUE);
    STOP();
}

}  // namespace

void check_symbol(std::string_view STRING, int32_t LAUE) {
    const Parts P = split(STRING);
    if (find_row(P) == nullptr) unknown(STRING, P, LAUE);
}

void SYMINT(std::string_view STRING, Text<1>& CZENT, int32_t& NL, int32_t& ICENT, V3<int32_t> ISM,
            V2<float> TRAN, int32_t& NSYM) {
    const Parts P = split(STRING);
    CZENT = P.CZENT;
    const SymTable& T = *P.T;
    const SymRow* ROW = find_row(P);
    if (ROW == nullptr) unknown(STRING, P, 0);
    if (&T == &RHO_TABLE && P.CUR == "R") CZENT = "P";

    int32_t ISC = 0;
    int32_t LAUE = 0, ICE = 0, NNENN = 0;
    std::array<int32_t, 4> LL{};
    Array<int32_t, 3> NITR;
    for (int32_t M = 0; M < T.IMAXS; ++M) {
        int32_t ICODE = ROW->CODE[M];
        if (ICODE <= 0) continue;
        ++ISC;
        ENTCOD(ISC, ICODE, LAUE, ICE, NNENN, LL, NITR.view());
        Array<int32_t, 3, 3> IMAT;
        MATRIX(LL, IMAT.view());
        if (ISC == 1) {
            NL = LAUE;
            ICENT = ICE;
        }
        for (int32_t I = 1; I <= 3; ++I) {
            for (int32_t J = 1; J <= 3; ++J) ISM(I, J, ISC) = IMAT(I, J);
        }
        if (NNENN != 0) {
            for (int32_t I = 1; I <= 3; ++I) {
                TRAN(I, ISC) = static_cast<float>(NITR(I)) / static_cast<float>(NNENN);
            }
        }
    }
    NSYM = ISC;
}

}  // namespace korvan
