#include <algorithm>
#include <string>
#include <vector>

#include "report/outmat.h"
#include "textio/datum.h"
#include "textio/layout.h"
#include "textio/units.h"

namespace korvan {

namespace {

// The cycle number starts a row in 1X, I2; from cycle 100 on it takes the
// blank before it, so that the columns stay.
std::string cycle_field(int32_t C) { return C > 99 ? "I" + std::to_string(C > 999 ? 4 : 3) : "1X, I2"; }

// One block of NB parameters starting with the parameter IP1 (rows from
// 3 IP1 - 2 on), cycles 1 to NC.
void parameter_block(int32_t KCYC, bool wide, int32_t IP1, int32_t NB, int32_t NC, V1<const Text<7>> PARAM,
                     V2<const float> OUT) {
    const int32_t R1 = 3 * IP1 - 2;
    const int32_t NROW = 3 * NB;
    Items items;
    for (int32_t R = R1; R < R1 + NROW; ++R) items.emplace_back(PARAM(R));
    WRITE(KCYC, wide ? "4X, 4(4X, A7, 2X, A7, 1X, A7)" : "4X, 2(4X, A7, 3X, A7, 2X, A7)", items);
    for (int32_t C = 1; C <= NC; ++C) {
        items.clear();
        items.emplace_back(C);
        for (int32_t R = R1; R < R1 + NROW; ++R) items.emplace_back(OUT(R, C));
        WRITE(KCYC, cycle_field(C) + (wide ? ", 4(' |', F10.5, F8.5, F8.5)" : ", 2(' |', F10.5, F9.5, F9.5)"), items);
    }
    WRITE_LINE(KCYC, "");
}

}  // namespace

void OUTMAT(int32_t KCYC, int32_t ICYCLE, int32_t IDGES, int32_t ISP, int32_t MCYCLE, int32_t MAPA, int32_t MSZ,
            int32_t IDAT, V1<const Text<70>> TITEL, V1<const Text<7>> PARAM, V2<const float> OUT, int32_t IOUT) {
    Text<9> DATE;
    Text<8> TIME;
    DATUM(DATE, TIME);
    WRITE(KCYC, "1X, A9, 4X, A8", {DATE, TIME});
    for (int32_t I = 1; I <= IDAT; ++I) WRITE(KCYC, "/, 1X, A70", {TITEL(I)});
    WRITE_FREE(KCYC);
    WRITE_FREE(KCYC);

    // The cycles recorded: columns of the table.
    const int32_t NC = std::min(ICYCLE, MSZ);
    const int32_t NAGR = 5 * (IDGES + 1);
    if (NC <= 0 || IOUT < NAGR || IOUT > MAPA) {
        WRITE(KCYC, "1X, A", {"No refinement cycle was recorded."});
    } else {
        const bool wide = ISP != 0;
        const int32_t P = (IOUT - NAGR) / 3;
        const int32_t PER = wide ? 4 : 2;
        for (int32_t IP1 = 1; IP1 <= P; IP1 += PER) parameter_block(KCYC, wide, IP1, std::min(PER, P - IP1 + 1), NC, PARAM, OUT);

        // The agreement factors of each data set, then of the whole fit.
        for (int32_t K = 1; K <= IDGES + 1; ++K) {
            const int32_t R1 = IOUT - NAGR + 5 * K - 4;
            Items items;
            for (int32_t R = R1; R < R1 + 5; ++R) items.emplace_back(PARAM(R));
            WRITE(KCYC, "5X, 5(6X, A7, 1X)", items);
            for (int32_t C = 1; C <= NC; ++C) {
                items.clear();
                items.emplace_back(C);
                for (int32_t R = R1; R < R1 + 5; ++R) items.emplace_back(OUT(R, C));
                WRITE(KCYC, cycle_field(C) + ", 5(' |', F12.5)", items);
            }
        }
    }

    if (ICYCLE < MCYCLE) WRITE(KCYC, "/, /, 1X, 'Forced termination', /, 1X, '=================='");
}

}  // namespace korvan
