// The standard order of the operators of a phase.
#include <array>

#include "crystal/syminp.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

using Mat = std::array<std::array<int32_t, 3>, 3>;

// One rotation from its images of x, y, z ("-x+y,-x,z").
constexpr Mat xyz_matrix(const char* S) {
    Mat M{};
    int ROW = 0, SIGN = 1;
    // A sign waits for the next letter, which uses it and resets it to +1. In "x-y,x,z" the x sets
    // M[0][0] = 1, the minus makes y set M[0][1] = -1, and the comma moves on to row 1.
    for (const char* P = S; *P != '\0'; ++P) {
        switch (*P) {
            case ',': ++ROW; SIGN = 1; break;
            case '-': SIGN = -1; break;
            case '+': SIGN = 1; break;
            case 'x': M[ROW][0] = SIGN; SIGN = 1; break;
            case 'y': M[ROW][1] = SIGN; SIGN = 1; break;
            case 'z': M[ROW][2] = SIGN; SIGN = 1; break;
            default: break;
        }
    }
    return M;
}

// The 48 signed permutations of the axes. Entry K + 24 is the negative of entry K, so the
// inversion is entry 25. The position in the list is the sort key, so moving an entry changes the
// operator order of a phase.
constexpr Mat KUBLIST[48] = {
    xyz_matrix("x,y,z"),    xyz_matrix("z,x,y"),    xyz_matrix("-z,-x,y"),  xyz_matrix("z,-x,-y"),  xyz_matrix("-z,x,-y"),
    xyz_matrix("y,z,x"),    xyz_matrix("-y,z,-x"),  xyz_matrix("-y,-z,x"),  xyz_matrix("y,-z,-x"),  xyz_matrix("x,-z,y"),
    xyz_matrix("z,y,-x"),   xyz_matrix("-y,x,z"),   xyz_matrix("x,z,-y"),   xyz_matrix("-z,y,x"),   xyz_matrix("y,-x,z"),
    xyz_matrix("x,-y,-z"),  xyz_matrix("-x,y,-z"),  xyz_matrix("-x,-y,z"),  xyz_matrix("y,x,-z"),   xyz_matrix("z,-y,x"),
    xyz_matrix("-x,z,y"),   xyz_matrix("-y,-x,-z"), xyz_matrix("-z,-y,-x"), xyz_matrix("-x,-z,-y"), xyz_matrix("-x,-y,-z"),
    xyz_matrix("-z,-x,-y"), xyz_matrix("z,x,-y"),   xyz_matrix("-z,x,y"),   xyz_matrix("z,-x,y"),   xyz_matrix("-y,-z,-x"),
    xyz_matrix("y,-z,x"),   xyz_matrix("y,z,-x"),   xyz_matrix("-y,z,x"),   xyz_matrix("-x,z,-y"),  xyz_matrix("-z,-y,x"),
    xyz_matrix("y,-x,-z"),  xyz_matrix("-x,-z,y"),  xyz_matrix("z,-y,-x"),  xyz_matrix("-y,x,-z"),  xyz_matrix("-x,y,z"),
    xyz_matrix("x,-y,z"),   xyz_matrix("x,y,-z"),   xyz_matrix("-y,-x,z"),  xyz_matrix("-z,y,-x"),  xyz_matrix("x,-z,-y"),
    xyz_matrix("y,x,z"),    xyz_matrix("z,y,x"),    xyz_matrix("x,z,y"),
};

