// Builds the panel font file from its picture source.
//
// Source: lines "char N" (N decimal, 0x-hex or a quoted character such as
// 'A') each followed by eight rows of eight pixels, '#' ink and '.' blank.
// '%' starts a comment line. Characters not listed are blank.
// Output: 2048 bytes, glyph c in bytes 8c..8c+7, one byte a row from the
// top, bit 7 the leftmost pixel.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

static int fail(const char *file, int line, const char *what)
{
    fprintf(stderr, "%s:%d: %s\n", file, line, what);
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: mkfont SOURCE.txt OUTPUT.fnt\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        fprintf(stderr, "%s: cannot open\n", argv[1]);
        return 1;
    }
    unsigned char font[256][8] = {};
    bool seen[256] = {};
    std::string line;
    int lineno = 0, cur = -1, row = 0;
    while (std::getline(in, line)) {
        lineno++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '%')
            continue;
        if (line.compare(0, 5, "char ") == 0) {
            if (cur >= 0 && row != 8)
                return fail(argv[1], lineno, "glyph before has fewer than 8 rows");
            std::string arg = line.substr(5);
            long n;
            if (arg.size() == 3 && arg[0] == '\'' && arg[2] == '\'') {
                n = (unsigned char)arg[1];
            } else {
                char *end;
                n = strtol(arg.c_str(), &end, 0);
                if (arg.empty() || *end)
                    return fail(argv[1], lineno, "bad character number");
            }
            if (n < 0 || n > 255)
                return fail(argv[1], lineno, "character number out of range");
            if (seen[n])
                return fail(argv[1], lineno, "character listed twice");
            seen[n] = true;
            cur = (int)n;
            row = 0;
            continue;
        }
        if (cur < 0)
            return fail(argv[1], lineno, "pixel row before the first \"char\" line");
        if (row == 8)
            return fail(argv[1], lineno, "more than 8 rows");
        if (line.size() != 8 || line.find_first_not_of("#.") != std::string::npos)
            return fail(argv[1], lineno, "a row is 8 of '#' and '.'");
        unsigned char bits = 0;
        for (int c = 0; c < 8; c++)
            if (line[c] == '#')
                bits |= (unsigned char)(0x80 >> c);
        font[cur][row++] = bits;
    }
    if (cur >= 0 && row != 8)
        return fail(argv[1], lineno, "last glyph has fewer than 8 rows");
    FILE *out = fopen(argv[2], "wb");
    if (!out || fwrite(font, 1, sizeof font, out) != sizeof font || fclose(out) != 0) {
        fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
