// Helpers of the space-group tests: operators as x,y,z texts, running a
// routine that may stop.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "textio/farray.h"

namespace korvan::symtest {

// A translation component as a fraction in twelfths ("+1/2", "-1/3", "").
inline std::string frac_text(float t) {
    int n = static_cast<int>(std::lround(t * 12.0F));
    if (n == 0) return "";
    int d = 12, a = n < 0 ? -n : n;
    for (int g = 12; g > 1; --g) {
        if (a % g == 0 && d % g == 0) {
            a /= g;
            d /= g;
            break;
        }
    }
    return std::string(n < 0 ? "-" : "+") + std::to_string(a) + "/" + std::to_string(d);
}

// Operator N as "x,y,z" text, e.g. "-x+y,-x,z+2/3".
inline std::string op_text(V3<int32_t> ISM, V2<float> TRAN, int32_t N) {
    std::string s;
    for (int i = 1; i <= 3; ++i) {
        if (i > 1) s += ",";
        std::string row;
        for (int j = 1; j <= 3; ++j) {
            int v = ISM(i, j, N);
            if (v == 0) continue;
            if (v < 0) row += "-";
            else if (!row.empty()) row += "+";
            if (v != 1 && v != -1) row += std::to_string(v < 0 ? -v : v);
            row += "xyz"[j - 1];
        }
        s += row + frac_text(TRAN(i, N));
    }
    return s;
}

inline std::vector<std::string> op_texts(V3<int32_t> ISM, V2<float> TRAN, int32_t NSYM) {
    std::vector<std::string> v;
    for (int32_t n = 1; n <= NSYM; ++n) v.push_back(op_text(ISM, TRAN, n));
    return v;
}

}  // namespace korvan::symtest