// Built like the cubic list, with entry K + 12 the negative of entry K, but including the rows x-y
// and -x+y that hexagonal axes need.
constexpr Mat HEXLIST[24] = {
    xyz_matrix("x,y,z"),     xyz_matrix("-y,x-y,z"),   xyz_matrix("-x+y,-x,z"), xyz_matrix("x-y,x,z"),   xyz_matrix("y,-x+y,z"),
    xyz_matrix("-x,-y,z"),   xyz_matrix("x-y,-y,-z"),  xyz_matrix("-x,-x+y,-z"), xyz_matrix("y,x,-z"),   xyz_matrix("-y,-x,-z"),
    xyz_matrix("-x+y,y,-z"), xyz_matrix("x,x-y,-z"),   xyz_matrix("-x,-y,-z"),  xyz_matrix("y,-x+y,-z"), xyz_matrix("x-y,x,-z"),
    xyz_matrix("-x+y,-x,-z"), xyz_matrix("-y,x-y,-z"), xyz_matrix("x,y,-z"),    xyz_matrix("-x+y,y,z"),  xyz_matrix("x,x-y,z"),
    xyz_matrix("-y,-x,z"),   xyz_matrix("y,x,z"),      xyz_matrix("x-y,-y,z"),  xyz_matrix("-x,-x+y,z"),
};

// Classes 13 and 14 are left out on purpose: on rhombohedral axes their threefold rotation
// permutes the axes, as in z,x,y, which only the cubic list holds.
bool hex_axes(int32_t LAUE) {
    return LAUE == 6 || LAUE == 7 || LAUE == 8 || LAUE == 9 || LAUE == 15;
}

}  // namespace

int32_t sym_pos(int32_t LAUE, V2<const int32_t> R) {
    const Mat* LIST = hex_axes(LAUE) ? HEXLIST : KUBLIST;
    int32_t N = hex_axes(LAUE) ? 24 : 48;
    for (int32_t K = 1; K <= N; ++K) {
        const Mat& M = LIST[K - 1];
        bool SAME = true;
        // SAME in both loop conditions ends the comparison at the first differing element.
        for (int32_t I = 1; I <= 3 && SAME; ++I) {
            for (int32_t J = 1; J <= 3 && SAME; ++J) SAME = M[I - 1][J - 1] == R(I, J);
        }
        if (SAME) return K;
    }
    return 0;
}

void SYMSORT(int32_t LAUE, V3<int32_t> ISM, V2<float> TRAN, int32_t NSYM) {
    Array<int32_t, 48> KEY;
    // All keys are found before anything is moved. A key of 0 must stop the run here, because the
    // rebuild below would match it to no position and drop the operator. NSYM may not exceed 48,
    // the size of KEY.
    for (int32_t N = 1; N <= NSYM; ++N) {
        KEY(N) = sym_pos(LAUE, ISM.from(1, 1, N).as(3, 3));
        if (KEY(N) == 0) {
            WRITE(SCREEN, "/, 2X, A, I2, A", {"ERROR: Symmetry element ", N, " not identified"});
            STOP();
        }
    }
    // Rebuild in increasing list position; operators with the same position
    // keep their order.
    Array<int32_t, 3, 3, 48> IWORK;
    // The sorted set is built in work arrays, since writing straight into ISM and TRAN would
    // overwrite operators not yet copied.
    Array<float, 3, 48> TWORK;
    int32_t NEW = 0;
    // Running to 48 serves both lists, as hexagonal keys end at 24. With class 4, the operators
    // x,y,z; -x,-y,z; -y,x,z; y,-x,z have keys 1, 18, 12, 15 and come out as x,y,z; -y,x,z;
    // y,-x,z; -x,-y,z.
    for (int32_t IPOS = 1; IPOS <= 48; ++IPOS) {
        for (int32_t N = 1; N <= NSYM; ++N) {
            if (KEY(N) != IPOS) continue;
            ++NEW;
            for (int32_t I = 1; I <= 3; ++I) {
                for (int32_t J = 1; J <= 3; ++J) IWORK(I, J, NEW) = ISM(I, J, N);
                TWORK(I, NEW) = TRAN(I, N);
            }
        }
    }
    for (int32_t N = 1; N <= NSYM; ++N) {
        for (int32_t I = 1; I <= 3; ++I) {
            for (int32_t J = 1; J <= 3; ++J) ISM(I, J, N) = IWORK(I, J, N);
            TRAN(I, N) = TWORK(I, N);
        }
    }
}

}  // namespace korvan
