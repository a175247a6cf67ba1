// Prints the header object's sidereal time and precession for the cases on
// standard input, for the comparison with ERFA in sidereal_check.py.
//
// Each input line: jd0 jd1 ra dec (degrees). Each output line:
//   gmst(jd1)  ra dec precessed from epoch jd0 to jd1  ra dec from J2000 to jd1

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "imagefiles/file_info.h"

int main() {
    TFileInfo info;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        long double jd0, jd1, ra, dec;
        if (!(in >> jd0 >> jd1 >> ra >> dec)) continue;
        const long double gmst = TFileInfo::GreenwichSiderealTime(jd1);
        long double ra01 = ra, dec01 = dec;
        info.Precess(TFileInfo::JulianCenturies(jd0), TFileInfo::JulianCenturies(jd1), ra01, dec01);
        long double raJ = ra, decJ = dec;
        info.Precess(0, TFileInfo::JulianCenturies(jd1), raJ, decJ);
        std::printf("%.15Lf %.15Lf %.15Lf %.15Lf %.15Lf\n", gmst, ra01, dec01, raJ, decJ);
    }
    return 0;
}
