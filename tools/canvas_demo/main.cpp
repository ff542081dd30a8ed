// canvas_demo: draws the demo pages on the host framebuffer and writes each
// as a PNG into one folder (default: the current one); see usage().
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "../common/output_file.h"
#include "pages.h"
#include "png_io.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void usage(std::FILE *to) {
    std::fprintf(to,
                 "usage: canvas_demo [FOLDER]\n"
                 "\n"
                 "Draws the canvas demo pages and writes each as FOLDER/<page>.png (default\n"
                 "FOLDER: the current one, which must exist). Each picture is written to a\n"
                 "temporary file beside it and renamed over it; an existing picture must be\n"
                 "a regular file (a symbolic link, folder, FIFO or device is refused).\n"
                 "\n"
                 "Exit status: 0 every page written; 1 a page or standard output could not\n"
                 "be written; 2 bad usage (an unknown option, an empty folder name, a\n"
                 "FOLDER that is not a folder).\n");
}

int usageError(const std::string &what) {
    std::fprintf(stderr, "canvas_demo: %s\n\n", what.c_str());
    usage(stderr);
    return kExitUsage;
}

}  // namespace

int main(int argc, char **argv) {
    tools::ignoreBrokenPipes();
    std::string folder = ".";
    bool folderGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            std::string error;
            if (!tools::writeStandardOutput("", error)) {
                std::fprintf(stderr, "canvas_demo: %s\n", error.c_str());
                return kExitFailed;
            }
            return 0;
        }
        if (!arg.empty() && arg[0] == '-') return usageError("unknown option \"" + arg + "\"");
        if (folderGiven) return usageError("more than one folder given");
        if (arg.empty()) return usageError("an empty folder name (the current folder is \".\")");
        folder = arg;
        folderGiven = true;
    }
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return usageError("cannot use " + folder + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return usageError(folder + " is not a folder");

    tools::OutputStream out(stdout, "standard output", false);
    int failures = 0;
    for (const canvasdemo::Page &page : canvasdemo::pages()) {
        const std::string path = folder + "/" + page.name + ".png";
        const canvasdemo::Image image = page.render();
        const std::string why = canvasdemo::writePng(path, image);
        if (why.empty()) {
            out.printf("wrote %s (%d x %d)\n", path.c_str(), image.width, image.height);
        } else {
            std::fprintf(stderr, "canvas_demo: %s\n", why.c_str());
            ++failures;
        }
    }
    if (!out.flush()) {
        std::fprintf(stderr, "canvas_demo: %s\n", out.error().c_str());
        ++failures;
    }
    return failures == 0 ? 0 : kExitFailed;
}
