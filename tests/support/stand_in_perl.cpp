// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for perl.exe in the Windows suite, where Wine has no Windows perl. A Windows perl
// gets its command line in the ANSI code page and writes its messages in the bytes it was
// given; so does this one: it "dies" at the script's last line with that line's bytes and the
// script's path as its command line gave it, and prints a 500 page.
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const char *script = argv[argc - 1];
    std::FILE *file = std::fopen(script, "rb");
    if (!file) {
        std::fprintf(stderr, "Can't open perl script \"%s\": No such file or directory\n", script);
        return 2;
    }
    char line[1024] = "";
    char last[1024] = "";
    int number = 0;
    int lastNumber = 0;
    while (std::fgets(line, sizeof line, file)) {
        ++number;
        line[std::strcspn(line, "\r\n")] = 0;
        if (*line) {
            std::strcpy(last, line);
            lastNumber = number;
        }
    }
    std::fclose(file);
    std::fprintf(stderr, "%s at %s line %d.\n", last, script, lastNumber);
    std::printf("Status: 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\ndied\r\n");
    return 255;
}
