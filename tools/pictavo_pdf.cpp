// pictavo-pdf: inspect, check and re-save PDF files with the converter's own PDF library.
#include <cstdio>
#include <cstring>

namespace {

void PrintHelp() {
    std::puts("Usage: pictavo-pdf COMMAND [OPTIONS] ...\n"
              "\n"
              "Inspect and write PDF files with Pictavo Converter's own PDF library.\n"
              "\n"
              "Commands:\n"
              "  --help       show this text\n"
              "  --version    show the version\n"
              "\n"
              "The commands info, check, resave and from-images are on their way.");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintHelp();
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::puts("pictavo-pdf 0.1.0");
        return 0;
    }
    std::fprintf(stderr, "pictavo-pdf: unknown command '%s' (try --help)\n", argv[1]);
    return 2;
}
