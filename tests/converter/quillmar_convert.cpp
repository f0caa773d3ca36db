// Converts source files for the real-Pascal test:
//   quillmar_convert STYLE SOURCE TARGET [SOURCE TARGET]...
// STYLE is the index of the style list (0 "Turbo Pascal", 1 "Delphi").
#include "Konverze.h"

#include "SysUtils.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: %s STYLE SOURCE TARGET [SOURCE TARGET]...\n", argv[0]);
        return 2;
    }
    try {
        const TStylZvyrazneni& styl = StylPodleIndexu(StrToInt(argv[1]));
        for (int i = 2; i < argc; i += 2)
            ConvertFile(argv[i], argv[i + 1], styl);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
