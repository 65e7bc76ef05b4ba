// Stands in for a browser: writes the arguments it was given, each ended by a NUL byte, to
// the file named by its own path with ".args" after it.
#include <cstdio>
#include <string>

int main(int argc, char *argv[])
{
    const std::string out = std::string(argv[0]) + ".args";
    const std::string partial = out + ".part";
    std::FILE *file = std::fopen(partial.c_str(), "wb");
    if (!file)
        return 1;
    for (int i = 1; i < argc; ++i) {
        std::fputs(argv[i], file);
        std::fputc('\0', file);
    }
    std::fclose(file);
    return std::rename(partial.c_str(), out.c_str()) == 0 ? 0 : 1;
}
