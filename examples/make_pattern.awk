# Writes a synthetic DAT-format powder pattern of silicon (a = 5.4309 A,
# diamond structure) for Cu K-alpha1/alpha2, 2-theta 20 to 100 degrees in
# steps of 0.02, with a flat background of 100 counts.
BEGIN {
    a = 5.4309; l1 = 1.5406; l2 = 1.5444; ratio = 0.5
    t0 = 20.0; step = 0.02; n = 4001
    U = 0.010; V = -0.005; W = 0.006
    pi = atan2(0, -1)
    for (i = 0; i < n; i++) y[i] = 100.0
    for (h = -7; h <= 7; h++) for (k = -7; k <= 7; k++) for (l = -7; l <= 7; l++) {
        if (h == 0 && k == 0 && l == 0) continue
        pe = (h % 2 == 0) + (k % 2 == 0) + (l % 2 == 0)
        if (pe != 0 && pe != 3) continue                 # F centring
        if (pe == 3 && ((h + k + l) % 4 + 4) % 4 == 2) continue   # diamond glide
        d = a / sqrt(h * h + k * k + l * l)
        for (c = 1; c <= 2; c++) {
            lam = (c == 1) ? l1 : l2
            s = lam / (2 * d); if (s >= 1) continue
            th = atan2(s, sqrt(1 - s * s)); tt = 2 * th * 180 / pi
            if (tt < t0 - 1 || tt > t0 + (n - 1) * step + 1) continue
            lp = (1 + cos(2 * th) ^ 2) / (sin(th) ^ 2 * cos(th))
            inten = 40.0 * lp * (c == 1 ? 1 : ratio)
            tn = sin(th) / cos(th)
            fw = sqrt(U * tn * tn + V * tn + W)
            sg = fw / 2.35482
            for (i = int((tt - 3 * fw - t0) / step); i <= int((tt + 3 * fw - t0) / step) + 1; i++) {
                if (i < 0 || i >= n) continue
                x = t0 + i * step
                y[i] += inten / (sg * sqrt(2 * pi)) * exp(-0.5 * ((x - tt) / sg) ^ 2)
            }
        }
    }
    print "Synthetic silicon pattern, Cu K-alpha"
    printf "DAT 1 %.2f %.2f %.2f 295.0 0 0\n", t0, step, t0 + (n - 1) * step
    for (i = 0; i < n; i++) printf "%8.2f %10.1f %8.2f %8.1f\n", t0 + i * step, y[i], sqrt(y[i]), 100.0
}
